// The links of the process, indexed by socket id: an id stays with its link until it is closed.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "driver/link.h"

namespace quorvel::driver {

class SocketTable {
public:
    // Stores the link under the lowest free id and returns it; -1 when all are in use.
    int Add(std::shared_ptr<Link> link);
    // The link with that id, or nullptr.
    std::shared_ptr<Link> Find(int socketId) const;
    // Frees the id and hands back its link (nullptr when the id was not in use).
    std::shared_ptr<Link> Remove(int socketId);
    // Frees the id only while it still holds this link.
    void Discard(int socketId, const std::shared_ptr<Link>& link);

    static SocketTable& Instance();

private:
    // The slot of a valid id, or nullptr; mutex_ held.
    const std::shared_ptr<Link>* Slot(int socketId) const;
    std::shared_ptr<Link>* Slot(int socketId);

    mutable std::mutex mutex_;  // guards slots_
    std::vector<std::shared_ptr<Link>> slots_ =
        std::vector<std::shared_ptr<Link>>(kXpsMaxSockets);  // index = socket id; null = free
};

}  // namespace quorvel::driver
