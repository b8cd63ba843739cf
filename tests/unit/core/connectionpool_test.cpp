#include "core/connectionpool.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/stopline.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::core {
namespace {

using test::ScriptedDialogs;

// A pool in front of an in-process emulator, with scripted dialogs that record every message.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs_ = scripted.get();
        previous_ = platform::InstallDialogs(std::move(scripted));
        ASSERT_TRUE(rig_.Start(root_.path(), {.ftp = false}));
        pool_.Configure("127.0.0.1", rig_->Port(), 1000);
    }

    void TearDown() override {
        pool_.CloseControllerSockets();
        rig_->Stop();
        platform::InstallDialogs(std::move(previous_));
    }

    // Journal lines naming `operation`, as "connection operation …".
    std::vector<std::string> JournalLines(const std::string& operation) const {
        std::ifstream journal(rig_.JournalPath().toStdString());
        std::vector<std::string> lines;
        for (std::string line; std::getline(journal, line);) {
            if (line.find(" " + operation) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    QTemporaryDir root_;
    std::unique_ptr<platform::Dialogs> previous_;
    ScriptedDialogs* dialogs_ = nullptr;
    test::EmulatorRig rig_;
    ConnectionPool pool_;
};

TEST_F(PoolTest, LendsTheLowestFreeEntry) {
    EXPECT_EQ(pool_.AcquireSocket(), 0);
    EXPECT_EQ(pool_.AcquireSocket(), 1);
    EXPECT_EQ(pool_.AcquireSocket(), 2);
    pool_.ReleaseSocket(0);
    EXPECT_EQ(pool_.AcquireSocket(), 0);
    pool_.ReleaseSocket(1);
    pool_.ReleaseSocket(1);  // giving back a free entry changes nothing
    EXPECT_EQ(pool_.AcquireSocket(), 1);
}

// The last connection is kept for the stop: nine are lent.
TEST_F(PoolTest, TheTenthLoanFailsUntilOneComesBack) {
    for (int i = 0; i < ConnectionPool::kStopSocket; ++i) EXPECT_EQ(pool_.AcquireSocket(), i);
    EXPECT_EQ(pool_.AcquireSocket(), -1);
    pool_.ReleaseSocket(7);
    EXPECT_EQ(pool_.AcquireSocket(), 7);
    pool_.CloseControllerSockets();  // frees every entry
    EXPECT_EQ(pool_.AcquireSocket(), 0);
}

TEST_F(PoolTest, TwoThreadsNeverHoldTheSameEntry) {
    std::array<std::atomic<int>, ConnectionPool::kStopSocket> holders{};
    std::atomic<bool> shared{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                int id = pool_.AcquireSocket();
                if (id < 0) continue;
                if (holders[id].fetch_add(1) != 0) shared = true;
                holders[id].fetch_sub(1);
                pool_.ReleaseSocket(id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(shared);
}

TEST_F(PoolTest, OpensTenConnectionsAndClosesThem) {
    EXPECT_TRUE(pool_.OpenControllerSockets());
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
    EXPECT_TRUE(test::WaitUntil([&] { return rig_->ConnectionCount() == 10; }));
    pool_.CloseControllerSockets();
    EXPECT_TRUE(test::WaitUntil([&] { return rig_->ConnectionCount() == 0; }));
}

TEST_F(PoolTest, ThirdConnectionRefusedStopsTheOpening) {
    rig_->LimitConnections(2);
    EXPECT_FALSE(pool_.OpenControllerSockets());
    EXPECT_EQ(dialogs_->Messages(), QStringList{"NO XPS DETECTED at 127.0.0.1"});
    // The two opened before stay open for the run.
    EXPECT_TRUE(test::WaitUntil([&] { return rig_->ConnectionCount() == 2; }));
}

TEST_F(PoolTest, ErrorTextGivesTheControllerText) {
    ASSERT_TRUE(pool_.OpenControllerSockets());
    char expected[kXpsTextSize] = {};
    int held = pool_.AcquireSocket();     // the caller's own socket, 0
    constexpr int kUnknownGroup = -8005;  // a code the emulator has a text for
    ASSERT_EQ(ErrorStringGet(held, kUnknownGroup, expected, sizeof expected), 0);
    QString text = pool_.ErrorText(kUnknownGroup);
    EXPECT_EQ(text, QString::fromLatin1(expected));
    EXPECT_FALSE(text.isEmpty());
    // Asked over the socket it took itself (1), not over the caller's (0).
    auto asked = JournalLines("ErrorStringGet");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].rfind("1 ErrorStringGet", 0), 0u) << asked[1];
    pool_.ReleaseSocket(held);
    EXPECT_EQ(pool_.AcquireSocket(), 0);  // ErrorText gave its socket back
}

TEST_F(PoolTest, FailedErrorStringGetGivesTheCode) {
    ASSERT_TRUE(pool_.OpenControllerSockets());
    for (int code : {17, -17}) {
        rig_->FailNextCall("ErrorStringGet", -1);
        EXPECT_EQ(pool_.ErrorText(code),
                  QStringLiteral("Erreur non identifiée code ") + QString::number(code));
    }
}

TEST_F(PoolTest, ErrorTextWithEveryEntryLent) {
    ASSERT_TRUE(pool_.OpenControllerSockets());
    for (int i = 0; i < ConnectionPool::kStopSocket; ++i) pool_.AcquireSocket();
    EXPECT_TRUE(pool_.ErrorText(-1).isEmpty());
    EXPECT_EQ(dialogs_->Notices(), QStringList{"No Socket usable for \"ErrorStringGet\" function"});
    EXPECT_TRUE(JournalLines("ErrorStringGet").empty());
}

// With every lendable socket held by slow calls, the stop still goes out at once on its own
// connection, and a refusal's text comes over that connection too.
TEST_F(PoolTest, TheStopGoesOutWithEveryLentSocketBusy) {
    ASSERT_TRUE(pool_.OpenControllerSockets());
    for (int i = 0; i < ConnectionPool::kStopSocket; ++i) ASSERT_EQ(pool_.AcquireSocket(), i);
    QStringList failures;
    std::mutex failuresMutex;  // guards failures
    {
        StopLine stops([&](const QString& text) {
            const std::lock_guard lock(failuresMutex);
            failures.append(text);
        });
        stops.Stop();
        ASSERT_TRUE(test::WaitUntil([&] { return stops.Sent() == 1; })) << "the KillAll's answer";
        rig_->FailNextCall("KillAll", -22);
        stops.Stop();
        ASSERT_TRUE(test::WaitUntil([&] { return stops.Sent() == 2; })) << "the refused KillAll";
    }
    const auto kills = JournalLines("KillAll");
    ASSERT_EQ(kills.size(), 2u);
    for (const auto& line : kills) EXPECT_EQ(line.rfind("9 KillAll", 0), 0u) << line;
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("Kill all : ")) << failures[0].toStdString();
    EXPECT_NE(failures[0], "Kill all : ");
    EXPECT_TRUE(JournalLines("ErrorStringGet").at(0).rfind("9 ErrorStringGet", 0) == 0);
}

// A silent controller holds the stop on the wire; further clicks meanwhile make one more stop
// after it, not a queue of them, and the caller never waits.
TEST_F(PoolTest, StopsAskedForWhileOneWaitsAreSentOnceAfterIt) {
    ASSERT_TRUE(pool_.OpenControllerSockets());
    rig_->SetDelay("KillAll", std::chrono::milliseconds(300));
    StopLine stops([](const QString&) {});
    stops.Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return JournalLines("KillAll").size() == 1; }))
        << "the first KillAll on the wire";
    for (int click = 0; click < 4; ++click) stops.Stop();
    EXPECT_EQ(stops.Sent(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return stops.Sent() == 2; }, 3000)) << "one more KillAll";
    static_cast<void>(test::WaitUntil([] { return false; }, 400));
    EXPECT_EQ(stops.Sent(), 2);
}

