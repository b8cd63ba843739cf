/*
 * Checks that a notice list merges equal texts, accepts posts from another thread and drops its
 * oldest entries, and that a stall meter notices a blocked event loop. Lines flattens the entries
 * into strings, so one comparison covers text, count and order. Posts made on the owning thread
 * show at once, while a worker's posts wait until that thread handles events.
 */
#include "platform/notices.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "platform/stallmeter.h"
#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

using test::WaitUntil;

QStringList Lines(const Notices& notices) {
    QStringList lines;
    for (const auto& entry : notices.Entries()) {
        lines.append(QStringLiteral("%1 x%2").arg(entry.text).arg(entry.count));
    }
    return lines;
}

// An outage repeats its few texts: each stays one line that counts, the latest on top.
TEST(NoticesTest, RepeatedTextsCountOnOneLineNewestFirst) {
    Notices notices;
    for (const char* text : {"Get position : timeout", "Kill all : timeout",
                             "Get position : timeout", "Get position : timeout"}) {
        notices.Post(text);
    }
    EXPECT_EQ(Lines(notices), QStringList({"Get position : timeout x3", "Kill all : timeout x1"}));
    notices.Clear();
    EXPECT_TRUE(notices.Entries().empty());
}

TEST(NoticesTest, PostsFromAWorkerArriveOnTheGuiThreadInOrder) {
    Notices notices;
    int changes = 0;
    QObject::connect(&notices, &Notices::Changed, [&] {
        EXPECT_EQ(QThread::currentThread(), notices.thread());
        ++changes;
    });
    std::thread worker([&] {
        for (const char* text : {"one", "two", "three"}) notices.Post(text);
    });
    worker.join();
    // The join proves only that the three Post calls returned; this thread has handled no events
    // since, so nothing may have been added yet.
    EXPECT_TRUE(notices.Entries().empty()) << "added before the GUI thread handled events";
    ASSERT_TRUE(WaitUntil([&] { return changes == 3; })) << "the three posts";
    EXPECT_EQ(Lines(notices), QStringList({"three x1", "two x1", "one x1"}));
}

TEST(NoticesTest, OnlyTheNewestAreKept) {
    Notices notices;
    // The texts run from 0 to kKept + 4, so the five oldest, 0 to 4, drop out and 5 is left at the
    // back.
    for (std::size_t i = 0; i < Notices::kKept + 5; ++i) notices.Post(QString::number(i));
    ASSERT_EQ(notices.Entries().size(), Notices::kKept);
    EXPECT_EQ(notices.Entries().front().text, QString::number(Notices::kKept + 4));
    EXPECT_EQ(notices.Entries().back().text, "5");
}

TEST(StallMeterTest, MeasuresATimeTheThreadHandledNoEvent) {
    StallMeter meter;
    static_cast<void>(WaitUntil([] { return false; }, 30));  // the meter's first ticks
    meter.Reset();
    // Sleeping blocks this thread without handling events, which is the stall to measure; the
    // lower bound of 100 leaves 20 ms of slack.
    QThread::msleep(120);
    ASSERT_TRUE(WaitUntil([&] { return meter.LongestMs() > 0; })) << "the stall to be seen";
    EXPECT_GE(meter.LongestMs(), 100);
    EXPECT_LT(meter.LongestMs(), 1000);
}

}  // namespace
}  // namespace quorvel::platform
