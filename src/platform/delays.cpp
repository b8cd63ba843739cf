/*
 * Reads a wrapping millisecond clock, sleeps against it, and runs one pass of the thread's events.
 */
#include "platform/delays.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <thread>

namespace quorvel::platform {
namespace {

constexpr std::chrono::milliseconds kNap{1};

}  // namespace

std::uint32_t MonotonicMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void BusyDelay(std::uint32_t ms, TickSource tick) {
    if (ms == 0) return;
    // Strictly more than ms must elapse: with ms 5 and start 4294967294, the loop ends at tick 4,
    // where the wrapped difference is 6.
    const std::uint32_t start = tick();
    while (ElapsedMs(start, tick()) <= ms) std::this_thread::sleep_for(kNap);
}

bool PumpOneMessage() {
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    return dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents);
}

}  // namespace quorvel::platform