TEST(TasksTest, WorkRunsOffTheCallersThreadAndItsEndComesBackToIt) {
    Tasks tasks;
    QObject context;
    std::thread::id workThread;
    std::thread::id doneThread;
    tasks.Run<int>(
        &context,
        [&] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int result) {
            doneThread = std::this_thread::get_id();
            EXPECT_EQ(result, 42);
        });
    EXPECT_EQ(tasks.Running(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return tasks.Running() == 0; })) << "the task's end";
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(doneThread, std::this_thread::get_id());
}

// A window closed while its task ran: the task ends, its continuation does not run.
TEST(TasksTest, TheEndOfATaskWhoseWindowIsGoneIsDropped) {
    Tasks tasks;
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool done = false;
    tasks.Run(
        context.get(),
        [&] {
            while (!release) std::this_thread::yield();
        },
        [&] { done = true; });
    context.reset();
    release = true;
    EXPECT_TRUE(test::TasksEnded(tasks));
    EXPECT_FALSE(done);
}

TEST(TasksTest, WhenAllEndedWaitsForTasksThatContinuationsStart) {
    Tasks tasks;
    QStringList steps;
    tasks.Run(
        nullptr, [] {},
        [&] {
            steps.append("first");
            tasks.Run(
                nullptr, [] {}, [&] { steps.append("second"); });
        });
    tasks.WhenAllEnded(nullptr, [&] { steps.append("all ended"); });
    EXPECT_TRUE(test::WaitUntil([&] { return steps.size() == 3; })) << "the tasks to end";
    EXPECT_EQ(steps, QStringList({"first", "second", "all ended"}));
}

}  // namespace
}  // namespace quorvel::core
