/*
 * Exercises the emulated motion controller directly, without a network: group states, motions,
 * jogging, parameters, I/O, gathering, scripts and the loading of system.ini. The fixture loads a
 * model from a temporary folder and hands it a clock that stands still until a test advances it,
 * so durations and positions can be checked to fractions of a second without waiting. A group must
 * be killed, initialised and homed, in that order, before it accepts a move. Starting a motion
 * yields a handle, and awaiting that handle blocks until the clock passes the motion's end or an
 * abort, kill or reload ends it. Tests that need such a call to be pending run it in a second
 * thread while the first moves the clock or interrupts. Tables of parameters cover the state
 * transitions and the profile limits.
 */
#include "emulator/controllermodel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <future>

#include "emulator/codes.h"
#include "tests/unit/emulator/emulator_test_support.h"

namespace quorvel::emulator {
namespace {

using testing_support::ReadFile;
using testing_support::TemporaryFolder;
using testing_support::WriteFile;

constexpr const char* kGroup = "GROUP1";
constexpr const char* kPositioner = "GROUP1.POSITIONER";

// The model on the default tree, with a clock that moves only when the test says so.
class ModelTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running on a model without groups.
    void SetUp() override { ASSERT_TRUE(model_.Load(&error_)) << error_; }

    // This is a load and a store, not one atomic step, which is enough because the test's own
    // thread is the sole writer.
    void Advance(double seconds) { now_ = now_ + seconds; }

    int Status(const std::string& group = kGroup) {
        // 0 is a real status in the table below, so the start value has to be one that is not.
        int status = -1;
        EXPECT_EQ(model_.GroupStatus(group, &status), 0);
        return status;
    }

    double Position(const std::string& group = kGroup) {
        std::vector<double> positions;
        EXPECT_EQ(model_.CurrentPositions(group, 1, &positions), 0);
        // -999 lies far outside the travel of -100 to 100, so an empty answer cannot pass for a
        // position.
        return positions.empty() ? -999 : positions[0];
    }

    int Hardware(const std::string& positioner = kPositioner) {
        int bits = -1;
        EXPECT_EQ(model_.HardwareStatus(positioner, &bits), 0);
        return bits;
    }

    // Kill, initialise, home: the program's re-initialisation.
    void MakeReady(const std::string& group = kGroup) {
        // Starting with a kill makes this work from whatever state the group is in, since
        // initialising is refused once a group is past it.
        ASSERT_EQ(model_.GroupKill(group), 0);
        ASSERT_EQ(model_.GroupInitialize(group), 0);
        MotionHandle homing;
        ASSERT_EQ(model_.StartHomeSearch(group, &homing), 0);
        // The clock must move before AwaitMotion, which would otherwise block for good with nobody
        // left to move it. 60 s is plenty: homing from the far end of the travel takes 5.25 s.
        Advance(60);
        ASSERT_EQ(model_.AwaitMotion(homing), 0);
        ASSERT_EQ(Status(group), kStatusReadyFromHoming);
    }

    void SetVelocity(double velocity) {
        // The profile is read first and written back whole, so that the acceleration and the jerk
        // times keep their values.
        SGammaParameters profile;
        ASSERT_EQ(model_.SGamma(kPositioner, &profile), 0);
        profile.velocity = velocity;
        ASSERT_EQ(model_.SetSGamma(kPositioner, profile), 0);
    }

    int MoveBy(double displacement, MotionHandle* motion) {
        // Displacements come as a list with one value for each axis; true makes them relative to
        // the present position.
        return model_.StartMove(kGroup, {displacement}, true, motion);
    }

    void Jog(double velocity, double acceleration) {
        ASSERT_EQ(model_.SetJogParameters(kGroup, {velocity}, {acceleration}), 0);
    }

    // The order of these members matters: the model is built from the folder's path and the clock,
    // so both come before it, and being destroyed in reverse order they also outlive it.
    TemporaryFolder folder_;
    // Atomic because a thread inside AwaitMotion or GroupJogModeDisable reads the clock while the
    // test moves it.
    std::atomic<double> now_{1000};  // s
    ControllerModel model_{folder_.Path(), [this] { return now_.load(); }};
    std::string error_;
};

// --- state machine -------------------------------------------------------------------------

enum class Op {
    kInitialize,
    kHomeSearch,
    kMoveRelative,
    kTrajectory,
    kMotionEnable,
    kMotionDisable,
    kJogModeEnable,
    kJogModeDisable,
    kJogParametersSet,
    kMoveAbort,
    kKill,
};

// One row of the state table. The statuses are plain numbers there, so that a row reads as from,
// operation, result, to.
struct Transition {
    int from;  // the group status the row starts in
    Op op;
    int code;  // expected result
    int to;    // expected status afterwards
};

// GoogleTest finds this by the argument's type and prints a failing row with it instead of its raw
// bytes.
void PrintTo(const Transition& t, std::ostream* out) {
    *out << "from " << t.from << " op " << static_cast<int>(t.op) << " → " << t.code << ", "
         << t.to;
}

class StateMachine : public ModelTest, public testing::WithParamInterface<Transition> {
protected:
    // Brings a fresh model to the given status by real calls, recursing through the statuses
    // before it: homing goes through not referenced, which goes through the kill. It returns void
    // because ASSERT needs that, and a failed ASSERT leaves just this function.
    void Reach(int status) {
        MotionHandle motion;
        switch (status) {
            case kStatusNotInitialized:
                return;
            case kStatusNotInitializedAfterKill:
                ASSERT_EQ(model_.GroupKill(kGroup), 0);
                return;
            case kStatusNotReferenced:
                Reach(kStatusNotInitializedAfterKill);
                ASSERT_EQ(model_.GroupInitialize(kGroup), 0);
                return;
            case kStatusHoming:
                Reach(kStatusNotReferenced);
                // The clock is not advanced from here on, so the group is still homing when the
                // row's operation runs.
                ASSERT_EQ(model_.StartHomeSearch(kGroup, &motion), 0);
                return;
            case kStatusReadyFromHoming:
                MakeReady();
                return;
            case kStatusDisabled:
                MakeReady();
                ASSERT_EQ(model_.GroupMotionDisable(kGroup), 0);
                return;
            case kStatusReadyFromDisable:
                Reach(kStatusDisabled);
                ASSERT_EQ(model_.GroupMotionEnable(kGroup), 0);
                return;
            case kStatusMoving:
                MakeReady();
                // As with homing, the clock stands still after the start and the move stays
                // unfinished.
                ASSERT_EQ(MoveBy(1, &motion), 0);
                return;
            case kStatusJogging:
                MakeReady();
                // No velocity is set, so the axis is at rest in jog mode. That lets the row that
                // disables jog mode return at once; with the axis running the call would wait for
                // a clock that nobody moves.
                ASSERT_EQ(model_.GroupJogModeEnable(kGroup), 0);
                return;
        }
        // A new row with a status unknown here fails plainly instead of running its operation from
        // the wrong state.
        FAIL() << "no way to status " << status;
    }

