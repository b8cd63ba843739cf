/*
 * Turns stop requests into KillAll calls on a worker thread that sleeps until woken. Requests
 * share one flag, so three made during a running KillAll lead to a single further call.
 */
#include "core/stopline.h"

#include <QString>

#include "core/connectionpool.h"
#include "driver/xps_driver.h"

namespace quorvel::core {

StopLine::StopLine(std::function<void(const QString&)> failed)
    : failed_(std::move(failed)), thread_([this] { Serve(); }) {}

StopLine::~StopLine() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StopLine::Stop() {
    {
        const std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

int StopLine::Sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
}

void StopLine::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quit_; });
        // Testing pending_ rather than quit_ sends a stop requested just before destruction.
        if (!pending_) return;
        // Cleared before sending, so a request arriving during KillAll survives for the next
        // round.
        pending_ = false;
        lock.unlock();
        const int result = KillAll(ConnectionPool::kStopSocket);
        if (result != 0) {
            failed_(QStringLiteral("Kill all : ") +
                    ConnectionPool::ErrorTextOn(ConnectionPool::kStopSocket, result));
        }
        lock.lock();
        ++sent_;
    }
}

}  // namespace quorvel::core
