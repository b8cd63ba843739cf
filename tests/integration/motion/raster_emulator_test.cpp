// The raster window against an in-process emulator, with the position polling running: the
// re-initialisation of X and Y, the start position and a scan whose waits follow the polled
// group statuses, and "Kill all" while a scan runs.
#include <appstate.h>
#include <connectionpool.h>
#include <controllermodel.h>
#include <emulator.h>
#include <gtest/gtest.h>
#include <session.h>
#include <thread_pos.h>

#include <QTemporaryDir>
#include <cmath>

#include "gui/motion/rastertesting.h"
#include "motioncommands.h"
#include "raster.h"
#include "scripteddialogs.h"
#include "testhelpers.h"

namespace quorvel::motion {
namespace {

constexpr int kMoveDeadlineMs = 10000;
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
        emulator::EmulatorOptions options;
        options.port = 0;
        options.journal = JournalPath().toStdString();
        emulator_ = std::make_unique<emulator::Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator_->Start(&error)) << error;
        state_.settings.address = "127.0.0.1";
        state_.settings.timeOut = 2000;
        state_.settings.commandPort = emulator_->Port();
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
        polling_.EndAll();
        motion_.EndAll();
        core::CloseControllerSockets(state_, pool_);
    }

    QString JournalPath() const { return dir_.filePath("journal.txt"); }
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
        return emulator_->Model().GroupStatus(Group(slot), &status) == 0 && status == kStatusMoving;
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

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    std::unique_ptr<emulator::Emulator> emulator_;
    core::AppState state_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    MotionCommands motion_{state_, pool_};
    TFraster window_{state_, motion_};
};

TEST_F(RasterEmulatorTest, InitialisationHomesXCompletelyBeforeY) {
    Click("Button1");
    EXPECT_EQ(Calls({"GroupKill", "GroupInitialize", "GroupHomeSearch"}),
              (QStringList{"GroupKill \"GROUP1\"", "GroupInitialize \"GROUP1\"",
                           "GroupHomeSearch \"GROUP1\"", "GroupKill \"GROUP2\"",
                           "GroupInitialize \"GROUP2\"", "GroupHomeSearch \"GROUP2\""}));
    EXPECT_TRUE(PolledStatusBecomes(1, kStatusReadyFromHoming));
    EXPECT_TRUE(PolledStatusBecomes(2, kStatusReadyFromHoming));
    EXPECT_EQ(Messages(), QStringList());
}

// Start at (0.5, -0.25), then three passes of X length 1 and Y step 0.2. Y never moves while
// X does: each step waits until the polling has seen X come to rest.
TEST_F(RasterEmulatorTest, AThreePassScanEndsWhereTheArithmeticSays) {
    Click("Button1");
    Type("Edit1", "0.5");
    Type("Edit2", "-0.25");
    Click("Button2");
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
    ASSERT_TRUE(MovesDone());
    EXPECT_TRUE(xSeenMoving);
    EXPECT_FALSE(bothMoving);
    EXPECT_EQ(
        Calls({"GroupMoveRelative"}),
        (QStringList{"GroupMoveRelative \"GROUP1\" 1 1.0", "GroupMoveRelative \"GROUP2\" 1 0.2",
                     "GroupMoveRelative \"GROUP1\" 1 -1.0", "GroupMoveRelative \"GROUP2\" 1 0.2",
                     "GroupMoveRelative \"GROUP1\" 1 1.0", "GroupMoveRelative \"GROUP2\" 1 0.2"}));
    EXPECT_TRUE(PolledPositionBecomes(1, 1.5)) << state_.PolledPosition[1].load();
    EXPECT_TRUE(PolledPositionBecomes(2, 0.35)) << state_.PolledPosition[2].load();
    EXPECT_EQ(Messages(), QStringList());
}

// "Kill all" during X's first move: KillAll goes out at once and start and close come back at
// once, while the loop winds down its passes without moves; a start meanwhile does nothing.
TEST_F(RasterEmulatorTest, KillAllDuringAScanFreesTheButtonsAtOnce) {
    Click("Button1");
    Type("Edit3", "5");
    Type("Edit4", "1");
    Type("Edit7", "3");
    QStringList killsAtOnce;
    bool idleAtOnce = false;
    bool stillLooping = false;
    test::DuringScan kill([&] {
        if (state_.PolledGroupStatus[RasterScan::kX].load() != kStatusMoving) return false;
        Click("BitBtn4");
        killsAtOnce = Calls({"KillAll"});
        idleAtOnce = Enabled("BitBtn1") && Enabled("BitBtn3") && !Enabled("BitBtn2");
        Click("BitBtn1");
        stillLooping = window_.Scan().Running();
        return true;
    });
    Click("BitBtn1");
    ASSERT_TRUE(kill.Done());
    ASSERT_TRUE(MovesDone());
    EXPECT_EQ(killsAtOnce, QStringList{"KillAll"});
    EXPECT_TRUE(idleAtOnce);
    EXPECT_TRUE(stillLooping);
    EXPECT_FALSE(window_.Scan().Running());
    EXPECT_EQ(Calls({"GroupMoveRelative"}), QStringList{"GroupMoveRelative \"GROUP1\" 1 5.0"});
    // The killed move's message, handed over by its worker, must not reach the next test.
    ASSERT_TRUE(dialogs_->WaitForMessages(1));
    for (const QString& message : Messages()) {
        EXPECT_TRUE(message.startsWith("Move relative : ")) << message.toStdString();
    }
}

}  // namespace
}  // namespace quorvel::motion