    // Arguments are valid throughout, such as a step of 0.5 well within the travel, so a refusal
    // can come from the state alone. The handles are dropped, because the rows look at the
    // immediate result and status.
    int Run(Op op) {
        MotionHandle motion;
        switch (op) {
            case Op::kInitialize:
                return model_.GroupInitialize(kGroup);
            case Op::kHomeSearch:
                return model_.StartHomeSearch(kGroup, &motion);
            case Op::kMoveRelative:
                return MoveBy(0.5, &motion);
            case Op::kTrajectory:
                return model_.StartTrajectory(kGroup, "TRAJECTORY.XPS", 1, &motion);
            case Op::kMotionEnable:
                return model_.GroupMotionEnable(kGroup);
            case Op::kMotionDisable:
                return model_.GroupMotionDisable(kGroup);
            case Op::kJogModeEnable:
                return model_.GroupJogModeEnable(kGroup);
            case Op::kJogModeDisable:
                return model_.GroupJogModeDisable(kGroup);
            case Op::kJogParametersSet:
                return model_.SetJogParameters(kGroup, {1}, {5});
            case Op::kMoveAbort:
                return model_.GroupMoveAbort(kGroup);
            case Op::kKill:
                return model_.GroupKill(kGroup);
        }
        // The switch has a case for each Op and no default, so a compiler can warn when one is
        // added; this return is there for values outside the enumeration.
        return 1;
    }
};

TEST_P(StateMachine, AllowsOnlyTheDocumentedTransitions) {
    const Transition& t = GetParam();
    Reach(t.from);
    // Reach may have given up half-way without ending the test, so the starting status is checked
    // before the operation runs.
    ASSERT_EQ(Status(), t.from);
    EXPECT_EQ(Run(t.op), t.code);
    // Read without advancing the clock, which is why passing statuses such as 43 for homing and 44
    // for moving can be expected.
    EXPECT_EQ(Status(), t.to);
}

// Short names that keep the rows of the table on few lines.
constexpr int kNotAllowed = kErrorNotAllowed;
constexpr int kJogRequired = kErrorJogModeRequired;
constexpr int kJogActive = kErrorJogModeActive;

// Transition{42, Op::kHomeSearch, 0, 43} says that a home search on a group not yet referenced
// succeeds and leaves it homing. In a refused row the last number repeats the first: a refusal
// must not change the status. The ready state has several numbers that tell how it was reached: 12
// from homing, 13 from being enabled again, 10 from an abort and 14 from jogging. An abort while
// homing goes back to 42, since the reference was not found, while one in jog mode succeeds and
// stays in 47.
INSTANTIATE_TEST_SUITE_P(
    Table, StateMachine,
    testing::Values(
        // not initialized
        Transition{0, Op::kInitialize, 0, 42}, Transition{0, Op::kHomeSearch, kNotAllowed, 0},
        Transition{0, Op::kMoveRelative, kNotAllowed, 0},
        Transition{0, Op::kMotionEnable, kNotAllowed, 0},
        Transition{0, Op::kJogModeEnable, kNotAllowed, 0},
        Transition{0, Op::kJogModeDisable, kJogRequired, 0},
        Transition{0, Op::kJogParametersSet, kJogRequired, 0},
        Transition{0, Op::kMoveAbort, kNotAllowed, 0}, Transition{0, Op::kKill, 0, 7},
        // after a kill
        Transition{7, Op::kInitialize, 0, 42}, Transition{7, Op::kHomeSearch, kNotAllowed, 7},
        Transition{7, Op::kKill, 0, 7},
        // not referenced
        Transition{42, Op::kInitialize, kNotAllowed, 42}, Transition{42, Op::kHomeSearch, 0, 43},
        Transition{42, Op::kMoveRelative, kNotAllowed, 42},
        Transition{42, Op::kMotionDisable, kNotAllowed, 42}, Transition{42, Op::kKill, 0, 7},
        // homing
        Transition{43, Op::kHomeSearch, kNotAllowed, 43},
        Transition{43, Op::kMoveRelative, kNotAllowed, 43}, Transition{43, Op::kMoveAbort, 0, 42},
        Transition{43, Op::kKill, 0, 7},
        // ready
        Transition{12, Op::kInitialize, kNotAllowed, 12},
        Transition{12, Op::kHomeSearch, kNotAllowed, 12}, Transition{12, Op::kMoveRelative, 0, 44},
        Transition{12, Op::kTrajectory, 0, 45}, Transition{12, Op::kMotionDisable, 0, 20},
        Transition{12, Op::kMotionEnable, kNotAllowed, 12},
        Transition{12, Op::kJogModeEnable, 0, 47},
        Transition{12, Op::kJogModeDisable, kJogRequired, 12},
        Transition{12, Op::kJogParametersSet, kJogRequired, 12},
        Transition{12, Op::kMoveAbort, kNotAllowed, 12}, Transition{12, Op::kKill, 0, 7},
        // disabled, and enabled again
        Transition{20, Op::kMoveRelative, kNotAllowed, 20},
        Transition{20, Op::kJogModeEnable, kNotAllowed, 20},
        Transition{20, Op::kMotionDisable, kNotAllowed, 20},
        Transition{20, Op::kMotionEnable, 0, 13}, Transition{20, Op::kKill, 0, 7},
        Transition{13, Op::kMoveRelative, 0, 44}, Transition{13, Op::kMotionDisable, 0, 20},
        // moving
        Transition{44, Op::kMoveRelative, kNotAllowed, 44},
        Transition{44, Op::kMotionDisable, kNotAllowed, 44},
        Transition{44, Op::kJogModeEnable, kNotAllowed, 44},
        Transition{44, Op::kInitialize, kNotAllowed, 44}, Transition{44, Op::kMoveAbort, 0, 10},
        Transition{44, Op::kKill, 0, 7},
        // jogging
        Transition{47, Op::kMoveRelative, kJogActive, 47},
        Transition{47, Op::kTrajectory, kJogActive, 47},
        Transition{47, Op::kMotionDisable, kJogActive, 47},
        Transition{47, Op::kJogModeEnable, kJogActive, 47},
        Transition{47, Op::kHomeSearch, kNotAllowed, 47},
        Transition{47, Op::kJogParametersSet, 0, 47}, Transition{47, Op::kJogModeDisable, 0, 14},
        Transition{47, Op::kMoveAbort, 0, 47}, Transition{47, Op::kKill, 0, 7}));

TEST_F(ModelTest, UnknownNamesAreRefused) {
    int value = 0;
    std::vector<double> positions;
    MotionHandle motion;
    EXPECT_EQ(model_.GroupStatus("GROUP9", &value), kErrorUnknownGroup);
    // Group and positioner names are separate: neither is accepted where the other is wanted.
    EXPECT_EQ(model_.GroupKill("GROUP1.POSITIONER"), kErrorUnknownGroup);
    // Names are compared with their case. The group has not been initialised here either, yet the
    // answer is about the name.
    EXPECT_EQ(model_.StartMove("group1", {1}, false, &motion), kErrorUnknownGroup);
    EXPECT_EQ(model_.HardwareStatus("GROUP1", &value), kErrorUnknownPositioner);
    EXPECT_EQ(model_.HardwareStatus("GROUP1.OTHER", &value), kErrorUnknownPositioner);
    // The group is known but has a single axis, so asking for two positions is an error in the
    // arguments.
    EXPECT_EQ(model_.CurrentPositions(kGroup, 2, &positions), kErrorBadArguments);
}

// --- motions --------------------------------------------------------------------------------

TEST_F(ModelTest, MoveTakesTheProfilesTimeAndReportsMovingMeanwhile) {
    MakeReady();
    // Each ramp covers 0.025 units, half of 2 times 0.025 s, so the whole step of 1 takes 1 / 2 +
    // 0.025 = 0.525 s.
    SetVelocity(2);  // acceleration 80: 0.025 s of ramp each end
    MotionHandle move;
    ASSERT_EQ(MoveBy(1, &move), 0);
    EXPECT_EQ(Status(), kStatusMoving);
    Advance(0.2);
    EXPECT_EQ(Status(), kStatusMoving);
    // At 0.2 s the ramp is over and 0.175 s have passed at full speed, which gives 0.375.
    EXPECT_NEAR(Position(), 0.025 + 2 * 0.175, 1e-9);
    // Now at 0.52 s, just short of the end at 0.525 s; the next 0.01 s passes it. The two checks
    // pin the duration to within a hundredth of a second.
    Advance(0.32);
    EXPECT_EQ(Status(), kStatusMoving);
    Advance(0.01);
    EXPECT_EQ(Status(), kStatusReadyFromMotion);
    // Compared exactly: a finished move must rest on its target, without rounding left over from
    // the profile.
    EXPECT_EQ(Position(), 1);
    // A handle may be awaited after its motion is over and still gives the result.
    EXPECT_EQ(model_.AwaitMotion(move), 0);
}

TEST_F(ModelTest, MoveOutsideTheTravelLimitsIsRefused) {
    MakeReady();
    MotionHandle move;
    EXPECT_EQ(model_.StartMove(kGroup, {100.5}, false, &move), kErrorOutsideTravel);
    EXPECT_EQ(MoveBy(-100.5, &move), kErrorOutsideTravel);
    // A refused move must leave the group ready, not moving or in an error state.
    EXPECT_EQ(Status(), kStatusReadyFromHoming);
    // The limit itself belongs to the travel. At the default 20 units/s the move needs 5.25 s, so
    // 10 s brings it to the end, where the end-of-run bit shows.
    EXPECT_EQ(model_.StartMove(kGroup, {100}, false, &move), 0);
    Advance(10);
    EXPECT_EQ(Hardware(), kHardwarePlusEndOfRun);
}

// From 50 with the travel 100: relative steps count from where the axis is, not from 0.
TEST_F(ModelTest, RelativeMovesAreCheckedFromThePositionReached) {
    MakeReady();
    MotionHandle move;
    ASSERT_EQ(MoveBy(50, &move), 0);
    Advance(60);
    ASSERT_EQ(model_.AwaitMotion(move), 0);
    ASSERT_EQ(Position(), 50);
    // 50 + 60 = 110 and 50 - 150.5 = -100.5 both leave the travel. Counted from 0, the step of 60
    // would have been accepted.
    for (double step : {60.0, -150.5}) {
        EXPECT_EQ(MoveBy(step, &move), kErrorOutsideTravel) << step;
        EXPECT_EQ(Position(), 50) << step;
        EXPECT_EQ(Status(), kStatusReadyFromMotion) << step;
    }
    // 50 + 50 ends exactly on the limit, which is allowed, and shows that the refusals before it
    // did no harm.
    ASSERT_EQ(MoveBy(50, &move), 0);
    Advance(60);
    EXPECT_EQ(model_.AwaitMotion(move), 0);
    EXPECT_EQ(Position(), 100);
}

TEST_F(ModelTest, AbortEndsTheMoveWhereItIsAndTheMoverLearnsIt) {
    MakeReady();
    SetVelocity(2);
    MotionHandle move;
    ASSERT_EQ(MoveBy(1, &move), 0);
    // The clock is short of the move's end throughout, so this call can finish by the abort alone.
    // Should the thread start late, the handle still tells of the abort.
    auto mover = std::async(std::launch::async, [&] { return model_.AwaitMotion(move); });
    Advance(0.2);
    ASSERT_EQ(model_.GroupMoveAbort(kGroup), 0);
    EXPECT_EQ(mover.get(), kErrorMotionAborted);
    EXPECT_EQ(Status(), kStatusReadyAfterAbort);
    // The position is taken after the abort and must not change with time; at 0.2 s the move had
    // come to 0.375, hence the bound of 0.3 below.
    const double stopped = Position();
    Advance(1);
    EXPECT_EQ(Position(), stopped);
    EXPECT_GT(stopped, 0.3);
}

TEST_F(ModelTest, KillAllStopsEveryGroupAndEndsTheirMotions) {
    MakeReady("GROUP1");
    MakeReady("GROUP2");
    MotionHandle move;
    ASSERT_EQ(MoveBy(5, &move), 0);
    // One group is moving, one is jogging and two were never initialised, so the kill meets three
    // different states and must leave them all in the same one.
    ASSERT_EQ(model_.GroupJogModeEnable("GROUP2"), 0);
    auto mover = std::async(std::launch::async, [&] { return model_.AwaitMotion(move); });
    ASSERT_EQ(model_.KillAll(), 0);
    // The mover gets the code for a kill, which differs from the one for an abort.
    EXPECT_EQ(mover.get(), kErrorMotionKilled);
    for (const char* group : {"GROUP1", "GROUP2", "GROUP3", "GROUP4"}) {
        EXPECT_EQ(Status(group), kStatusNotInitializedAfterKill) << group;
    }
}

TEST_F(ModelTest, HomeSearchTravelsHomeAtTheProfileVelocityAndLastsAtLeastAMoment) {
    ASSERT_EQ(model_.GroupKill(kGroup), 0);
    ASSERT_EQ(model_.GroupInitialize(kGroup), 0);
    MotionHandle homing;
    ASSERT_EQ(model_.StartHomeSearch(kGroup, &homing), 0);
    // The axis is already at 0, so there is no way to travel; the search still lasts between 0.29
    // and 0.31 s, long enough for a client to see the homing status.
    Advance(0.29);
    EXPECT_EQ(Status(), kStatusHoming);
    Advance(0.02);
    EXPECT_EQ(Status(), kStatusReadyFromHoming);

    // From 100 back to 0 at 20 units/s with 80 units/s²: 5 s plus one ramp.
    MotionHandle move;
    ASSERT_EQ(model_.StartMove(kGroup, {100}, false, &move), 0);
    Advance(10);
    // The kill does not reset the position: the search that follows has to travel all the way from
    // 100.
    ASSERT_EQ(model_.GroupKill(kGroup), 0);
    ASSERT_EQ(model_.GroupInitialize(kGroup), 0);
    ASSERT_EQ(model_.StartHomeSearch(kGroup, &homing), 0);
    // The search takes 100 / 20 + 20 / 80 = 5.25 s, so it is still under way at 5.2 s and over at
    // 5.26 s.
    Advance(5.2);
    EXPECT_EQ(Status(), kStatusHoming);
    Advance(0.06);
    EXPECT_EQ(Status(), kStatusReadyFromHoming);
    EXPECT_EQ(Position(), 0);
}

TEST_F(ModelTest, TrajectoryRunsTheFileTheGivenNumberOfTimes) {
    MakeReady();
    MotionHandle run;
    ASSERT_EQ(model_.StartTrajectory(kGroup, "TRAJECTORY.XPS", 2, &run), 0);
    // One pass of the file moves the axis by 1 unit, and after 1.5 s the first of the two is
    // complete. The second goes on from there to 2, so the passes add up.
    Advance(1.5);
    EXPECT_EQ(Status(), kStatusTrajectory);
    EXPECT_NEAR(Position(), 1, 1e-9);
    Advance(1.5);
    EXPECT_EQ(Status(), kStatusReadyFromMotion);
    EXPECT_EQ(Position(), 2);
    EXPECT_EQ(model_.AwaitMotion(run), 0);
}

TEST_F(ModelTest, TrajectoryFilesAreCheckedBeforeAnyMotion) {
    MakeReady();
    const auto folder = TrajectoriesFolder(folder_.Path());
    // This row has two values where the next file's has three, so it fails on its form. The other
    // is well formed and fails because 150 is beyond the travel of 100.
    WriteFile(folder / "bad.xps", "0.5, 1\n");
    WriteFile(folder / "far.xps", "1, 150, 0\n");
    struct Case {
        const char* file;
        int executions;
        int code;
    };
    // A name that climbs out of the trajectories folder and an empty one get the same answer as a
    // missing file. The last case names a good file, so its refusal comes from the count of 0.
    for (const Case& c :
         {Case{"missing.xps", 1, kErrorFileNotFound},
          Case{"../../Config/system.ini", 1, kErrorFileNotFound}, Case{"", 1, kErrorFileNotFound},
          Case{"bad.xps", 1, kErrorBadTrajectory}, Case{"far.xps", 1, kErrorOutsideTravel},
          Case{"TRAJECTORY.XPS", 0, kErrorOutOfRange}}) {
        MotionHandle run;
        EXPECT_EQ(model_.StartTrajectory(kGroup, c.file, c.executions, &run), c.code) << c.file;
    }
    // None of the refused files may have started the group or changed its status.
    EXPECT_EQ(Status(), kStatusReadyFromHoming);
}

// --- jog ------------------------------------------------------------------------------------

TEST_F(ModelTest, JogStopsAtEachTravelLimitWithItsEndOfRunBit) {
    MakeReady();
    ASSERT_EQ(model_.GroupJogModeEnable(kGroup), 0);
    // The ramp takes 50 / 400 = 0.125 s and covers 3.125 units, so after 1 s the axis is at 3.125
    // + 50 * 0.875 = 46.875, between the limits and without a bit.
    Jog(50, 400);
    Advance(1);
    EXPECT_EQ(Hardware(), 0);
    EXPECT_GT(Position(), 40);
    Advance(10);
    // Ten more seconds at this speed would lead far past 100. The limit stops the axis, but the
    // group stays in jog mode and can be sent back.
    EXPECT_EQ(Position(), 100);
    EXPECT_EQ(Hardware(), kHardwarePlusEndOfRun);
    EXPECT_EQ(Status(), kStatusJogging);

    // Jogging away from the limit must work and clear its bit: after 1 s the axis is near 53 and
    // no bit is set.
    Jog(-50, 400);
    Advance(1);
    EXPECT_EQ(Hardware(), 0);
    Advance(10);
    EXPECT_EQ(Position(), -100);
    EXPECT_EQ(Hardware(), kHardwareMinusEndOfRun);
}

TEST_F(ModelTest, JogVelocityZeroBrakesWithTheJogAcceleration) {
    MakeReady();
    ASSERT_EQ(model_.GroupJogModeEnable(kGroup), 0);
    Jog(0.3, 1.5);  // the program's press: 5 times the speed
    Advance(1);
    Jog(0, 1.5);
    // The clock has not moved since the velocity was set to 0, so this is the place where braking
    // begins.
    const double braking = Position();
    Advance(0.1);
    EXPECT_GT(Position(), braking);
    Advance(1);
    // Braking from 0.3 at 1.5 takes 0.2 s and covers v² / 2a = 0.09 / 3 = 0.03 units. The check at
    // 0.1 s therefore still finds the axis on its way.
    EXPECT_NEAR(Position(), braking + 0.3 * 0.3 / 3, 1e-9);
    std::vector<double> velocities;
    std::vector<double> accelerations;
    // The velocity read back is the one asked for, along with the acceleration that belongs to it.
    ASSERT_EQ(model_.JogParameters(kGroup, 1, &velocities, &accelerations), 0);
    EXPECT_EQ(velocities, std::vector<double>{0});
    EXPECT_EQ(accelerations, std::vector<double>{1.5});
}

TEST_F(ModelTest, JogModeDisableWhileMovingBrakesThenReadies) {
    MakeReady();
    ASSERT_EQ(model_.GroupJogModeEnable(kGroup), 0);
    Jog(1, 5);
    Advance(1);
    // The call returns only when the axis has stopped, and that takes clock time, so it needs a
    // thread of its own while the test moves the clock.
    auto disable =
        std::async(std::launch::async, [&] { return model_.GroupJogModeDisable(kGroup); });
    // A requested velocity of 0 shows that the braking has begun. If the clock were advanced
    // sooner, the braking could start after the last Advance and the call would never return.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        std::vector<double> v;
        std::vector<double> a;
        model_.JogParameters(kGroup, 1, &v, &a);
        return v == std::vector<double>{0};
    }));
    EXPECT_EQ(Status(), kStatusJogging);
    // While braking, the group still reports jogging, yet new parameters are refused, so that
    // nothing can restart the axis under the pending call.
    EXPECT_EQ(model_.SetJogParameters(kGroup, {1}, {5}), kErrorNotAllowed);
    // Braking from 1 at 5 takes 1 / 5 = 0.2 s, just what is advanced here.
    Advance(0.2);
    EXPECT_EQ(disable.get(), 0);
    EXPECT_EQ(Status(), kStatusReadyFromJog);
}

