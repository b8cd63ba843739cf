// The raster window against an in-process emulator, with the position polling running: the
// re-initialisation of X and Y, the start position and a scan whose waits follow the polled
// group statuses, "Kill all" while a scan runs, and a failed move that ends a scan.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/session.h"
#include "core/thread_pos.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "motion/motioncommands.h"
#include "motion/raster.h"
#include "platform/stallmeter.h"
#include "tests/gui/motion/rastertesting.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::motion {
namespace {

constexpr int kMoveDeadlineMs = 10000;
constexpr int kScanDeadlineMs = 30000;
constexpr int kStatusMoving = 44;
constexpr int kStatusReadyFromHoming = 12;

std::string Group(int slot) {
    return "GROUP" + std::to_string(slot);
}

// The emulator's default tree: GROUP1 … GROUP4, one positioner each. Slots 1 and 2 are X and Y.
class RasterEmulatorTest : public ::testing::Test, public test::RasterControls {
protected:
    RasterEmulatorTest() : RasterControls(window_) {}

    void SetUp() override {
        ASSERT_TRUE(rig_.Start(dir_.path(), {.ftp = false}));
        state_.settings.address = "127.0.0.1";
        state_.settings.timeOut = 2000;
        state_.settings.commandPort = rig_->Port();
        ASSERT_TRUE(core::OpenControllerSockets(state_, pool_));
        state_.simulationMode = false;
        state_.AxisCount = 2;
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            state_.GroupName[slot].Assign(Group(slot));
            state_.PositionerName[slot].Assign(Group(slot) + ".POSITIONER");
            state_.shown[slot].store(slot <= state_.AxisCount);
        }
        polling_.TurnOn();
    }

    // Workers first: no socket may be in use when the pool closes.
    void TearDown() override {
        EXPECT_TRUE(test::AwaitEnd([this](auto done) { polling_.EndAll(qApp, done); }))
            << "the polling to end";
        EXPECT_TRUE(test::AwaitEnd([this](auto done) { motion_.EndAll(qApp, done); }))
            << "the motion commands to end";
        core::CloseControllerSockets(state_, pool_);
    }

    QString JournalPath() const { return rig_.JournalPath(); }
    // The requests of these operations so far, as "GroupKill \"GROUP1\"": the connection left
    // out, the arguments as sent.
    QStringList Calls(const QStringList& operations) const {
        QStringList calls;
        for (const test::JournalRequest& request : test::ReadJournal(JournalPath())) {
            if (operations.contains(request.operation)) {
                calls.append((QStringList{request.operation} + request.arguments).join(' '));
            }
        }
        return calls;
    }

