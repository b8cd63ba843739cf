/*
 * Opens the controller connections and lends them through one atomic flag per lendable id, so
 * borrowing needs no mutex. Ids are the numbers 0 to 9 themselves: the value TCP_ConnectToServer
 * returns is only tested for failure, so the pool relies on the driver numbering connections in
 * opening order.
 */
#include "core/connectionpool.h"

#include "driver/xps_driver.h"
#include "platform/dialogs.h"

namespace quorvel::core {

void ConnectionPool::Configure(std::string address, int port, int timeOut) {
    address_ = std::move(address);
    port_ = port;
    timeOut_ = timeOut;
}

bool ConnectionPool::OpenControllerSockets() {
    for (int i = 0; i < kSize; ++i) {
        if (TCP_ConnectToServer(address_.c_str(), port_, timeOut_) < 0) {
            platform::CurrentDialogs().Message("NO XPS DETECTED at " +
                                               QString::fromLatin1(address_.c_str()));
            return false;
        }
    }
    return true;
}

int ConnectionPool::AcquireSocket() {
    for (int i = 0; i < kStopSocket; ++i) {
        // exchange returns the old value: false means the socket was free and is now this
        // caller's, true leaves a lent flag unchanged.
        if (!lent_[i].exchange(true, std::memory_order_acquire)) return i;
    }
    return -1;
}

void ConnectionPool::ReleaseSocket(int socketId) {
    // Ignores -1 from a failed acquire and id 9, which has no flag in lent_.
    if (socketId >= 0 && socketId < kStopSocket)
        lent_[socketId].store(false, std::memory_order_release);
}

void ConnectionPool::CloseControllerSockets() {
    for (int i = 0; i < kSize; ++i) TCP_CloseSocket(i);
    for (auto& flag : lent_) flag.store(false, std::memory_order_release);
}

QString ConnectionPool::ErrorText(int code) {
    const SocketLease socket(*this);
    if (!socket) {
        platform::CurrentDialogs().Notify("No Socket usable for \"ErrorStringGet\" function");
        return {};
    }
    return ErrorTextOn(socket.Id(), code);
}

QString ConnectionPool::ErrorTextOn(int socketId, int code) {
    char buffer[kXpsTextSize] = {};
    if (ErrorStringGet(socketId, code, buffer, sizeof buffer) != 0) {
        return QStringLiteral("Erreur non identifiée code ") + QString::number(code);
    }
    return QString::fromLatin1(buffer);
}

}  // namespace quorvel::core