TEST_F(ModelTest, JogParametersAreChecked) {
    MakeReady();
    ASSERT_EQ(model_.GroupJogModeEnable(kGroup), 0);
    // The limits are 50 for the velocity and 400 for the acceleration, which must also be above 0.
    // The sign of a velocity is its direction: -50 at the end passes, since the limit applies to
    // the size.
    EXPECT_EQ(model_.SetJogParameters(kGroup, {51}, {10}), kErrorOutOfRange);
    EXPECT_EQ(model_.SetJogParameters(kGroup, {1}, {0}), kErrorOutOfRange);
    EXPECT_EQ(model_.SetJogParameters(kGroup, {1}, {401}), kErrorOutOfRange);
    // Two values for a group of one axis are an error of count, told apart from a value out of
    // range.
    EXPECT_EQ(model_.SetJogParameters(kGroup, {1, 1}, {1, 1}), kErrorBadArguments);
    EXPECT_EQ(model_.SetJogParameters(kGroup, {-50}, {400}), 0);
}

// --- parameters -----------------------------------------------------------------------------

struct ProfileCase {
    // The numbers in a row are the velocity, the acceleration and the minimum and maximum jerk
    // times.
    SGammaParameters profile;
    int code;
};

class ProfileValidation : public ModelTest, public testing::WithParamInterface<ProfileCase> {};

