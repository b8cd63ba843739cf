#include "platform/delays.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

// A counter that moves one millisecond per reading, so delays end after a known number of
// readings whatever the machine's speed.
std::atomic<std::uint32_t> fakeNow{0};  // next value handed out
std::atomic<int> fakeReadings{0};       // readings since the test reset it

std::uint32_t FakeTick() {
    ++fakeReadings;
    return fakeNow++;
}

void ResetFakeTick(std::uint32_t start) {
    fakeNow = start;
    fakeReadings = 0;
}

TEST(DelaysTest, ElapsedHoldsAcrossTheWrap) {
    struct Case {
        std::uint32_t start, now, elapsed;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {100, 600, 500},
        {0xFFFFFFFFu, 0, 1},
        {0xFFFFFF00u, 0x000000F4u, 500},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(ElapsedMs(c.start, c.now), c.elapsed) << c.start;
}

TEST(DelaysTest, BusyDelayOfZeroReturnsWithoutReadingTheClock) {
    ResetFakeTick(0);
    BusyDelay(0, FakeTick);
    EXPECT_EQ(fakeReadings, 0);
}

TEST(DelaysTest, BusyDelayWaitsMoreThanItsTimeAcrossTheWrap) {
    const std::vector<std::uint32_t> starts = {0, 0xFFFFFFC0u, 0xFFFFFFFFu};
    for (std::uint32_t start : starts) {
        ResetFakeTick(start);
        BusyDelay(100, FakeTick);
        // The start reading, then readings until 101 ms have passed.
        EXPECT_EQ(fakeReadings, 102) << start;
    }
}

TEST(DelaysTest, BusyDelayHandlesNoMessages) {
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    ResetFakeTick(0);
    BusyDelay(20, FakeTick);
    EXPECT_FALSE(handled);
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

TEST(DelaysTest, PumpOneMessageHandlesWhatIsPending) {
    int handled = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++handled; }, Qt::QueuedConnection);
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_EQ(handled, 1);
    bool otherThread = true;
    std::thread([&] { otherThread = PumpOneMessage(); }).join();  // a thread without a queue
    EXPECT_FALSE(otherThread);
}

TEST(DelaysTest, BusyDelayRunsOnAnyThread) {
    std::uint32_t elapsed = 0;
    std::thread([&] {
        const std::uint32_t start = MonotonicMs();
        BusyDelay(30);
        elapsed = ElapsedMs(start, MonotonicMs());
    }).join();
    EXPECT_GT(elapsed, 30u);
}

}  // namespace
}  // namespace quorvel::platform
