// The loop's figures on curves of known answer: crossings interpolated in log frequency between
// neighbouring measured bins and not measured across a gap or beyond the band; the margins of a
// delayed integrator; each corrector type's values read at their places.
#include "servotest/loopanalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace quorvel::servotest {
namespace {

constexpr double kResolution = 0.25;  // Hz between bins
constexpr int kBins = 400;            // up to 100 Hz

struct Curves {
    std::vector<double> frequency;
    std::vector<bool> measured;
    std::vector<LoopComplex> closedLoop, sensitivity, openLoop;
};

// The loop L(f) on every bin, T and S from it; the bins in [gapFrom, gapTo) Hz not measured.
Curves LoopOf(const std::function<LoopComplex(double)>& openLoop, double gapFrom = 0,
              double gapTo = 0) {
    Curves c;
    for (int m = 1; m <= kBins; ++m) {
        const double f = m * kResolution;
        const LoopComplex l = openLoop(f);
        c.frequency.push_back(f);
        c.measured.push_back(!(f >= gapFrom && f < gapTo));
        c.openLoop.push_back(l);
        c.closedLoop.push_back(l / (1.0 + l));
        c.sensitivity.push_back(1.0 / (1.0 + l));
    }
    return c;
}

LoopFigures Figures(const Curves& c) {
    return FiguresOf(c.frequency, c.measured, c.closedLoop, c.sensitivity, c.openLoop);
}

// An integrator crossing over at `crossover` Hz behind a delay of `delay` s.
std::function<LoopComplex(double)> DelayedIntegrator(double crossover, double delay) {
    return [=](double f) {
        return crossover / LoopComplex(0, f) * std::polar(1.0, -2 * M_PI * f * delay);
    };
}

TEST(LoopFigures, MarginsOfADelayedIntegrator) {
    const double fc = 10, delay = 0.005;
    const LoopFigures f = Figures(LoopOf(DelayedIntegrator(fc, delay)));
    ASSERT_TRUE(f.phaseMargin.value);
    // |L| = 1 at 10 Hz, where the delay takes 18°: 90° − 18°.
    EXPECT_NEAR(*f.phaseMargin.value, 72, 0.5);
    EXPECT_NEAR(*f.phaseMargin.frequency, fc, 0.1);
    // −180° at f = 1 / (4 delay) = 50 Hz, |L| = 10 / 50 there: 14 dB.
    ASSERT_TRUE(f.gainMargin.value);
    EXPECT_NEAR(*f.gainMargin.frequency, 50, 0.1);
    EXPECT_NEAR(*f.gainMargin.value, 20 * std::log10(5.0), 0.1);
    ASSERT_TRUE(f.peakSensitivity.value);
    EXPECT_EQ(f.bandLow, kResolution);
    EXPECT_EQ(f.bandHigh, kBins * kResolution);
}

TEST(LoopFigures, ACrossingCountsBetweenNeighboursAndNotAcrossAGapOrBeyondTheBand) {
    struct Case {
        const char* name;
        double gapFrom, gapTo;  // Hz
        bool measured;
    };
    const Case cases[] = {
        {"no gap", 0, 0, true},
        {"a gap of 3 bins", 9.5, 10.25, true},
        {"a gap of 6 bins", 9.25, 10.75, false},
        {"the band ends before", 8, 1000, false},
    };
    for (const Case& c : cases) {
        const LoopFigures f = Figures(LoopOf(DelayedIntegrator(10, 0.005), c.gapFrom, c.gapTo));
        EXPECT_EQ(f.phaseMargin.value.has_value(), c.measured) << c.name;
        if (c.measured) {
            EXPECT_NEAR(*f.phaseMargin.frequency, 10, 0.1) << c.name;
        }
        EXPECT_EQ(FigureText(f.phaseMargin, "°", f).startsWith("not measured (band "), !c.measured)
            << c.name;
    }
}

TEST(LoopFigures, BandwidthIsWhereTheClosedLoopFallsThroughMinusThreeDecibels) {
    // A pure integrator: T = 1 / (1 + j f / fc), −3 dB at fc.
    const LoopFigures f = Figures(LoopOf(DelayedIntegrator(20, 0)));
    ASSERT_TRUE(f.bandwidth.value);
    EXPECT_NEAR(*f.bandwidth.value, 20, 0.05);
    EXPECT_FALSE(f.gainMargin.value) << "no phase crossover";
}

TEST(CorrectorOf, EachTypesValuesAtTheirPlaces) {
    RunSettings dual;
    dual.correctorType = "PositionerCorrectorPIDDualFFVoltage";
    dual.closedLoopStatus = 1;
    dual.correctorValues = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 11, 12, 13};
    const auto d = CorrectorOf(dual);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kd, 3);
    EXPECT_EQ(d->feedForwardVelocity, 11);
    EXPECT_EQ(d->feedForwardAcceleration, 12);

    RunSettings pi;
    pi.correctorType = "PositionerCorrectorPIPosition";
    pi.closedLoopStatus = 1;
    pi.correctorValues = {1.5, 0.2, 7};
    const auto p = CorrectorOf(pi);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kd, 0);
    EXPECT_FALSE(p->HasDerivative());
    EXPECT_EQ(p->FeedForward(10), LoopComplex(0, 0));
    EXPECT_EQ(WithGains(pi, 3, 4, 5), (std::vector<double>{3, 4, 7})) << "no KD to set";

    QString reason;
    pi.correctorValues.pop_back();
    EXPECT_FALSE(CorrectorOf(pi, &reason));
    EXPECT_EQ(reason, "the run holds 2 corrector values, 3 wanted");
    EXPECT_FALSE(CorrectorOf(RunSettings{}, &reason));
    EXPECT_EQ(reason, "the run holds no corrector values");
}

}  // namespace
}  // namespace quorvel::servotest