// The second row sits on both maxima and has equal jerk times, all still allowed. The refused rows
// each spoil one thing, the last by a minimum jerk time of 0.06 above the maximum of 0.05.
INSTANTIATE_TEST_SUITE_P(Table, ProfileValidation,
                         testing::Values(ProfileCase{{2, 80, 0.005, 0.05}, 0},
                                         ProfileCase{{50, 400, 0.01, 0.01}, 0},
                                         ProfileCase{{0, 80, 0.005, 0.05}, kErrorOutOfRange},
                                         ProfileCase{{50.5, 80, 0.005, 0.05}, kErrorOutOfRange},
                                         ProfileCase{{2, -1, 0.005, 0.05}, kErrorOutOfRange},
                                         ProfileCase{{2, 401, 0.005, 0.05}, kErrorOutOfRange},
                                         ProfileCase{{2, 80, 0, 0.05}, kErrorOutOfRange},
                                         ProfileCase{{2, 80, 0.06, 0.05}, kErrorOutOfRange}));

TEST_P(ProfileValidation, KeepsOnlyProfilesWithinThePositionersMaxima) {
    // These are the positioner's values after loading. A refused profile must leave all four in
    // place, not just the one that was wrong.
    const SGammaParameters before{20, 80, 0.005, 0.05};
    EXPECT_EQ(model_.SetSGamma(kPositioner, GetParam().profile), GetParam().code);
    SGammaParameters now;
    ASSERT_EQ(model_.SGamma(kPositioner, &now), 0);
    const SGammaParameters& expected = GetParam().code == 0 ? GetParam().profile : before;
    EXPECT_EQ(now.velocity, expected.velocity);
    EXPECT_EQ(now.acceleration, expected.acceleration);
    EXPECT_EQ(now.minimumJerkTime, expected.minimumJerkTime);
    EXPECT_EQ(now.maximumJerkTime, expected.maximumJerkTime);
}