    // The emulator's own status of the slot's group: 44 while it moves.
    bool Moving(int slot) {
        int status = -1;
        return rig_->Model().GroupStatus(Group(slot), &status) == 0 && status == kStatusMoving;
    }
    // The program's view: the polled status, and the polled position once it comes there.
    bool PolledStatusBecomes(int slot, int status) {
        return test::WaitUntil([&] { return state_.PolledGroupStatus[slot].load() == status; });
    }
    bool PolledPositionBecomes(int slot, double position) {
        return test::WaitUntil(
            [&] { return std::abs(state_.PolledPosition[slot].load() - position) < 1e-9; });
    }
    bool MovesDone() {
        return test::WaitUntil([&] { return motion_.Workers().Running() == 0; }, kMoveDeadlineMs);
    }
    QStringList Messages() const { return dialogs_->Messages(); }
    // "Initialisation X Y", then both groups homed as the polling sees them.
    void Initialise() {
        Click("Button1");
        ASSERT_TRUE(PolledStatusBecomes(1, kStatusReadyFromHoming)) << "X homed";
        ASSERT_TRUE(PolledStatusBecomes(2, kStatusReadyFromHoming)) << "Y homed";
    }
    bool ScanEnds() {
        return test::WaitUntil([this] { return !window_.Scan().Running(); }, kScanDeadlineMs);
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    test::EmulatorRig rig_;
    core::AppState state_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    MotionCommands motion_{state_, pool_};
    TFraster window_{state_, motion_, pool_};
};

TEST_F(RasterEmulatorTest, InitialisationHomesXCompletelyBeforeY) {
    Initialise();
    EXPECT_EQ(Calls({"GroupKill", "GroupInitialize", "GroupHomeSearch"}),
              (QStringList{"GroupKill \"GROUP1\"", "GroupInitialize \"GROUP1\"",
                           "GroupHomeSearch \"GROUP1\"", "GroupKill \"GROUP2\"",
                           "GroupInitialize \"GROUP2\"", "GroupHomeSearch \"GROUP2\""}));
    EXPECT_EQ(Messages(), QStringList());
}

// Start at (0.5, -0.25), then three passes of X length 1 and Y step 0.2. Y never moves while
// X does: each step waits until the polling has seen X come to rest. The window's thread never
// waits meanwhile, not even for the second between the start moves.
TEST_F(RasterEmulatorTest, AThreePassScanEndsWhereTheArithmeticSays) {
    Initialise();
    Type("Edit1", "0.5");
    Type("Edit2", "-0.25");
    platform::StallMeter meter;
    Click("Button2");
    ASSERT_TRUE(test::WaitUntil([this] { return Calls({"GroupMoveAbsolute"}).size() == 2; }))
        << "Y's start move";
    ASSERT_TRUE(MovesDone());
    EXPECT_EQ(Calls({"GroupMoveAbsolute"}), (QStringList{"GroupMoveAbsolute \"GROUP1\" 1 0.5",
                                                         "GroupMoveAbsolute \"GROUP2\" 1 -0.25"}));

    Type("Edit3", "1");
    Type("Edit5", "0.2");
    Type("Edit7", "3");
    bool xSeenMoving = false;
    bool bothMoving = false;
    test::DuringScan watch([&] {
        const bool xMoving = Moving(1);
        xSeenMoving = xSeenMoving || xMoving;
        bothMoving = bothMoving || (xMoving && Moving(2));
        return false;
    });
    Click("BitBtn1");
    ASSERT_TRUE(ScanEnds());
    EXPECT_TRUE(xSeenMoving);
    EXPECT_FALSE(bothMoving);
    EXPECT_EQ(
        Calls({"GroupMoveRelative"}),
        (QStringList{"GroupMoveRelative \"GROUP1\" 1 1.0", "GroupMoveRelative \"GROUP2\" 1 0.2",
                     "GroupMoveRelative \"GROUP1\" 1 -1.0", "GroupMoveRelative \"GROUP2\" 1 0.2",
                     "GroupMoveRelative \"GROUP1\" 1 1.0", "GroupMoveRelative \"GROUP2\" 1 0.2"}));
    EXPECT_TRUE(PolledPositionBecomes(1, 1.5)) << state_.PolledPosition[1].load();
    EXPECT_TRUE(PolledPositionBecomes(2, 0.35)) << state_.PolledPosition[2].load();
    EXPECT_TRUE(test::StayedLive(meter, 1000)) << "the second between the start moves";
    EXPECT_EQ(Messages(), QStringList());
}

// "Kill all" during X's first move: KillAll goes out, and start and close come back at once; a
// start meanwhile does nothing. The killed move's refusal then ends the scan.
TEST_F(RasterEmulatorTest, KillAllDuringAScanFreesTheButtonsAtOnce) {
    Initialise();
    Type("Edit3", "5");
    Type("Edit4", "1");
    Type("Edit7", "3");
    bool idleAtOnce = false;
    bool stillScanning = false;
    test::DuringScan kill([&] {
        if (state_.PolledGroupStatus[RasterScan::kX].load() != kStatusMoving) return false;
        Click("BitBtn4");
        idleAtOnce = Enabled("BitBtn1") && Enabled("BitBtn3") && !Enabled("BitBtn2");
        Click("BitBtn1");
        stillScanning = window_.Scan().Running();
        return true;
    });
    Click("BitBtn1");
    ASSERT_TRUE(test::WaitUntil([&] { return kill.Done(); }, kMoveDeadlineMs)) << "X moving";
    EXPECT_TRUE(test::WaitUntil([this] { return Calls({"KillAll"}) == QStringList{"KillAll"}; }))
        << "KillAll at the controller";
    EXPECT_TRUE(idleAtOnce);
    EXPECT_TRUE(stillScanning);
    ASSERT_TRUE(ScanEnds());
    ASSERT_TRUE(MovesDone());
    EXPECT_EQ(Calls({"GroupMoveRelative"}), QStringList{"GroupMoveRelative \"GROUP1\" 1 5.0"});
    // The killed move's text, handed over by its task, must not reach the next test.
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    for (const QString& notice : dialogs_->Notices()) {
        EXPECT_TRUE(notice.startsWith("Move relative : ")) << notice.toStdString();
    }
    EXPECT_EQ(Messages(), QStringList());
}

// STOP ALL of the main window (or its key) between two moves of a scan: no move after it, and
// the buttons come back as after "Kill all".
TEST_F(RasterEmulatorTest, StopAllBetweenTwoMovesStopsTheScan) {
    Initialise();
    Type("Edit3", "1");
    Type("Edit7", "3");
    bool xSeenMoving = false;
    test::DuringScan stop([&] {
        const bool xMoving = state_.PolledGroupStatus[RasterScan::kX].load() == kStatusMoving;
        xSeenMoving = xSeenMoving || xMoving;
        if (!xSeenMoving || xMoving) return false;
        motion_.KillAllGroups();  // what STOP ALL and its key do
        return true;
    });
    Click("BitBtn1");
    ASSERT_TRUE(test::WaitUntil([&] { return stop.Done(); }, kMoveDeadlineMs)) << "X at rest";
    EXPECT_TRUE(test::WaitUntil([this] { return Enabled("BitBtn1") && !Enabled("BitBtn2"); }))
        << "the buttons back";
    ASSERT_TRUE(ScanEnds());
    EXPECT_EQ(Calls({"GroupMoveRelative"}), QStringList{"GroupMoveRelative \"GROUP1\" 1 1.0"});
    EXPECT_TRUE(window_.Scan().ScanStop());
}

// A pass whose move fails ends the scan there, the move's text on the strip while the window is
// open: a move beyond X's travel, and one the controller refuses.
TEST_F(RasterEmulatorTest, AFailedMoveEndsTheScanAndSaysWhyWhileTheWindowIsOpen) {
    struct Case {
        const char* name;
        const char* length;
        bool refused;  // the controller refuses the next relative move
    };
    const Case cases[] = {{"beyond the travel", "1000", false}, {"refused", "1", true}};
    Initialise();
    window_.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype movesBefore = Calls({"GroupMoveRelative"}).size();
        const qsizetype noticesBefore = dialogs_->Notices().size();
        Type("Edit3", c.length);
        Type("Edit7", "3");
        if (c.refused) rig_->FailNextCall("GroupMoveRelative", -8012);
        Click("BitBtn1");
        ASSERT_TRUE(ScanEnds());
        EXPECT_TRUE(window_.isVisible());
        EXPECT_EQ(Calls({"GroupMoveRelative"}).size(), movesBefore + 1) << "a move after it";
        const QStringList notices = dialogs_->Notices().mid(noticesBefore);
        ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
        EXPECT_TRUE(notices[0].startsWith("Move relative : ")) << notices[0].toStdString();
        EXPECT_TRUE(Enabled("BitBtn1") && Enabled("BitBtn3") && !Enabled("BitBtn2"));
    }
    EXPECT_EQ(Messages(), QStringList());
}

}  // namespace
}  // namespace quorvel::motion
