// One TCP connection to the controller: sends a request frame and reads frames until its reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "driver/protocol.h"
#include "driver/sockets.h"
#include "driver/xps_driver.h"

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
    // kDriverErrorBadSocket. The socket itself closes with the object.
    void Close();

    // False once the connection is lost, or when the peer has hung up or the link has failed
    // since the last call: a drop while idle is seen here, before anything is sent.
    bool Usable() const;

    static void SetTraceHandler(DriverTraceHandler handler);

private:
    explicit Connection(sockets::Handle socket) : socket_(socket) {}

    // Exchange and Greet, with callMutex_ held.
    int Transact(int socketId, const protocol::Request& request, Deadline deadline,
                 protocol::Reply* reply);
    int Send(int socketId, const std::string& frame);
    int AwaitReply(int socketId, std::uint32_t seq, const std::string& name, Deadline deadline,
                   protocol::Reply* reply);
    int ReadMore(Deadline deadline);
    // Marks the connection lost and shuts it down at once, so that nothing the peer still sends
    // can reach a later call; returns `code`.
    int Lose(int code);

    const sockets::Handle socket_;  // the connected socket, open for the object's whole life
    // The peer went away, a send failed or a reply came too late: every later call fails.
    std::atomic<bool> lost_{false};
    std::mutex callMutex_;  // one call at a time; guards everything below
    std::uint32_t nextSeq_ = 1;
    protocol::FrameReader reader_;
    bool closed_ = false;  // Close was called
};

}  // namespace quorvel::driver