TEST_F(ModelTest, MotionDoneAndNotchValuesAreStoredPerPositioner) {
    const MotionDoneParameters done{0.01, 0.02, 0.3, 0.004, 5};
    ASSERT_EQ(model_.SetMotionDone(kPositioner, done), 0);
    // The refusal must not touch what was stored before: the values read next are still those of
    // the first call.
    EXPECT_EQ(model_.SetMotionDone(kPositioner, {-1, 0, 0, 0, 0}), kErrorOutOfRange);
    MotionDoneParameters read;
    ASSERT_EQ(model_.MotionDone(kPositioner, &read), 0);
    EXPECT_EQ(read.checkingTime, 0.3);
    EXPECT_EQ(read.timeOut, 5);
    // The other group's positioner keeps its default, so the values are not shared between
    // positioners.
    ASSERT_EQ(model_.MotionDone("GROUP2.POSITIONER", &read), 0);
    EXPECT_EQ(read.timeOut, MotionDoneParameters().timeOut);

    ASSERT_EQ(model_.SetNotch(kPositioner, {100, 10, 0.5, 200, 20, 0.25}), 0);
    // Just the first bandwidth is negative here, and the whole set is refused: the values read
    // back are those of the call before.
    EXPECT_EQ(model_.SetNotch(kPositioner, {100, -10, 0.5, 200, 20, 0.25}), kErrorOutOfRange);
    NotchFilters notch;
    ASSERT_EQ(model_.Notch(kPositioner, &notch), 0);
    EXPECT_EQ(notch.bandwidth1, 10);
    EXPECT_EQ(notch.gain2, 0.25);
}

