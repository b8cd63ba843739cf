// A notch filter proposed from a following-error spectrum: a bin standing at least 6 dB (twice)
// above the median of the bins within ±20 % of its frequency (8 bins at least), above 5 × the
// test's lowest resolvable frequency; of those, the bin of the largest error is the notch's
// frequency, its −3 dB width the bandwidth, and the gain the ratio that brings it down to that
// median.
// Given the setpoint's speed spectrum (a setpoint that moves), the rule looks at the error
// relative to the setpoint (|E| / |X|, X as the speed's differences give it) over the bins where
// the setpoint moves at least a tenth of its strongest nearby, the bin among them: a step's own
// lobes are the setpoint's and cancel there, a resonance stands out. Its width is read there,
// within the ±20 %.
// Without it the rule looks at the error alone; when 3 or more of the neighbours are local
// maxima, the level is the median of those and the width is read from top to top, as a step's
// lobed spectrum has nulls between its lobes.
#pragma once

#include <QString>
#include <optional>

#include "servotest/spectrum.h"

namespace quorvel::servotest {

struct NotchProposal {
    double frequency = 0;  // Hz
    double bandwidth = 0;  // Hz, between the −3 dB points
    double gain = 0;       // neighbourhood median / peak, kDeepestNotchGain … 0.5
};

// A notch is an attenuation at its centre: 1 leaves the loop as it is. The proposal goes no
// deeper than −40 dB, which already takes out any peak the rule finds.
inline constexpr double kDeepestNotchGain = 0.01;

// The setpoint's speed spectrum over the same bins as the error's, and the sampling period.
struct Excitation {
    const SpectrumPoints* setpointSpeed = nullptr;
    double period = 0;  // s
};

// `lowestFrequency` (Hz) is 1 / (measure count × period).
std::optional<NotchProposal> ProposeNotch(const SpectrumPoints& spectrum, double lowestFrequency,
                                          const Excitation& excitation = {});

// The error log's line.
QString NotchProposalLine(const NotchProposal& notch);

}  // namespace quorvel::servotest
