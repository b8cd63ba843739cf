/*
 * Checks that calls posted to the GUI thread run there later, in posting order, even while one of
 * them runs an event loop of its own. The tests post first and then handle events through
 * WaitUntil, and the posted calls record their names in a local list that must outlive them.
 */
#include "platform/handover.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <thread>

#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

using test::WaitUntil;

TEST(HandOverTest, CallsFromAWorkerRunOnTheGuiThreadInOrder) {
    HandOver handOver;
    QStringList ran;
    QThread* const gui = QThread::currentThread();
    std::thread worker([&] {
        for (const char* name : {"one", "two", "three"}) {
            handOver.Post([&ran, gui, name] {
                EXPECT_EQ(QThread::currentThread(), gui);
                ran.append(name);
            });
        }
    });
    // No event is handled before this join, so a Post that waited for its call would hang here.
    worker.join();
    EXPECT_TRUE(ran.isEmpty()) << "run before the GUI thread handled events";
    ASSERT_TRUE(WaitUntil([&] { return ran.size() == 3; })) << "the three calls";
    EXPECT_EQ(ran, QStringList({"one", "two", "three"}));
}

// A call that opens a box (a nested event loop) does not let later posts overtake the calls
// already waiting behind it.
TEST(HandOverTest, ACallsNestedLoopKeepsTheOrderOfThoseBehindIt) {
    HandOver handOver;
    QStringList started;
    handOver.Post([&] {
        started.append("box");
        // Posted while the call behind the box is already queued, so it must come last.
        handOver.Post([&] { started.append("posted from the box"); });
        QEventLoop box;
        QTimer::singleShot(100, &box, &QEventLoop::quit);
        box.exec();
    });
    handOver.Post([&] { started.append("waiting behind the box"); });
    ASSERT_TRUE(WaitUntil([&] { return started.size() == 3; })) << "the three calls";
    EXPECT_EQ(started, QStringList({"box", "waiting behind the box", "posted from the box"}));
}

}  // namespace
}  // namespace quorvel::platform
