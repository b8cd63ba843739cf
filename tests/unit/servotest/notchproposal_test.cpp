// The notch proposal's rule on synthetic spectra.
#include <gtest/gtest.h>
#include <notchproposal.h>

#include <cmath>

namespace quorvel::servotest {
namespace {

// Bins every 0.5 Hz up to 500 Hz over a smooth 1 / (1 + f / 10) floor, or over a step's lobes
// (nulls every 10 Hz, as a move of 0.1 s gives), plus a resonance of `height` times the floor at
// `centre` (Hz) with a half-power half width of `width` (Hz).
SpectrumPoints Spectrum(double centre, double height, double width, bool lobed) {
    SpectrumPoints s;
    for (int k = 0; k < 1000; ++k) {
        const double f = 0.5 * k;
        const double lobe = lobed ? std::abs(std::sin(M_PI * f / 10)) + 1e-6 : 1;
        const double floor = lobe / (1 + f / 10);
        const double x = (f - centre) / width;
        s.frequency.push_back(f);
        s.amplitude.push_back(floor * (1 + height / std::sqrt(1 + x * x)));
    }
    return s;
}

struct PeakCase {
    const char* name;
    double centre;  // Hz
    double height;  // of the floor
    bool lobed;
    bool found;
};

class NotchRule : public testing::TestWithParam<PeakCase> {};

TEST_P(NotchRule, AResonanceIsFoundASmoothSpectrumGivesNothing) {
    const PeakCase& c = GetParam();
    const std::optional<NotchProposal> notch =
        ProposeNotch(Spectrum(c.centre, c.height, 2, c.lobed), 0.5);
    ASSERT_EQ(notch.has_value(), c.found);
    if (!c.found) return;
    EXPECT_NEAR(notch->frequency, c.centre, 0.5);
    EXPECT_GT(notch->bandwidth, 1);
    EXPECT_LT(notch->bandwidth, 8);
    EXPECT_GT(notch->gain, 0);
    EXPECT_LT(notch->gain, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Spectra, NotchRule,
                         testing::Values(PeakCase{"resonance", 80, 10, false, true},
                                         PeakCase{"smooth", 80, 0, false, false},
                                         PeakCase{"too_low_to_stand_out", 80, 0.5, false, false},
                                         // 5 × 0.5 Hz is the lowest frequency the rule looks at.
                                         PeakCase{"below_the_lowest_band", 2, 10, false, false},
                                         PeakCase{"high_resonance", 300, 4, false, true},
                                         PeakCase{"step_lobes", 80, 0, true, false},
                                         PeakCase{"resonance_among_lobes", 85, 10, true, true}),
                         [](const testing::TestParamInfo<PeakCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(NotchRule, TheLineNamesTheProposal) {
    EXPECT_EQ(NotchProposalLine({80, 4.25, 0.125}),
              "Resonance in the following error: proposed notch frequency 80 Hz, bandwidth "
              "4.25 Hz, gain 0.125");
}

}  // namespace
}  // namespace quorvel::servotest