class CorrectorTest : public ModelTest {
protected:
    void SetUp() override {
        // The file has to be written before ModelTest::SetUp, which loads it. Both positioners are
        // called P and differ by group and corrector type, so a lookup that ignored the group
        // would be noticed.
        WriteFile(SystemIniPath(folder_.Path()),
                  "[GROUPS]\nSingleAxisInUse = A, B\n"
                  "[A]\nPositionerInUse = P\n[A.P]\nCorrectorType = PositionerCorrectorPIPosition\n"
                  "[B]\nPositionerInUse = P\n"
                  "[B.P]\nCorrectorType = PositionerCorrectorPIDDualFFVoltage\nFriction = 0.5\n");
        ModelTest::SetUp();
    }

    // Finds the description of a corrector type by its name. A name that is not in the list
    // throws, which fails the test instead of checking the wrong type.
    static const CorrectorFamily& Family(const std::string& type) {
        for (const CorrectorFamily& family : CorrectorFamilies()) {
            if (family.type == type) return family;
        }
        throw std::logic_error("no family " + type);
    }
};

TEST_F(CorrectorTest, EachPositionerAnswersOnlyForItsOwnType) {
    std::string type;
    ASSERT_EQ(model_.CorrectorType("A.P", &type), 0);
    EXPECT_EQ(type, "PositionerCorrectorPIPosition");
    CorrectorParameters values;
    EXPECT_EQ(model_.Corrector("A.P", Family("PositionerCorrectorPIDFFVelocity"), &values),
              kErrorWrongCorrectorType);
    EXPECT_EQ(model_.SetCorrector("B.P", Family("PositionerCorrectorPIPosition"), values),
              kErrorWrongCorrectorType);
    ASSERT_EQ(model_.Corrector("B.P", Family("PositionerCorrectorPIDDualFFVoltage"), &values), 0);
    // The friction came from the file, so the loaded values reach the corrector and not just its
    // type.
    EXPECT_EQ(values.friction, 0.5);
}

TEST_F(CorrectorTest, SetWritesTheLoopStatusAndTheTypesOwnValues) {
    const CorrectorFamily& pi = Family("PositionerCorrectorPIPosition");
    CorrectorParameters values;
    values.closedLoopStatus = 0;
    values.kp = 7;
    values.integrationTime = 0.25;
    values.kd = 99;  // not a PIPosition value
    ASSERT_EQ(model_.SetCorrector("A.P", pi, values), 0);
    // A fresh structure, so that a value which the read does not fill in keeps its default. That
    // is how the check on kd shows that 99 was neither stored nor returned.
    CorrectorParameters read;
    ASSERT_EQ(model_.Corrector("A.P", pi, &read), 0);
    EXPECT_EQ(read.closedLoopStatus, 0);
    EXPECT_EQ(read.kp, 7);
    EXPECT_EQ(read.integrationTime, 0.25);
    EXPECT_EQ(read.kd, CorrectorParameters().kd);
    // The loop status is a switch: 0 was accepted above, 2 is out of range.
    values.closedLoopStatus = 2;
    EXPECT_EQ(model_.SetCorrector("A.P", pi, values), kErrorOutOfRange);
}

TEST_F(ModelTest, HardwareFaultBitsAreAddedToTheStatus) {
    // Two bits at once. The axis is away from its limits and adds none of its own, so the status
    // is exactly the fault.
    ASSERT_EQ(model_.SetHardwareFault(kPositioner, 0x2002), 0);
    EXPECT_EQ(Hardware(), 0x2002);
    EXPECT_EQ(model_.SetHardwareFault("NOPE.P", 1), kErrorUnknownPositioner);
}

// --- I/O --------------------------------------------------------------------------------

TEST_F(ModelTest, DigitalOutputsAreMaskedAndWiredBackToTheirBoardsInput) {
    int value = -1;
    ASSERT_EQ(model_.DigitalSet("GPIO3.DO", 255, 129), 0);
    // Only the bits in the mask change: 129 is 0x81, the mask 0x0F replaces its low half by 2 and
    // the high half stays, which gives 0x82.
    ASSERT_EQ(model_.DigitalSet("GPIO3.DO", 0x0F, 0x02), 0);
    ASSERT_EQ(model_.DigitalGet("GPIO3.DO", &value), 0);
    EXPECT_EQ(value, 0x82);
    ASSERT_EQ(model_.DigitalGet("GPIO3.DI", &value), 0);
    EXPECT_EQ(value, 0x82);
    // The wiring stays within one board: what was set on GPIO3 does not show on GPIO2.
    ASSERT_EQ(model_.DigitalGet("GPIO2.DI", &value), 0);
    EXPECT_EQ(value, 0);
    // An input that exists but cannot be set has a different error from a name that the model does
    // not have.
    EXPECT_EQ(model_.DigitalSet("GPIO1.DI", 255, 1), kErrorIoNotWritable);
    EXPECT_EQ(model_.DigitalSet("GPIO2.DO", 255, 1), kErrorUnknownIo);
    EXPECT_EQ(model_.DigitalGet("GPIO5.DI", &value), kErrorUnknownIo);
}

