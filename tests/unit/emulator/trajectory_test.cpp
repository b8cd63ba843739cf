/*
 * Checks the motion mathematics against values worked out by hand. Move, Jog and Pvt each build a
 * Trajectory, which is then sampled by absolute time through At, End and Range. ParsePvt is tested
 * on its own with text input. The last tests feed a short move through ServoLoop cycle by cycle
 * and judge the following error by its content at a given frequency.
 */
#include "emulator/trajectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace quorvel::emulator {
namespace {

struct MoveCase {
    double distance;      // units
    double velocity;      // units/s
    double acceleration;  // units/s²
    double duration;      // s, expected
};

class MoveTiming : public testing::TestWithParam<MoveCase> {};

// Trapezoid: d/v + v/a when the velocity is reached, else a triangle of 2·sqrt(d/a).
INSTANTIATE_TEST_SUITE_P(Profiles, MoveTiming,
                         testing::Values(MoveCase{1, 2, 80, 0.5 + 2.0 / 80},
                                         MoveCase{-1, 2, 80, 0.5 + 2.0 / 80},
                                         MoveCase{10, 20, 80, 10.0 / 20 + 20.0 / 80},
                                         MoveCase{1, 20, 80, 2 * std::sqrt(1.0 / 80)},
                                         MoveCase{5, 20, 80, 2 * std::sqrt(5.0 / 80)},
                                         MoveCase{0, 20, 80, 0}));

// Starting at time 100 and position 3 exposes code that takes either as zero. For distance 1 at
// velocity 2 and acceleration 80, each ramp lasts 2/80 = 0.025 s and the whole move 0.525 s. At
// velocity 20 the two ramps need 20²/80 = 5 units, so distance 1 gives a triangle, and distance 5
// is the border where both formulas give 0.5 s.
TEST_P(MoveTiming, LastsAsTheProfileSaysAndEndsOnTarget) {
    const MoveCase& c = GetParam();
    Trajectory move = Trajectory::Move(100, 3, 3 + c.distance, c.velocity, c.acceleration);
    EXPECT_NEAR(move.End() - 100, c.duration, 1e-9);
    // Exact on purpose: the end has to be the target itself, without rounding left over from the
    // segments.
    EXPECT_EQ(move.At(move.End()).position, 3 + c.distance);
    EXPECT_EQ(move.At(move.End() + 5).velocity, 0);
    // Symmetric profile: halfway in time is halfway in distance.
    EXPECT_NEAR(move.At(100 + c.duration / 2).position, 3 + c.distance / 2, 1e-9);
    double peak = 0;
    for (int i = 0; i <= 100; ++i) {
        peak = std::max(peak, std::abs(move.At(100 + c.duration * i / 100).velocity));
    }
    EXPECT_LE(peak, c.velocity + 1e-9);
}

TEST(Trajectory, BeforeItsStartItIsAtItsStartingPoint) {
    Trajectory move = Trajectory::Move(10, 1, 2, 2, 80);
    EXPECT_EQ(move.At(5).position, 1);
    EXPECT_EQ(move.At(5).velocity, 0);
}

TEST(Trajectory, JogCruisesThenStopsExactlyAtTheLimitAhead) {
    // 5 units/s reached after 0.5 s; braking takes 1.25 units before the limit at 10.
    Trajectory jog = Trajectory::Jog(0, {0, 0, 0}, 5, 10, -10, 10);
    EXPECT_NEAR(jog.At(1).velocity, 5, 1e-12);
    // The ramps cover 1.25 units each, leaving 7.5 units at velocity 5, so the jog lasts 0.5 + 1.5
    // + 0.5 = 2.5 s.
    EXPECT_NEAR(jog.End(), 0.5 + (10 - 1.25 - 1.25) / 5 + 0.5, 1e-9);
    EXPECT_EQ(jog.At(jog.End()).position, 10);

    // Takes over from the running jog at velocity 5; slowing at 10 units/s² brings it to rest 0.5
    // s later, at 1.5.
    Trajectory back = Trajectory::Jog(1, jog.At(1), -5, 10, -10, 10);
    EXPECT_EQ(back.At(back.End()).position, -10);
    EXPECT_NEAR(back.At(1.5).velocity, 0, 1e-12);  // reverses through rest
}

TEST(Trajectory, JogVelocityZeroBrakesAtTheJogAcceleration) {
    // From velocity 4 at 8 units/s² the stop takes 0.5 s and 4²/(2·8) = 1 unit, so it ends at time
    // 2.5 and position 2.
    Trajectory braking = Trajectory::Jog(2, {1, 4, 0}, 0, 8, -100, 100);
    EXPECT_NEAR(braking.End(), 2.5, 1e-12);
    EXPECT_EQ(braking.At(3).position, 1 + 16.0 / 16);
}

TEST(Trajectory, BrakesHarderWhenTheLimitIsNearerThanTheBrakingDistance) {
    // Braking at 8 would take 1 unit but only 0.5 is left, so the deceleration has to rise to 16,
    // which stops it in 0.25 s.
    Trajectory braking = Trajectory::Jog(0, {9.5, 4, 0}, 0, 8, -10, 10);
    EXPECT_EQ(braking.At(braking.End()).position, 10);
    EXPECT_NEAR(braking.End(), 2 * 0.5 / 4, 1e-12);
}

TEST(Trajectory, JogAtTheLimitTowardsItStaysThere) {
    // No room is left ahead, so the trajectory has no length and ends at its start time.
    Trajectory jog = Trajectory::Jog(0, {10, 0, 0}, 3, 8, -10, 10);
    EXPECT_EQ(jog.End(), 0);
    EXPECT_EQ(jog.At(1).position, 10);
}

TEST(Trajectory, HoldUntilKeepsTheFinalPositionLonger) {
    Trajectory move = Trajectory::Move(0, 0, 0.001, 20, 80);
    // The move itself is over after about 0.007 s, so the sample at 0.2 falls within the hold.
    move.HoldUntil(0.3);
    EXPECT_EQ(move.End(), 0.3);
    EXPECT_EQ(move.At(0.2).position, 0.001);
}

TEST(Trajectory, PvtPassesThroughEachPointWithItsVelocity) {
    // Each point holds a duration, a displacement from the previous point and the velocity on
    // arrival. From 2 the positions are therefore 2.25, 2.75 and 3.
    const std::vector<PvtPoint> points = {{0.5, 0.25, 1.0}, {0.5, 0.5, 1.0}, {0.5, 0.25, 0.0}};
    Trajectory pvt = Trajectory::Pvt(0, 2, points);
    EXPECT_NEAR(pvt.End(), 1.5, 1e-12);
    EXPECT_NEAR(pvt.At(0.5).position, 2.25, 1e-12);
    EXPECT_NEAR(pvt.At(0.5).velocity, 1.0, 1e-12);
    EXPECT_NEAR(pvt.At(1.0).position, 2.75, 1e-12);
    EXPECT_EQ(pvt.At(1.5).position, 3);
    auto [low, high] = pvt.Range();
    EXPECT_NEAR(low, 2, 1e-12);
    EXPECT_NEAR(high, 3, 1e-12);
}

TEST(Trajectory, RangeFindsTheTurningPointInsideASegment) {
    // Out and back within one segment: the far point lies inside it.
    Trajectory pvt = Trajectory::Pvt(0, 0, {{1, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(pvt.Range().second, 0);
    // Goes out by 1 and back by 1, so start and end are both 0 and a range taken from those two
    // alone would miss the 1.
    Trajectory loop = Trajectory::Pvt(0, 0, {{1, 1, 0}, {1, -1, 0}});
    EXPECT_NEAR(loop.Range().second, 1, 1e-12);
    EXPECT_NEAR(loop.Range().first, 0, 1e-12);
}

TEST(ParsePvt, ReadsOnePointPerAxisPerLine) {
    // A line holds the duration, then displacement and velocity for each axis: five numbers for
    // two axes. The result is indexed by line, then axis. Commas and blanks both separate, and
    // CRLF is accepted.
    auto points = ParsePvt("; comment\n0.5, 1, 2, 3, 4\n\n# more\n0.25 -1 0 0.5 0\r\n", 2);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    ASSERT_EQ((*points)[1].size(), 2u);
    EXPECT_EQ((*points)[0][0].duration, 0.5);
    EXPECT_EQ((*points)[0][0].displacement, 1);
    EXPECT_EQ((*points)[1][0].velocity, 4);
    EXPECT_EQ((*points)[1][1].displacement, 0.5);
}

TEST(ParsePvt, RefusesLinesThatDoNotFit) {
    // One axis needs exactly three numbers and a duration above zero. Text without any point is
    // refused, as are trailing characters such as "2x", and nan.
    for (const char* text : {"", "; only a comment\n", "0.5, 1\n", "0.5, 1, 2, 3\n", "0, 1, 2\n",
                             "-1, 1, 2\n", "0.5, 1, x\n", "0.5, 1, 2x\n", "0.5, 1, nan\n"}) {
        EXPECT_FALSE(ParsePvt(text, 1)) << text;
    }
}

// The following error of a short, sharp move (0.01 at 400 units/s², broadband up to about
// 200 Hz) through the servo loop, recorded for 1 s every 2 ms.
std::vector<double> ShortMoveError(const Resonance& resonance, const NotchFilters& notch = {},
                                   double seconds = 1) {
    // The move reaches velocity 2 just as braking starts and lasts 0.01 s, so nearly all of the
    // record shows the loop settling.
    const Trajectory move = Trajectory::Move(0, 0, 0.01, 2, 400);
    ServoLoop loop(CorrectorParameters{}, notch, resonance, move.At(0));
    // ContentAt repeats this 20 in its step; change both together or its frequencies shift.
    constexpr int kPerSample = 20;
    std::vector<double> error;
    MotionState current = move.At(0);
    for (int i = 0; i * kPerSample * ServoLoop::kCycle < seconds; ++i) {
        const double time = i * kPerSample * ServoLoop::kCycle;
        // Recorded before stepping, while the current state still belongs to this time. The inner
        // loop then ends exactly at the time of the next sample.
        error.push_back(move.At(time).position - current.position);
        for (int k = 1; k <= kPerSample; ++k) {
            current = loop.Step(move.At(time + k * ServoLoop::kCycle), ServoLoop::kCycle);
        }
    }
    return error;
}

// The magnitude of the error's content at `frequency`.
double ContentAt(const std::vector<double>& error, double frequency) {
    // A Fourier sum for a single frequency: each sample is turned back by the phase reached at its
    // time, so content at that frequency adds up. Dividing by the count makes records of different
    // length comparable.
    std::complex<double> sum;
    const double step = 2 * M_PI * frequency * 20 * ServoLoop::kCycle;
    for (std::size_t i = 0; i < error.size(); ++i) sum += error[i] * std::polar(1.0, -step * i);
    return std::abs(sum) / static_cast<double>(error.size());
}

TEST(ServoLoop, AResonanceRingsInTheFollowingErrorAndANotchThereDampsIt) {
    const Resonance mode{60, 0.02};
    const double without = ContentAt(ShortMoveError({}), 60);
    const double ringing = ContentAt(ShortMoveError(mode), 60);
    // The notch sits at the mode's own 60 Hz. The limits below are ratios between runs, so they
    // don't depend on the size of the move.
    const double notched = ContentAt(ShortMoveError(mode, {60, 3, 0.1, 0, 0, 0}), 60);
    EXPECT_GT(ringing, 3 * without) << "no ring at the mode's frequency";
    EXPECT_LT(notched, ringing / 2) << "the notch leaves the ring";
    // Away from the mode the error is the rigid loop's.
    EXPECT_NEAR(ContentAt(ShortMoveError(mode), 10), ContentAt(ShortMoveError({}), 10),
                0.1 * ContentAt(ShortMoveError({}), 10));
}

TEST(ServoLoop, ALoopThatSingsOnALowModeStaysFinite) {
    // Asks only for finite values over 10 s; the error may keep oscillating.
    for (double error : ShortMoveError({15, 0.01}, {}, 10)) ASSERT_TRUE(std::isfinite(error));
}

}  // namespace
}  // namespace quorvel::emulator
