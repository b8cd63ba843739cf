// One socket id's link to the controller: its connection, and what it takes to open another
// one when that connection is lost.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/protocol.h"

namespace quorvel::driver {

class Link {
public:
    // Where the id connects to, kept for the whole life of the id.
    struct Endpoint {
        std::string ip;
        int port = 0;
        std::chrono::milliseconds connectWait{0};  // connecting and greeting together
    };

    explicit Link(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    // Connects and greets within the connect wait; false when either fails.
    bool Connect(int socketId);

    // One request and its reply. A connection found lost (the peer left, the link failed, a
    // reply came too late) is first replaced by a new one, greeted like the first. `replyWait`
    // bounds the wait for the reply once the request is on its way; nullopt waits as long as
    // the connection lives. 0, the controller's reply in *reply, or a driver error code.
    int Exchange(int socketId, const std::string& name, std::vector<protocol::Value> args,
                 std::optional<std::chrono::milliseconds> replyWait, protocol::Reply* reply);

    // For good: wakes a call blocked on the connection, waits until it has left, and opens no
    // other connection. A call busy connecting finishes its attempt, then drops what it got.
    void Close();

private:
    // The connection to use now, reopened when lost; nullptr when that fails or after Close.
    std::shared_ptr<Connection> Usable(int socketId);
    // A new connection in place of `stale` (nullptr at the first connect); nullptr on failure.
    std::shared_ptr<Connection> Replace(int socketId, const std::shared_ptr<Connection>& stale);

    const Endpoint endpoint_;
    std::mutex mutex_;                        // guards connection_ and closed_
    std::shared_ptr<Connection> connection_;  // null before the first connect and after Close
    bool closed_ = false;                     // Close was called
};

}  // namespace quorvel::driver
