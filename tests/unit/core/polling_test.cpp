#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "platform/notices.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::core {
namespace {

using test::WaitUntil;

// Polling of a slot against an in-process emulator, with a short reply limit so that a
// silent controller fails calls quickly.
class PollingTest : public ::testing::Test {
protected:
    static constexpr int kReplyLimitMs = 200;

    void SetUp() override {
        previousLimit_ = DriverReplyLimit();
        DriverSetReplyLimit(kReplyLimitMs);
        platform::CurrentNotices().Clear();
        ASSERT_TRUE(rig_.Start(dir_.path(), {.ftp = false}));
        ASSERT_TRUE(rig_.OpenPool(pool_, 1000));
        state_.simulationMode = false;
        state_.GroupName[1].Assign("GROUP1");
        state_.PositionerName[1].Assign("GROUP1.POSITIONER");
        for (int slot = 1; slot <= kSlotCount; ++slot) state_.shown[slot].store(slot == 1);
    }

    void TearDown() override {
        EXPECT_TRUE(test::AwaitEnd([this](auto done) { polling_.EndAll(qApp, done); }))
            << "the polling to end";
        rig_->SetSilent(false);
        pool_.CloseControllerSockets();
        rig_->Stop();
        DriverSetReplyLimit(previousLimit_);
    }

    int Polls() const {
        return static_cast<int>(
            test::ReadJournal(rig_.JournalPath(), "GroupPositionCurrentGet").size());
    }

    QTemporaryDir dir_;
    test::ScopedScriptedDialogs dialogs_;
    int previousLimit_ = 0;
    test::EmulatorRig rig_;
    ConnectionPool pool_;
    AppState state_;
    PositionPolling polling_{state_, pool_};
};

// A silent controller makes no box and never holds the polling up: its failures are strip
// lines, one a pass, which the strip counts; once it answers again the polling goes on.
TEST_F(PollingTest, ASilentControllerGivesOneCountingLineAndPollingGoesOnAfterIt) {
    polling_.TurnOn();
    ASSERT_TRUE(WaitUntil([&] { return Polls() >= 2; })) << "the first polls";
    rig_->SetSilent(true);
    ASSERT_TRUE(WaitUntil([&] { return dialogs_->Notices().size() >= 3; }, 20000))
        << "three passes' failures on the strip: " << dialogs_->Notices().join("|").toStdString();
    rig_->SetSilent(false);
    const int pollsAfterSilence = Polls();
    ASSERT_TRUE(WaitUntil([&] { return Polls() >= pollsAfterSilence + 4; }, 10000))
        << "polls after the silence";

    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join("|").toStdString();
    ASSERT_TRUE(WaitUntil([] { return !platform::CurrentNotices().Entries().empty(); }))
        << "the strip's line";
    const auto& entries = platform::CurrentNotices().Entries();
    ASSERT_EQ(entries.size(), 1u) << entries.front().text.toStdString();
    // The silence may begin at any call of a pass: the outage's line is its first failure.
    EXPECT_TRUE(QRegularExpression("^Get (position|status|hardware status) : ")
                    .match(entries.front().text)
                    .hasMatch())
        << entries.front().text.toStdString();
    EXPECT_GE(entries.front().count, 3);
}

}  // namespace
}  // namespace quorvel::core
