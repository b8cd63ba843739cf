// Waiting with a millisecond tick counter. The counter is 32 bits wide and wraps, as the
// system's tick count always did; elapsed times are unsigned differences, which stay right
// across the wrap.
#pragma once

#include <cstdint>

namespace quorvel::platform {

// Milliseconds of a steady clock, truncated to 32 bits.
std::uint32_t MonotonicMs();

constexpr std::uint32_t ElapsedMs(std::uint32_t start, std::uint32_t now) {
    return now - start;
}

// Where the delays read the time; tests hand in a counter of their own.
using TickSource = std::uint32_t (*)();

// Returns once more than `ms` milliseconds have passed (0: at once) without handling any
// message of the thread. Any thread. It naps in slices of 1 ms rather than spinning.
void BusyDelay(std::uint32_t ms, TickSource tick = MonotonicMs);

// Handles what is pending in the calling thread's event queue, without waiting; false when
// nothing was. Qt has no way to take exactly one event: this is one pass of the thread's event
// dispatcher (QAbstractEventDispatcher::processEvents without WaitForMoreEvents), which
// delivers the events posted before it started and the window-system events and timers that are
// due, the nearest equivalent of taking one message off the queue and dispatching it.
bool PumpOneMessage();

}  // namespace quorvel::platform
