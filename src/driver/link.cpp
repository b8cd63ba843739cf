/*
 * Keeps the current connection of a socket id and reopens it on demand: a call takes the present
 * connection if it is still usable, else a newly connected and greeted one, and sends its request
 * once. The mutex covers the pointer and the closed flag but no network wait, so Close can get in
 * while a call is connecting or waiting.
 */
#include "driver/link.h"

#include <utility>

#include "driver/xps_driver.h"

namespace quorvel::driver {

bool Link::Connect(int socketId) {
    return Replace(socketId, nullptr) != nullptr;
}

int Link::Exchange(int socketId, const std::string& name, std::vector<protocol::Value> args,
                   std::optional<std::chrono::milliseconds> replyWait, protocol::Reply* reply) {
    std::shared_ptr<Connection> connection = Usable(socketId);
    if (!connection) return kDriverErrorConnectionLost;
    Deadline deadline;
    if (replyWait) deadline = Clock::now() + *replyWait;
    return connection->Exchange(socketId, name, std::move(args), deadline, reply);
}

void Link::Close() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        connection = std::exchange(connection_, nullptr);
    }
    // Done outside the mutex, because this waits for the running call to leave.
    if (connection) connection->Close();
}

std::shared_ptr<Connection> Link::Usable(int socketId) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return nullptr;
        connection = connection_;
    }
    if (connection && connection->Usable()) return connection;
    return Replace(socketId, connection);
}

std::shared_ptr<Connection> Link::Replace(int socketId, const std::shared_ptr<Connection>& stale) {
    // One deadline serves both steps: with a wait of 1000 ms, connecting for 300 ms leaves 700 ms
    // for the greeting.
    const Clock::time_point deadline = Clock::now() + endpoint_.connectWait;
    std::shared_ptr<Connection> fresh =
        Connection::Open(endpoint_.ip.c_str(), endpoint_.port, deadline);
    if (!fresh || fresh->Greet(socketId, deadline) != 0) return nullptr;
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    // Another call on the id may have replaced it meanwhile; its connection is as good.
    if (connection_ == stale) connection_ = std::move(fresh);
    return connection_;
}

}  // namespace quorvel::driver
