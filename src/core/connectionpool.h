// The ten controller connections, opened once at start and lent to one command at a time.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <string>

namespace quorvel::core {

class ConnectionPool {
public:
    static constexpr int kSize = 10;
    // The last connection is never lent: it is kept for STOP ALL and its error text, so the stop
    // never waits for a socket.
    static constexpr int kStopSocket = kSize - 1;
    static constexpr int kDefaultPort = 5001;

    // Where and how the connections are opened; set before OpenControllerSockets.
    void Configure(std::string address, int port, int timeOut);

    // Opens connections 0 … 9 in order; stops at the first failure with "NO XPS DETECTED at "
    // and the address. True when all ten opened.
    bool OpenControllerSockets();
    // Lowest free socket id below kStopSocket, now lent, or -1 when all nine are lent. Any
    // thread, never blocks.
    int AcquireSocket();
    void ReleaseSocket(int socketId);
    void CloseControllerSockets();

    // The controller's text for an error code, asked over a socket of its own. Empty when the
    // pool is empty, after saying so: a worker hands that message over and goes on.
    QString ErrorText(int code);
    // The same over a socket the caller holds (the stop's).
    static QString ErrorTextOn(int socketId, int code);

private:
    // Lent flags, one per lent socket id; set by one atomic exchange so two threads never share
    // one.
    std::array<std::atomic<bool>, kStopSocket> lent_{};
    std::string address_;
    int port_ = kDefaultPort;
    int timeOut_ = 200;  // ms, passed to the driver unchanged
};

// A socket of the pool for the lifetime of the lease: every way out of a scope gives it back.
class SocketLease {
public:
    explicit SocketLease(ConnectionPool& pool) : pool_(&pool), id_(pool.AcquireSocket()) {}
    ~SocketLease() { Release(); }
    SocketLease(SocketLease&& other) noexcept : pool_(other.pool_), id_(other.id_) {
        other.id_ = -1;
    }
    SocketLease(const SocketLease&) = delete;
    SocketLease& operator=(const SocketLease&) = delete;
    SocketLease& operator=(SocketLease&&) = delete;

    // False when the pool had no free socket.
    explicit operator bool() const { return id_ >= 0; }
    int Id() const { return id_; }

private:
    void Release() {
        if (id_ >= 0) pool_->ReleaseSocket(id_);
        id_ = -1;
    }

    ConnectionPool* pool_;
    int id_;  // the lent socket id, -1 when none is held
};

}  // namespace quorvel::core
