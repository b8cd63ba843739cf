// The notch proposal's rule on synthetic spectra.
#include "servotest/notchproposal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::servotest {
namespace {

constexpr double kWidth = 2;  // Hz, the resonance's scale

// Bins every 0.5 Hz up to 500 Hz over a smooth 1 / (1 + f / 10) floor, or over a step's lobes
// (nulls every `lobes` Hz: 10 as a move of 0.1 s gives, 2 as a move's start and end 0.5 s apart
// give), plus a resonance of `height` times the floor at `centre` (Hz), of scale kWidth.
SpectrumPoints Spectrum(double centre, double height, double lobes) {
    SpectrumPoints s;
    for (int k = 0; k < 1000; ++k) {
        const double f = 0.5 * k;
        const double lobe = lobes > 0 ? std::abs(std::sin(M_PI * f / lobes)) + 1e-6 : 1;
        const double floor = lobe / (1 + f / 10);
        const double x = (f - centre) / kWidth;
        s.frequency.push_back(f);
        s.amplitude.push_back(floor * (1 + height / std::sqrt(1 + x * x)));
    }
    return s;
}

// The resonance's own −3 dB width over a smooth floor.
double HalfPowerWidth(double height) {
    const double ratio = height / (M_SQRT1_2 * (1 + height) - 1);
    return 2 * kWidth * std::sqrt(ratio * ratio - 1);
}

struct PeakCase {
    const char* name;
    double centre;  // Hz
    double height;  // of the floor
    double lobes;   // Hz between nulls, 0 for none
    bool found;
};

class NotchRule : public testing::TestWithParam<PeakCase> {};

TEST_P(NotchRule, AResonanceIsFoundASmoothSpectrumGivesNothing) {
    const PeakCase& c = GetParam();
    const std::optional<NotchProposal> notch =
        ProposeNotch(Spectrum(c.centre, c.height, c.lobes), 0.5);
    ASSERT_EQ(notch.has_value(), c.found);
    if (!c.found) return;
    EXPECT_NEAR(notch->frequency, c.centre, 0.5);
    // Among lobes the width is read off their tops: coarser, a little wide rather than narrow.
    EXPECT_GT(notch->bandwidth, 0.6 * HalfPowerWidth(c.height));
    EXPECT_LT(notch->bandwidth, 1.6 * HalfPowerWidth(c.height));
    EXPECT_GT(notch->gain, 0);
    EXPECT_LT(notch->gain, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Spectra, NotchRule,
                         testing::Values(PeakCase{"resonance", 80, 10, 0, true},
                                         PeakCase{"smooth", 80, 0, 0, false},
                                         PeakCase{"too_low_to_stand_out", 80, 0.5, 0, false},
                                         // 5 × 0.5 Hz is the lowest frequency the rule looks at.
                                         PeakCase{"below_the_lowest_band", 2, 10, 0, false},
                                         PeakCase{"high_resonance", 300, 4, 0, true},
                                         PeakCase{"step_lobes", 80, 0, 10, false},
                                         PeakCase{"resonance_among_lobes", 85, 10, 10, true},
                                         PeakCase{"fine_lobes", 80, 0, 2, false},
                                         PeakCase{"resonance_among_fine_lobes", 85, 10, 2, true}),
                         [](const testing::TestParamInfo<PeakCase>& info) {
                             return std::string(info.param.name);
                         });

// Against the setpoint: bins every 0.5 Hz, sampled every 1 ms. The setpoint's position spectrum
// is a smooth floor, with a lobe three times as high at 120 Hz; the error is that floor and lobe
// times a smooth loop, with a resonance at 80 Hz or none; the speed spectrum is the position's as
// its backward differences give it, or, in one case, all but 0 on the lobe's bins.
struct SetpointCase {
    const char* name;
    double lobeAt120;     // height of the setpoint's lobe over its floor, 1 for none
    bool stillOnTheLobe;  // the setpoint all but still where the error has the lobe
    double resonance;     // height at 80 Hz over the error's floor, 0 for none
    bool setpointAtRest;  // the speed spectrum all 0
    double found;         // Hz, 0 for no proposal
};

class SetpointRule : public testing::TestWithParam<SetpointCase> {};

TEST_P(SetpointRule, AStepsOwnLobesProposeNothingAResonanceIsStillFound) {
    const SetpointCase& c = GetParam();
    constexpr double kPeriod = 0.001;
    SpectrumPoints error;
    SpectrumPoints speed;
    for (int k = 0; k < 1000; ++k) {
        const double f = 0.5 * k;
        double position = 1 / (1 + f / 10);
        if (std::abs(f - 120) < 1) position *= c.lobeAt120;
        const double resonance = c.resonance / std::sqrt(1 + (f - 80) * (f - 80) / 4);
        error.frequency.push_back(f);
        error.amplitude.push_back(position * (f / (f + 10)) * (1 + resonance));
        if (c.stillOnTheLobe && std::abs(f - 120) < 1) position *= 1e-3;
        speed.frequency.push_back(f);
        speed.amplitude.push_back(
            c.setpointAtRest ? 0 : position * 2 * std::sin(M_PI * f * kPeriod) / kPeriod);
    }
    EXPECT_TRUE(ProposeNotch(error, 0.5).has_value()) << "the error alone has a peak";
    const std::optional<NotchProposal> notch = ProposeNotch(error, 0.5, {&speed, kPeriod});
    ASSERT_EQ(notch.has_value(), c.found > 0);
    if (notch) {
        EXPECT_NEAR(notch->frequency, c.found, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, SetpointRule,
    testing::Values(SetpointCase{"lobe_of_the_step", 3, false, 0, false, 0},
                    SetpointCase{"resonance", 1, false, 10, false, 80},
                    SetpointCase{"resonance_beside_a_lobe", 3, false, 10, false, 80},
                    SetpointCase{"peak_where_the_setpoint_is_still", 3, true, 0, false, 0},
                    SetpointCase{"setpoint_at_rest", 1, false, 10, true, 80}),
    [](const testing::TestParamInfo<SetpointCase>& info) { return std::string(info.param.name); });

// A long step's setpoint: lobes every 2 Hz falling as 1 / f², so that in the error alone the lobes
// below 60 Hz stand more than half as high as a mode there, four times the loop's level at its
// centre; relative to the setpoint only the mode stands out.
TEST(SetpointRule, AModeIsFoundWhereTheStepsOwnLobesStandAsHighInTheErrorAlone) {
    constexpr double kPeriod = 0.002;
    SpectrumPoints error;
    SpectrumPoints speed;
    for (int k = 0; k < 750; ++k) {
        const double f = k / 3.0;
        const double lobes = std::abs(std::cos(M_PI * f / 2)) / (1 + f * f / 100);
        const double loop = (1 + 3 / std::sqrt(1 + (f - 60) * (f - 60) / 1.44)) * f / (f + 10);
        speed.frequency.push_back(f);
        speed.amplitude.push_back(lobes);
        error.frequency.push_back(f);
        error.amplitude.push_back(f > 0 ? lobes * loop / std::sin(M_PI * f * kPeriod) : 0);
    }
    const std::optional<NotchProposal> notch = ProposeNotch(error, 1 / 1.5, {&speed, kPeriod});
    ASSERT_TRUE(notch.has_value());
    EXPECT_NEAR(notch->frequency, 60, 1);
    EXPECT_GT(notch->bandwidth, 1);
    EXPECT_LT(notch->bandwidth, 5);
    EXPECT_GT(notch->gain, 0.25);
    EXPECT_LT(notch->gain, 0.5);
}

// A resonance a thousand times its floor would ask for a gain of 1e-3: the proposal stops at the
// deepest notch it makes, with the setpoint or without.
TEST(NotchRule, TheGainGoesNoDeeperThanTheDeepestNotch) {
    SpectrumPoints error = Spectrum(80, 0, 0);
    error.amplitude[160] *= 1000;  // 80 Hz
    SpectrumPoints speed = error;
    for (double& v : speed.amplitude) v = 1;
    for (const std::optional<NotchProposal>& notch :
         {ProposeNotch(error, 0.5), ProposeNotch(error, 0.5, {&speed, 0.001})}) {
        ASSERT_TRUE(notch.has_value());
        EXPECT_NEAR(notch->frequency, 80, 0.5);
        EXPECT_EQ(notch->gain, kDeepestNotchGain);
    }
}

TEST(NotchRule, TheLineNamesTheProposal) {
    EXPECT_EQ(NotchProposalLine({80, 4.25, 0.125}),
              "Resonance in the following error: proposed notch frequency 80 Hz, bandwidth "
              "4.25 Hz, gain 0.125");
}

}  // namespace
}  // namespace quorvel::servotest
