// A notch filter proposed from a following-error spectrum: a bin standing at least 6 dB (twice)
// above the median of the bins within ±20 % of its frequency (8 bins at least; when 3 or more of
// them are local maxima, the median of those, as a step's lobed spectrum has nulls between its
// lobes), above 5 × the test's lowest resolvable frequency. The largest such bin is the notch's
// frequency; its −3 dB width the bandwidth (among lobes, that of their tops); the gain the ratio
// that brings it down to that median.
// Given the setpoint's speed spectrum, and where the setpoint moves near the bin, the bin must
// also stand 6 dB above the median of the error relative to the setpoint (|E| / |X|, X as the
// speed's differences give it) over the neighbours where the setpoint moves at least a tenth of
// its strongest there, the bin among them: a step's own lobes are the setpoint's and cancel
// there, a resonance does not.
#pragma once

#include <QString>
#include <optional>

#include "servotest/spectrum.h"

namespace quorvel::servotest {

struct NotchProposal {
    double frequency = 0;  // Hz
    double bandwidth = 0;  // Hz, between the −3 dB points
    double gain = 0;       // neighbourhood median / peak, below 1
};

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
