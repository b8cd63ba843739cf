#include "servotest/notchproposal.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

bool LocalMaximum(const std::vector<double>& values, std::size_t i) {
    return i > 0 && i + 1 < values.size() && values[i] > values[i - 1] && values[i] > values[i + 1];
}

double Median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A bin that stands out of its neighbourhood, in the profile the rule looks at: the error, or
// the error relative to the setpoint.
struct Peak {
    std::size_t bin = 0;
    double level = 0;                           // the neighbourhood's, which the peak stands above
    std::function<bool(std::size_t)> widthBin;  // whether the width is read on a bin
};

// The frequency where `profile` crosses `level` walking from the peak by `direction` (±1) over
// the bins `widthBin` takes, interpolated between two of them; the last bin taken when it never
// does, no farther than `reach` Hz from the peak.
double Crossing(const SpectrumPoints& s, const std::vector<double>& profile, const Peak& peak,
                int direction, double level, double reach) {
    std::size_t i = peak.bin;
    for (std::ptrdiff_t next = static_cast<std::ptrdiff_t>(peak.bin) + direction;
         next >= 0 && next < static_cast<std::ptrdiff_t>(profile.size()); next += direction) {
        const auto n = static_cast<std::size_t>(next);
        if (std::abs(s.frequency[n] - s.frequency[peak.bin]) > reach) break;
        if (!peak.widthBin(n)) continue;
        if (profile[n] < level) {
            const double t = (profile[i] - level) / (profile[i] - profile[n]);
            return s.frequency[i] + t * (s.frequency[n] - s.frequency[i]);
        }
        i = n;
    }
    return s.frequency[i];
}

// The first bin the rule may propose: below it the test is too short to tell a resonance.
bool Resolvable(const SpectrumPoints& s, std::size_t i, double lowestFrequency) {
    return s.frequency[i] > kLowestMultiple * lowestFrequency;
}

// The error alone. A step's spectrum is lobes and nulls, whose median is near a null: there,
// the level is the median of the lobes' tops, and the width is read from top to top.
std::optional<Peak> ErrorPeak(const SpectrumPoints& s, double lowestFrequency) {
    const std::vector<double>& a = s.amplitude;
    std::optional<Peak> best;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Resolvable(s, i, lowestFrequency) || (best && a[i] <= a[best->bin])) continue;
        std::vector<double> around;
        std::vector<double> tops;
        for (std::size_t j : Neighbours(s, i)) {
            around.push_back(a[j]);
            if (LocalMaximum(a, j)) tops.push_back(a[j]);
        }
        if (around.size() < kMinimumNeighbours) continue;
        const bool lobed = tops.size() >= kMinimumTops;
        const double level = Median(lobed ? tops : around);
        if (level > 0 && a[i] >= kMinimumRatio * level) {
            best =
                Peak{i, level, [&a, lobed](std::size_t n) { return !lobed || LocalMaximum(a, n); }};
        }
    }
    return best;
}

// |E| / |X| at each bin, X the setpoint position's spectrum as its backward differences give
// it: |V| = 2 sin(π f T) / T · |X|; constant factors drop out of the comparison. 0 where the
// setpoint does not move.
std::vector<double> RelativeToSetpoint(const SpectrumPoints& s, const Excitation& x) {
    std::vector<double> relative(s.amplitude.size());
    for (std::size_t i = 0; i < relative.size(); ++i) {
        const double speed = x.setpointSpeed->amplitude[i];
        if (speed > 0) {
            relative[i] = s.amplitude[i] * std::sin(M_PI * s.frequency[i] * x.period) / speed;
        }
    }
    return relative;
}

// The bins of a neighbourhood where the setpoint moves: those at least a tenth of its
// strongest there, the peak included.
std::function<bool(std::size_t)> ExcitedAround(const std::vector<double>& speed, std::size_t peak,
                                               const std::vector<std::size_t>& neighbours) {
    double strongest = speed[peak];
    for (std::size_t j : neighbours) strongest = std::max(strongest, speed[j]);
    return [&speed, strongest](std::size_t j) {
        return speed[j] > 0 && speed[j] >= kExcited * strongest;
    };
}

// The error relative to the setpoint: a step's own lobes are the setpoint's and cancel there, a
// resonance stands out. The error itself must stand out of its neighbours too: where both are
// little more than noise, their ratio alone would.
std::optional<Peak> RelativePeak(const SpectrumPoints& s, const std::vector<double>& relative,
                                 const Excitation& x, double lowestFrequency) {
    const std::vector<double>& a = s.amplitude;
    std::optional<Peak> best;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Resolvable(s, i, lowestFrequency) || (best && a[i] <= a[best->bin])) continue;
        const std::vector<std::size_t> neighbours = Neighbours(s, i);
        auto excited = ExcitedAround(x.setpointSpeed->amplitude, i, neighbours);
        if (!excited(i)) continue;
        std::vector<double> errors;
        std::vector<double> around;
        for (std::size_t j : neighbours) {
            errors.push_back(a[j]);
            if (excited(j)) around.push_back(relative[j]);
        }
        if (around.size() < kMinimumNeighbours) continue;
        const double level = Median(around);
        if (level > 0 && relative[i] >= kMinimumRatio * level &&
            a[i] >= kMinimumRatio * Median(errors)) {
            best = Peak{i, level, std::move(excited)};
        }
    }
    return best;
}

bool Usable(const SpectrumPoints& s, const Excitation& x) {
    if (x.setpointSpeed == nullptr || x.setpointSpeed->amplitude.size() != s.amplitude.size() ||
        x.period <= 0) {
        return false;
    }
    // A setpoint at rest: the error alone tells.
    return std::any_of(x.setpointSpeed->amplitude.begin(), x.setpointSpeed->amplitude.end(),
                       [](double v) { return v > 0; });
}

// The notch of a peak of `profile`: its frequency, its −3 dB width within its neighbourhood, the
// gain that brings it down to the neighbourhood's level, within what the filters take.
NotchProposal NotchOf(const SpectrumPoints& s, const std::vector<double>& profile, const Peak& peak,
                      double reach) {
    const double level = kHalfPower * profile[peak.bin];
    NotchProposal notch;
    notch.frequency = s.frequency[peak.bin];
    notch.bandwidth =
        Crossing(s, profile, peak, 1, level, reach) - Crossing(s, profile, peak, -1, level, reach);
    notch.gain = std::clamp(peak.level / profile[peak.bin], kDeepestNotchGain, 1.0);
    return notch;
}

}  // namespace

std::optional<NotchProposal> ProposeNotch(const SpectrumPoints& spectrum, double lowestFrequency,
                                          const Excitation& excitation) {
    if (Usable(spectrum, excitation)) {
        const std::vector<double> relative = RelativeToSetpoint(spectrum, excitation);
        const std::optional<Peak> peak =
            RelativePeak(spectrum, relative, excitation, lowestFrequency);
        if (!peak) return std::nullopt;
        return NotchOf(spectrum, relative, *peak, kNeighbourhood * spectrum.frequency[peak->bin]);
    }
    const std::optional<Peak> peak = ErrorPeak(spectrum, lowestFrequency);
    if (!peak) return std::nullopt;
    return NotchOf(spectrum, spectrum.amplitude, *peak, INFINITY);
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
