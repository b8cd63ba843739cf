#include "servotest/notchproposal.h"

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
// Bins where the setpoint moves less than this share of its strongest nearby bin say little of
// the error relative to it: the setpoint's nulls.
constexpr double kExcited = 0.1;

// The bins other than the peak within ±20 % of its frequency.
std::vector<std::size_t> Neighbours(const SpectrumPoints& s, std::size_t peak) {
    const double f = s.frequency[peak];
    std::vector<std::size_t> bins;
    for (std::size_t i = 0; i < s.frequency.size(); ++i) {
        if (i != peak && std::abs(s.frequency[i] - f) <= kNeighbourhood * f) bins.push_back(i);
    }
    return bins;
}

bool LocalMaximum(const SpectrumPoints& s, std::size_t i) {
    return i > 0 && i + 1 < s.amplitude.size() && s.amplitude[i] > s.amplitude[i - 1] &&
           s.amplitude[i] > s.amplitude[i + 1];
}

double Median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Neighbourhood {
    double level = 0;    // what the peak must stand above
    bool lobed = false;  // a step's lobes and nulls, whose tops make the level
};

// The level of the bins around the peak. A step's spectrum is lobes and nulls, whose median is
// near a null: there, the level is the median of the lobes' tops.
Neighbourhood Around(const SpectrumPoints& s, std::size_t peak,
                     const std::vector<std::size_t>& neighbours) {
    std::vector<double> around;
    std::vector<double> tops;
    for (std::size_t i : neighbours) {
        around.push_back(s.amplitude[i]);
        if (LocalMaximum(s, i)) tops.push_back(s.amplitude[i]);
    }
    if (around.size() < kMinimumNeighbours) return {s.amplitude[peak], false};
    if (tops.size() >= kMinimumTops) return {Median(tops), true};
    return {Median(around), false};
}

// The frequency where the magnitude crosses `level` walking from the peak by `step` (±1),
// interpolated between the two bins; the last bin when it never does. Among lobes the walk
// steps from top to top: the nulls between them, closer than the resonance's width, are the
// step's, not the resonance's edge.
double Crossing(const SpectrumPoints& s, std::size_t peak, int step, double level, bool lobed) {
    std::size_t i = peak;
    for (std::ptrdiff_t next = static_cast<std::ptrdiff_t>(peak) + step;
         next >= 0 && next < static_cast<std::ptrdiff_t>(s.amplitude.size()); next += step) {
        const auto n = static_cast<std::size_t>(next);
        if (lobed && !LocalMaximum(s, n)) continue;
        if (s.amplitude[n] < level) {
            const double t = (s.amplitude[i] - level) / (s.amplitude[i] - s.amplitude[n]);
            return s.frequency[i] + t * (s.frequency[n] - s.frequency[i]);
        }
        i = n;
    }
    return s.frequency[i];
}

// |E| / |X| at a bin, X the setpoint position's spectrum as its backward differences give it:
// |V| = 2 sin(π f T) / T · |X|; constant factors drop out of the comparison.
double RelativeToSetpoint(const SpectrumPoints& s, const Excitation& x, std::size_t i) {
    return s.amplitude[i] * std::sin(M_PI * s.frequency[i] * x.period) /
           x.setpointSpeed->amplitude[i];
}

// A step's own lobes are the setpoint's and cancel in the error relative to it; a resonance
// stands out there too.
bool StandsOutOfTheSetpoint(const SpectrumPoints& s, const Excitation& x, std::size_t peak,
                            const std::vector<std::size_t>& neighbours) {
    if (x.setpointSpeed == nullptr || x.setpointSpeed->amplitude.size() != s.amplitude.size() ||
        x.period <= 0) {
        return true;
    }
    const std::vector<double>& speed = x.setpointSpeed->amplitude;
    double strongest = speed[peak];
    for (std::size_t i : neighbours) strongest = std::max(strongest, speed[i]);
    if (strongest <= 0) return true;  // a setpoint at rest: the error alone tells
    const auto excited = [&](std::size_t i) {
        return speed[i] > 0 && speed[i] >= kExcited * strongest;
    };
    if (!excited(peak)) return false;
    std::vector<double> around;
    for (std::size_t i : neighbours) {
        if (excited(i)) around.push_back(RelativeToSetpoint(s, x, i));
    }
    return around.size() >= kMinimumNeighbours &&
           RelativeToSetpoint(s, x, peak) >= kMinimumRatio * Median(around);
}

}  // namespace

std::optional<NotchProposal> ProposeNotch(const SpectrumPoints& spectrum, double lowestFrequency,
                                          const Excitation& excitation) {
    std::optional<std::size_t> best;
    Neighbourhood bestAround;
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
        if (spectrum.frequency[i] <= kLowestMultiple * lowestFrequency) continue;
        if (best && spectrum.amplitude[i] <= spectrum.amplitude[*best]) continue;
        const std::vector<std::size_t> neighbours = Neighbours(spectrum, i);
        const Neighbourhood around = Around(spectrum, i, neighbours);
        if (spectrum.amplitude[i] >= kMinimumRatio * around.level && around.level > 0 &&
            StandsOutOfTheSetpoint(spectrum, excitation, i, neighbours)) {
            best = i;
            bestAround = around;
        }
    }
    if (!best) return std::nullopt;
    const double peak = spectrum.amplitude[*best];
    const double level = kHalfPower * peak;
    NotchProposal notch;
    notch.frequency = spectrum.frequency[*best];
    notch.bandwidth = Crossing(spectrum, *best, 1, level, bestAround.lobed) -
                      Crossing(spectrum, *best, -1, level, bestAround.lobed);
    notch.gain = bestAround.level / peak;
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