TEST_F(ModelTest, AnalogOutputsLoopBackAndGainsAreThePowersOfTwo) {
    std::vector<double> values;
    ASSERT_EQ(model_.AnalogSet({"GPIO2.DAC1", "GPIO2.DAC4"}, {1.25, -10}), 0);
    // Values come back in the order of the names asked for, inputs and outputs mixed. ADC2 reads 0
    // because its output was never set.
    ASSERT_EQ(model_.AnalogGet({"GPIO2.ADC1", "GPIO2.DAC1", "GPIO2.ADC4", "GPIO2.ADC2"}, &values),
              0);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(values, (std::vector<double>{1.25, 1.25, -10, 0}));
    EXPECT_EQ(model_.AnalogSet({"GPIO2.DAC2"}, {10.5}), kErrorOutOfRange);
    EXPECT_EQ(model_.AnalogSet({"GPIO2.ADC2"}, {1}), kErrorIoNotWritable);
    EXPECT_EQ(model_.AnalogGet({"GPIO2.ADC5"}, &values), kErrorUnknownIo);
    EXPECT_EQ(model_.AnalogGet({"GPIO1.ADC1"}, &values), kErrorUnknownIo);

    std::vector<int> gains;
    ASSERT_EQ(model_.GainSet({"GPIO2.ADC3"}, {4}), 0);
    ASSERT_EQ(model_.GainGet({"GPIO2.ADC1", "GPIO2.ADC3"}, &gains), 0);
    // The gain of ADC1 was never set and is 1. A gain of 3 is refused below as no power of two,
    // and an output has no gain to read.
    EXPECT_EQ(gains, (std::vector<int>{1, 4}));
    EXPECT_EQ(model_.GainSet({"GPIO2.ADC3"}, {3}), kErrorOutOfRange);
    EXPECT_EQ(model_.GainGet({"GPIO2.DAC1"}, &gains), kErrorUnknownIo);
}

// --- gathering, scripts ---------------------------------------------------------------------

