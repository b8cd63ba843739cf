// One TCP connection to the controller: sends a request frame and reads frames until its reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocol.h"
#include "xps_driver.h"

namespace quorvel::driver {

using Clock = std::chrono::steady_clock;
// When a call gives up waiting; nullopt waits as long as the connection lives (motions).
using Deadline = std::optional<Clock::time_point>;

class Connection {
public:
    // Connects by the deadline; nullptr when the address is not numeric, the port is out of
    // range, or the peer cannot be reached in time.
    static std::shared_ptr<Connection> Open(const char* ip, int port, Clock::time_point deadline);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The greeting that tells a controller from a port that merely accepts: a firmware version
    // request with sequence number 0, answered by the deadline. 0 or a driver error code.
    int Greet(int socketId, Clock::time_point deadline);

    // One request and its reply, with the next sequence number. 0 with *reply holding a reply
    // whose seq and name match, or a driver error code. Calls on one connection queue here.
    int Exchange(int socketId, const std::string& name, std::vector<protocol::Value> args,
                 Deadline deadline, protocol::Reply* reply);

    // Wakes a call blocked in Exchange and waits until it has left; later calls fail with
    // kDriverErrorBadSocket. The descriptor itself closes with the object.
    void Close();

    static void SetTraceHandler(DriverTraceHandler handler);

private:
    explicit Connection(int fd) : fd_(fd) {}

    // Exchange and Greet, with callMutex_ held.
    int Transact(int socketId, const protocol::Request& request, Deadline deadline,
                 protocol::Reply* reply);
    int Send(int socketId, const std::string& frame);
    int AwaitReply(int socketId, std::uint32_t seq, const std::string& name, Deadline deadline,
                   protocol::Reply* reply);
    int ReadMore(Deadline deadline);

    const int fd_;          // the connected socket, open for the object's whole life
    std::mutex callMutex_;  // one call at a time; guards everything below
    std::uint32_t nextSeq_ = 1;
    protocol::FrameReader reader_;
    bool lost_ = false;    // the peer went away or a send failed: every later call fails
    bool closed_ = false;  // Close was called
};

}  // namespace quorvel::driver
