#include "notchproposal.h"

#include <algorithm>
#include <cmath>

namespace quorvel::servotest {

namespace {

constexpr double kMinimumRatio = 2;       // 6 dB
constexpr double kNeighbourhood = 0.2;    // ± of the frequency
constexpr double kLowestMultiple = 5;     // of the lowest resolvable frequency
constexpr double kHalfPower = M_SQRT1_2;  // −3 dB
// A median of fewer bins is that of a step's spectral lobes and nulls, not of a floor.
constexpr std::size_t kMinimumNeighbours = 8;
constexpr std::size_t kMinimumTops = 3;  // lobes around a peak that make a lobed spectrum

bool LocalMaximum(const SpectrumPoints& s, std::size_t i) {
    return i > 0 && i + 1 < s.amplitude.size() && s.amplitude[i] > s.amplitude[i - 1] &&
           s.amplitude[i] > s.amplitude[i + 1];
}

double Median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The level of the bins around the peak. A step's spectrum is lobes and nulls, whose median is
// near a null: there, the level is the median of the lobes' tops.
double NeighbourhoodLevel(const SpectrumPoints& s, std::size_t peak) {
    const double f = s.frequency[peak];
    std::vector<double> around;
    std::vector<double> tops;
    for (std::size_t i = 0; i < s.frequency.size(); ++i) {
        if (i == peak || std::abs(s.frequency[i] - f) > kNeighbourhood * f) continue;
        around.push_back(s.amplitude[i]);
        if (LocalMaximum(s, i)) tops.push_back(s.amplitude[i]);
    }
    if (around.size() < kMinimumNeighbours) return s.amplitude[peak];
    return tops.size() >= kMinimumTops ? Median(tops) : Median(around);
}

// The frequency where the magnitude crosses `level` walking from the peak by `step` (±1),
// interpolated between the two bins; the last bin when it never does.
double Crossing(const SpectrumPoints& s, std::size_t peak, int step, double level) {
    std::size_t i = peak;
    while (true) {
        const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(i) + step;
        if (next < 0 || next >= static_cast<std::ptrdiff_t>(s.amplitude.size())) {
            return s.frequency[i];
        }
        const auto n = static_cast<std::size_t>(next);
        if (s.amplitude[n] < level) {
            const double t = (s.amplitude[i] - level) / (s.amplitude[i] - s.amplitude[n]);
            return s.frequency[i] + t * (s.frequency[n] - s.frequency[i]);
        }
        i = n;
    }
}

}  // namespace

std::optional<NotchProposal> ProposeNotch(const SpectrumPoints& spectrum, double lowestFrequency) {
    std::optional<std::size_t> best;
    double bestMedian = 0;
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
        if (spectrum.frequency[i] <= kLowestMultiple * lowestFrequency) continue;
        if (best && spectrum.amplitude[i] <= spectrum.amplitude[*best]) continue;
        const double median = NeighbourhoodLevel(spectrum, i);
        if (spectrum.amplitude[i] >= kMinimumRatio * median && median > 0) {
            best = i;
            bestMedian = median;
        }
    }
    if (!best) return std::nullopt;
    const double peak = spectrum.amplitude[*best];
    const double level = kHalfPower * peak;
    NotchProposal notch;
    notch.frequency = spectrum.frequency[*best];
    notch.bandwidth = Crossing(spectrum, *best, 1, level) - Crossing(spectrum, *best, -1, level);
    notch.gain = bestMedian / peak;
    return notch;
}

QString NotchProposalLine(const NotchProposal& notch) {
    return QStringLiteral(
               "Resonance in the following error: proposed notch frequency %1 Hz, "
               "bandwidth %2 Hz, gain %3")
        .arg(notch.frequency, 0, 'g', 6)
        .arg(notch.bandwidth, 0, 'g', 4)
        .arg(notch.gain, 0, 'g', 3);
}

}  // namespace quorvel::servotest
