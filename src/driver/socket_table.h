// The open connections of the process, indexed by socket id.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "connection.h"

namespace quorvel::driver {

class SocketTable {
public:
    // Stores the connection under the lowest free id and returns it; -1 when all are in use.
    int Add(std::shared_ptr<Connection> connection);
    // The connection with that id, or nullptr.
    std::shared_ptr<Connection> Find(int socketId) const;
    // Frees the id and hands back its connection (nullptr when the id was not in use).
    std::shared_ptr<Connection> Remove(int socketId);
    // Frees the id only while it still holds this connection.
    void Discard(int socketId, const std::shared_ptr<Connection>& connection);

    static SocketTable& Instance();

private:
    // The slot of a valid id, or nullptr; mutex_ held.
    const std::shared_ptr<Connection>* Slot(int socketId) const;
    std::shared_ptr<Connection>* Slot(int socketId);

    mutable std::mutex mutex_;  // guards slots_
    std::vector<std::shared_ptr<Connection>> slots_ =
        std::vector<std::shared_ptr<Connection>>(kXpsMaxSockets);  // index = socket id; null = free
};

}  // namespace quorvel::driver