TEST_F(ModelTest, GatheringSavesTheSamplesTakenSoFarFromThePastMotions) {
    MakeReady();
    SetVelocity(2);
    const std::string p = kPositioner;
    ASSERT_EQ(model_.ConfigureGathering({p + ".SetpointPosition", p + ".FollowingError"}), 0);
    // The run begins at once, at the same clock time as the move started next, so sample times and
    // the times of the first move have the same zero.
    ASSERT_EQ(model_.AddEvent(p, "Immediate", "0", "GatheringRun", "20", "1000", "0"), 0);
    MotionHandle move;
    ASSERT_EQ(MoveBy(1, &move), 0);  // over at 0.525 s
    Advance(0.6);
    ASSERT_EQ(MoveBy(-1, &move), 0);  // from 0.6 s to 1.125 s
    // The clock has now moved 0.6 + 0.65 = 1.25 s in two jumps. The samples within them have to be
    // worked out afterwards from both motions, the finished first one included.
    Advance(0.65);
    ASSERT_EQ(model_.StopAndSaveGathering(), 0);

    const std::string file = ReadFile(PublicFolder(folder_.Path()) / "Gathering.dat");
    std::vector<std::string> lines;
    // Collects the lines that end in a newline; a last line without one would be missing from the
    // count.
    for (std::size_t start = 0, end; (end = file.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(file.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 2u + 13u);  // samples at 0, 0.1 … 1.2 s
    // The header holds the sampling interval in seconds and the number of samples.
    EXPECT_EQ(lines[0], "0.1\t13");
    EXPECT_EQ(lines[1], p + ".SetpointPosition\t" + p + ".FollowingError\t");
    // The setpoint exactly; the servo loop's following error small while it moves and none at
    // rest before the first move.
    struct Sample {
        std::size_t line;
        const char* setpoint;
    };
    // Sample 3 is at 0.3 s: 0.025 + 2 * 0.275 = 0.575. Sample 9 is at 0.9 s, 0.3 s into the way
    // back: 1 - 0.575 = 0.425. Samples 6 and 12 fall after the ends of the two moves.
    for (const Sample sample :
         {Sample{0, "0.000000000"}, Sample{3, "0.575000000"}, Sample{6, "1.000000000"},
          Sample{9, "0.425000000"}, Sample{12, "0.000000000"}}) {
        const std::string& line = lines[2 + sample.line];
        SCOPED_TRACE(line);
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        EXPECT_EQ(line.substr(0, tab), sample.setpoint);
        // Starts at 1 so that text which cannot be parsed fails the comparison below.
        double error = 1;
        std::from_chars(line.data() + tab + 1, line.data() + line.size(), error);
        EXPECT_LT(std::abs(error), 0.002);
        EXPECT_EQ(line.back(), '\t');
    }
    EXPECT_EQ(lines[2], "0.000000000\t0.000000000\t");

    // Saving ends the run but keeps the configuration, hence this error and not the one for a
    // missing configuration.
    EXPECT_EQ(model_.StopAndSaveGathering(), kErrorGatheringNotRunning);
}

// The following error is setpoint minus current, sign included, in every sample of a move; the
// samples where the loop lags or leads make the sign count.
TEST_F(ModelTest, GatheredFollowingErrorIsTheSetpointMinusTheCurrentPosition) {
    MakeReady();
    SetVelocity(2);
    const std::string p = kPositioner;
    ASSERT_EQ(model_.ConfigureGathering(
                  {p + ".SetpointPosition", p + ".CurrentPosition", p + ".FollowingError"}),
              0);
    ASSERT_EQ(model_.AddEvent(p, "Immediate", "0", "GatheringRun", "20", "50", "0"), 0);
    MotionHandle move;
    ASSERT_EQ(MoveBy(1, &move), 0);
    // Short of the move's end at 0.525 s, so the samples are taken while the axis is under way.
    Advance(0.4);
    ASSERT_EQ(model_.StopAndSaveGathering(), 0);

    const std::string file = ReadFile(PublicFolder(folder_.Path()) / "Gathering.dat");
    int moving = 0;
    std::size_t start = file.find('\n', file.find('\n') + 1) + 1;  // after the two header lines
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = file.substr(start, end - start);
        SCOPED_TRACE(line);
        std::array<double, 3> values{};
        const char* at = line.data();
        for (double& value : values) {
            // from_chars stops at the tab, and one further is the start of the next number. Each
            // value has a tab behind it, the last included, so the pointer never passes the end of
            // the line.
            at = std::from_chars(at, line.data() + line.size(), value).ptr + 1;  // and its tab
        }
        const auto [setpoint, current, error] = values;
        // Each column is rounded to nine decimals and may be off by half a billionth; three of
        // them add up to 1.5e-9 at most.
        EXPECT_NEAR(error, setpoint - current, 2e-9);
        // Without this count the test would also pass on a file in which setpoint and position are
        // the same throughout.
        if (std::abs(error) > 1e-7) ++moving;
    }
    EXPECT_GT(moving, 2) << "samples taken while the position differed from the setpoint";
}

TEST_F(ModelTest, GatheringNeedsKnownTypesAndAnImmediateRun) {
    const std::string p = kPositioner;
    EXPECT_EQ(model_.StopAndSaveGathering(), kErrorGatheringNotConfigured);
    // This call is complete and is refused just for the missing configuration. The refused calls
    // after the configuration each change one argument of it: the event, a number of 0, a number
    // that is no number, the positioner.
    EXPECT_EQ(model_.AddEvent(p, "Immediate", "0", "GatheringRun", "10", "1", "0"),
              kErrorGatheringNotConfigured);
    EXPECT_EQ(model_.ConfigureGathering({p + ".Temperature"}), kErrorUnknownGatheringType);
    EXPECT_EQ(model_.ConfigureGathering({"GROUP9.P.CurrentPosition"}), kErrorUnknownPositioner);
    // An empty list is refused too, so a configuration names at least one value to record.
    EXPECT_EQ(model_.ConfigureGathering({}), kErrorOutOfRange);
    ASSERT_EQ(model_.ConfigureGathering({p + ".CurrentPosition"}), 0);
    EXPECT_EQ(model_.AddEvent(p, "Always", "0", "GatheringRun", "10", "1", "0"),
              kErrorUnknownEvent);
    EXPECT_EQ(model_.AddEvent(p, "Immediate", "0", "GatheringRun", "0", "1", "0"),
              kErrorOutOfRange);
    EXPECT_EQ(model_.AddEvent(p, "Immediate", "0", "GatheringRun", "10", "x", "0"),
              kErrorOutOfRange);
    EXPECT_EQ(model_.AddEvent("GROUP9.P", "Immediate", "0", "GatheringRun", "10", "1", "0"),
              kErrorUnknownPositioner);
}

TEST_F(ModelTest, ScriptsRunAsNamedTasksUntilKilled) {
    EXPECT_EQ(model_.ExecuteScript("sample.tcl", "T1", ""), 0);
    // The task from the line above is still running, and its name is taken until KillScript frees
    // it.
    EXPECT_EQ(model_.ExecuteScript("sample.tcl", "T1", ""), kErrorTaskInUse);
    EXPECT_EQ(model_.ExecuteScript("missing.tcl", "T2", ""), kErrorFileNotFound);
    // As with trajectories, a path out of the scripts' folder is answered like a missing file.
    EXPECT_EQ(model_.ExecuteScript("../../Config/system.ini", "T2", ""), kErrorFileNotFound);
    EXPECT_EQ(model_.ExecuteScript("sample.tcl", "", ""), kErrorOutOfRange);
    EXPECT_EQ(model_.KillScript("T1"), 0);
    // The first kill removed the task, so its name is unknown again.
    EXPECT_EQ(model_.KillScript("T1"), kErrorUnknownTask);
}

// --- configuration --------------------------------------------------------------------------

TEST_F(ModelTest, LoadReadsSystemIniAgainAndEndsMotions) {
    MakeReady();
    MotionHandle move;
    ASSERT_EQ(MoveBy(5, &move), 0);
    WriteFile(SystemIniPath(folder_.Path()),
              "[GROUPS]\nXYInUse = XY\n[XY]\nPositionerInUse = X,Y\n[XY.X]\nPlugNumber = 2\n");
    ASSERT_TRUE(model_.Load(&error_)) << error_;
    // The handle from before the reload stays valid and tells that the motion was killed. The
    // clock has not moved, so the move cannot have ended by itself.
    EXPECT_EQ(model_.AwaitMotion(move), kErrorMotionKilled);
    // The new file replaces the old groups rather than adding to them.
    EXPECT_EQ(model_.GroupNames(), std::vector<std::string>{"XY"});
    std::vector<double> positions;
    EXPECT_EQ(model_.CurrentPositions("XY", 2, &positions), 0);
    EXPECT_NE(model_.HardwareList().find("Plug 2: emulated drive (XY.X"), std::string::npos);
}

TEST_F(ModelTest, ABrokenSystemIniLeavesNoGroupsAndSaysWhy) {
    WriteFile(SystemIniPath(folder_.Path()), "[GROUPS]\nXYInUse = XY\n[XY]\nPositionerInUse = X\n");
    // SetUp has already loaded a good configuration. The failed reload must not leave its groups
    // in place, and the reason stays readable from ConfigError and the hardware list as well as
    // from the argument.
    EXPECT_FALSE(model_.Load(&error_));
    EXPECT_EQ(error_, "system.ini: [XY] PositionerInUse: a group of XYInUse needs 2 positioners");
    EXPECT_TRUE(model_.GroupNames().empty());
    EXPECT_EQ(model_.ConfigError(), error_);
    EXPECT_NE(model_.HardwareList().find(error_), std::string::npos);
}

}  // namespace
}  // namespace quorvel::emulator
