// The complex toolkit and the spectrum: FFTW's bins against the direct sum of DftBin, the
// scaling, the frequencies and the bounds.
#include "servotest/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "servotest/complexmath.h"

namespace quorvel::servotest {
namespace {

constexpr double kPi = std::numbers::pi;

// The 3-4-5 triangle and small whole numbers are exact in doubles, so those checks can ask for
// equality. The exponential needs a tolerance: e^(ln 2 + iπ/2) is 2i, but kPi / 2 is a rounded
// value, so the cosine leaves a tiny real part instead of 0.
TEST(ComplexMath, OperationsAsPublished) {
    const ComplexValue z = Complex(3, -4);
    EXPECT_EQ(z.re, 3);
    EXPECT_EQ(z.im, -4);
    EXPECT_EQ(ComplexAbs(z), 5);
    const ComplexValue sum = ComplexAdd(z, Complex(1, 2));
    EXPECT_EQ(sum.re, 4);
    EXPECT_EQ(sum.im, -2);
    const ComplexValue product = ComplexMul(Complex(1, 2), Complex(3, 4));
    EXPECT_EQ(product.re, 1 * 3 - 2 * 4);
    EXPECT_EQ(product.im, 3 * 2 + 1 * 4);
    const ComplexValue e = ComplexExp(Complex(std::log(2.0), kPi / 2));
    EXPECT_NEAR(e.re, 0, 1e-15);
    EXPECT_NEAR(e.im, 2, 1e-15);
}

TEST(ComplexMath, DftBinIsTheForwardSumOverTheMeasureCount) {
    SpectrumBuffer buffer{};
    buffer[0] = Complex(1, 0);
    buffer[1] = Complex(2, 0);
    buffer[2] = Complex(3, 0);
    buffer[3] = Complex(99, 0);  // beyond the count of 3
    // The bin argument counts from one, so 1 is the zero frequency, the plain sum 1 + 2 + 3 = 6.
    // Were the fourth entry read as well, it would be 105.
    const ComplexValue bin0 = DftBin(buffer, 1, 3);
    EXPECT_NEAR(bin0.re, 6, 1e-12);
    EXPECT_NEAR(bin0.im, 0, 1e-12);
    // X(1) = 1 + 2 e^{-2πi/3} + 3 e^{-4πi/3} = -1.5 + 0.866… i
    const ComplexValue bin1 = DftBin(buffer, 2, 3);
    EXPECT_NEAR(bin1.re, -1.5, 1e-12);
    // The plus sign pins the direction of the transform: with a positive exponent the real part
    // would be the same and this one would be -0.866….
    EXPECT_NEAR(bin1.im, std::sqrt(3.0) / 2, 1e-12);
    // A count of zero is an empty sum and must give exactly zero.
    const ComplexValue none = DftBin(buffer, 1, 0);
    EXPECT_EQ(none.re, 0);
    EXPECT_EQ(none.im, 0);
}

// A fixed mixture that puts content in many bins: a level, a sine of 7 periods over the length, a
// cosine of 0.37 periods per sample and a sawtooth that repeats every 13 samples. At n = 10 the 7
// periods lie above half the length and fold back to bin 3.
std::vector<double> TestSignal(int n) {
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) {
        values[i] = 10 + 3 * std::sin(2 * kPi * 7 * i / n) + 0.5 * std::cos(2 * kPi * i * 0.37) +
                    (i % 13) * 0.01;
    }
    return values;
}

// The magnitudes of the literal per-bin evaluation, scaled as the spectrum is.
std::vector<double> DirectAmplitudes(const std::vector<double>& values, double offset, int n) {
    // The braces zero the whole buffer, so when n exceeds the number of values the extra terms add
    // nothing. The padding test relies on this.
    SpectrumBuffer buffer{};
    for (std::size_t i = 0; i < values.size(); ++i) buffer[i] = Complex(values[i] - offset, 0);
    std::vector<double> amplitudes;
    for (int m = 0; m < n / 2; ++m) {
        // Both halves are integer divisions, and the divisor comes from the number of values, not
        // from n: 25 values are divided by 12, and 30 values summed over 40 terms by 15. Fewer
        // than two values would make the divisor zero.
        amplitudes.push_back(ComplexAbs(DftBin(buffer, m + 1, n)) / (values.size() / 2));
    }
    return amplitudes;
}

class SpectrumAgainstDirectSum : public testing::TestWithParam<int> {};

TEST_P(SpectrumAgainstDirectSum, SameAmplitudesToAbout1e13) {
    const int n = GetParam();
    const std::vector<double> values = TestSignal(n);
    SpectrumTransform transform;
    const SpectrumPoints points = ComputeSpectrum(transform, values, 2.5, n, 0.01);
    const std::vector<double> direct = DirectAmplitudes(values, 2.5, n);
    // Must stop the test on a mismatch, because the loop below indexes both vectors by the same m.
    ASSERT_EQ(points.amplitude.size(), direct.size());
    const double peak = *std::max_element(direct.begin(), direct.end());
    for (std::size_t m = 0; m < direct.size(); ++m) {
        // The tolerance follows the largest bin, since rounding error in a transform scales with
        // the whole signal and a small bin can't be held to its own size.
        EXPECT_NEAR(points.amplitude[m], direct[m], 1e-12 * peak) << "bin " << m;
    }
}

// Covers even and odd lengths, the prime 211, and 10, the shortest length that yields a spectrum.
INSTANTIATE_TEST_SUITE_P(Lengths, SpectrumAgainstDirectSum, testing::Values(10, 25, 24, 211, 1000));

TEST(Spectrum, NinePointsGiveNoneTenGiveOne) {
    SpectrumTransform transform;
    EXPECT_TRUE(
        ComputeSpectrum(transform, std::vector<double>(9, 1), 0, 9, 0.05).frequency.empty());
    EXPECT_EQ(ComputeSpectrum(transform, std::vector<double>(10, 1), 0, 10, 0.05).frequency.size(),
              5u);
}

struct BinCase {
    int n;
    std::vector<double> expected;  // Hz
};

class SpectrumBins : public testing::TestWithParam<BinCase> {};

// The frequency step is 1 / (2 · (n / 2) · period) with n / 2 cut to an integer. For n = 25 and
// 0.05 s that is 1 / (2 · 12 · 0.05) = 1 / 1.2 Hz, the same as for n = 24, and not 1 / 1.25.
TEST_P(SpectrumBins, FrequenciesAreMOver2HT) {
    const BinCase& c = GetParam();
    SpectrumTransform transform;
    const SpectrumPoints points = ComputeSpectrum(transform, TestSignal(c.n), 0, c.n, 0.05);
    ASSERT_EQ(points.frequency.size(), c.expected.size());
    for (std::size_t m = 0; m < c.expected.size(); ++m) {
        EXPECT_NEAR(points.frequency[m], c.expected[m], 1e-12) << "bin " << m;
    }
}

std::vector<double> Steps(int count, double step) {
    std::vector<double> values;
    for (int m = 0; m < count; ++m) values.push_back(m * step);
    return values;
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpectrumBins,
                         testing::Values(BinCase{25, Steps(12, 1 / 1.2)},
                                         BinCase{24, Steps(12, 1 / 1.2)}));

TEST(Spectrum, AConstantSeriesAtTheOffsetIsZeroAndWithoutOffsetOnlyBinZero) {
    SpectrumTransform transform;
    const std::vector<double> values(20, 4.25);
    for (double a : ComputeSpectrum(transform, values, 4.25, 20, 0.1).amplitude) EXPECT_EQ(a, 0);
    const SpectrumPoints error = ComputeSpectrum(transform, values, 0, 20, 0.1);
    // Bin zero gets the same scaling as the others, so a constant shows at twice its value: 20 ·
    // 4.25 / 10 = 8.5.
    EXPECT_NEAR(error.amplitude[0], 20 * 4.25 / 10, 1e-12);
    for (std::size_t m = 1; m < error.amplitude.size(); ++m) {
        EXPECT_NEAR(error.amplitude[m], 0, 1e-12);
    }
}

// Five whole periods fit the 100 samples, so nothing leaks into bin 4. The sum at bin 5 is 0.75 ·
// 50, and dividing by 50 gives back the amplitude; its frequency is 5 / (2 · 50 · 0.01) = 5 Hz.
TEST(Spectrum, ACosineOfFivePeriodsHasItsAmplitudeAtBinFive) {
    std::vector<double> values(100);
    for (int i = 0; i < 100; ++i) values[i] = 0.75 * std::cos(2 * kPi * 5 * i / 100);
    SpectrumTransform transform;
    const SpectrumPoints points = ComputeSpectrum(transform, values, 0, 100, 0.01);
    EXPECT_NEAR(points.amplitude[5], 0.75, 1e-12);
    EXPECT_NEAR(points.frequency[5], 5, 1e-12);
    EXPECT_NEAR(points.amplitude[4], 0, 1e-12);
}

TEST(Spectrum, MissingTermsCountAsZeroAndTheBufferBoundsHold) {
    SpectrumTransform transform;
    const std::vector<double> values = TestSignal(30);
    // A measure count above the points: the sum runs over 40 terms, the last 10 zero.
    const SpectrumPoints padded = ComputeSpectrum(transform, values, 0, 40, 0.01);
    const std::vector<double> direct = DirectAmplitudes(values, 0, 40);
    ASSERT_EQ(padded.amplitude.size(), 20u);
    for (std::size_t m = 0; m < direct.size(); ++m) {
        EXPECT_NEAR(padded.amplitude[m], direct[m], 1e-12);
    }
    // The two limits are tested apart: here the measure count is too large with only 30 points,
    // next there are too many points with a count of 5000. Both give an empty result, as does a
    // count of zero.
    EXPECT_TRUE(ComputeSpectrum(transform, values, 0, 5001, 0.01).frequency.empty());
    EXPECT_TRUE(
        ComputeSpectrum(transform, std::vector<double>(5001, 1), 0, 5000, 0.01).frequency.empty());
    EXPECT_TRUE(ComputeSpectrum(transform, values, 0, 0, 0.01).frequency.empty());
}

}  // namespace
}  // namespace quorvel::servotest
