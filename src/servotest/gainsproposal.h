// Gains of the axis' corrector type proposed for a closed-loop bandwidth, from the plant a run
// measured.
//
// The design rule: the corrector keeps its type and feed-forward; its integral corner sits at a
// tenth of the crossover (KI = KP · 2π fc / 10). For a crossover fc and a phase margin φ the
// PID types take KP and KD so that L(fc) = P(fc) C(fc) = 1 at −180° + φ (KD ≥ 0), the PI type
// only |L(fc)| = 1. Crossovers on a fine log grid over the measured band (the plant read
// between neighbouring measured bins in log frequency), φ from 45° to 75° in steps of 5°; each
// candidate's loop is predicted over the measured bins (T = P (C + F) / (1 + P C), S = 1 − T)
// and kept when its phase margin is at least 45° and Ms at most 1.5, both measured. Per design
// φ the kept one whose predicted bandwidth is nearest the target; of those within 5 % of it the
// one of the largest φ wins; with none the proposal is refused with a reason, as it is for a
// target outside the measured band or a run without
// corrector values. The step overshoot is that of the second-order loop of the same phase
// margin (ζ = φ / 100).
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "servotest/loopanalysis.h"
#include "servotest/notebook.h"

namespace quorvel::servotest {

constexpr double kLeastPhaseMargin = 45;  // degrees
constexpr double kLargestMs = 1.5;
constexpr double kBandwidthTolerance = 0.05;  // of the target

struct GainsProposal {
    RunSettings settings;  // the run's, with the proposed KP, KI, KD
    double kp = 0, ki = 0, kd = 0;
    LoopFigures predicted;  // over the run's measured band
    double overshoot = 0;   // %, predicted
    double crossover = 0;   // Hz
};

struct ProposalResult {
    std::optional<GainsProposal> proposal;
    QString refusal;  // why there is none
};

// `target` Hz; the run's own settings give the type, the present values and the feed-forward.
ProposalResult ProposeGains(const LoopResponse& measured, const RunSettings& settings,
                            double target);

// The log's line: "Proposed gains for 20 Hz: KP=… KI=… KD=…, predicted bandwidth …".
QString ProposalLine(double target, const ProposalResult& result);

}  // namespace quorvel::servotest
