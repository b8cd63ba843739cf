/*
 * Gives links small integer ids by their position in a fixed-length vector. Find, Remove and
 * Discard lock mutex_ and then call Slot for the range check, so Slot itself must not lock.
 * Callers receive shared_ptr copies, so a link in use survives its removal from the table.
 */
#include "driver/socket_table.h"

#include <algorithm>
#include <utility>

namespace quorvel::driver {

int SocketTable::Add(std::shared_ptr<Link> link) {
    std::lock_guard lock(mutex_);
    auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free == slots_.end()) return -1;
    *free = std::move(link);
    return static_cast<int>(free - slots_.begin());
}

std::shared_ptr<Link> SocketTable::Find(int socketId) const {
    std::lock_guard lock(mutex_);
    const auto* slot = Slot(socketId);
    return slot != nullptr ? *slot : nullptr;
}

std::shared_ptr<Link> SocketTable::Remove(int socketId) {
    std::lock_guard lock(mutex_);
    auto* slot = Slot(socketId);
    return slot != nullptr ? std::exchange(*slot, nullptr) : nullptr;
}

void SocketTable::Discard(int socketId, const std::shared_ptr<Link>& link) {
    std::lock_guard lock(mutex_);
    auto* slot = Slot(socketId);
    // The id may have been freed and given to another link since the caller got it; comparing
    // pointers leaves that newer link in place.
    if (slot != nullptr && *slot == link) *slot = nullptr;
}

const std::shared_ptr<Link>* SocketTable::Slot(int socketId) const {
    if (socketId < 0 || socketId >= static_cast<int>(slots_.size())) return nullptr;
    return &slots_[static_cast<std::size_t>(socketId)];
}

std::shared_ptr<Link>* SocketTable::Slot(int socketId) {
    return const_cast<std::shared_ptr<Link>*>(std::as_const(*this).Slot(socketId));
}

SocketTable& SocketTable::Instance() {
    static SocketTable table;
    return table;
}

}  // namespace quorvel::driver
