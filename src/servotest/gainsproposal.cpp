/*
 * Finds corrector gains for a wanted bandwidth by trying many designs on the measured plant. For
 * each trial crossover, PlantAt reads the plant, Design solves the gains and Predict computes the
 * loop they would give over the measured bins. The predicted figures, not the design values,
 * decide which candidates are kept. Candidates are gathered per design margin first and the winner
 * is picked afterwards, so a refusal can still tell how near the search came.
 */
#include "servotest/gainsproposal.h"

#include <array>
#include <cmath>

namespace quorvel::servotest {

namespace {

constexpr int kGridPoints = 400;
constexpr double kIntegralShare = 0.1;                // integral corner / crossover
constexpr double kFirstMargin = 45, kMarginStep = 5;  // degrees, of the design
constexpr int kMargins = 7;                           // 45° … 75°

// The plant at `f`, read between the neighbouring measured bins around it; nullopt in a gap.
std::optional<LoopComplex> PlantAt(const LoopResponse& loop, double f) {
    std::optional<std::size_t> below;
    for (std::size_t i = 0; i < loop.frequency.size(); ++i) {
        if (!loop.measured[i]) continue;
        if (loop.frequency[i] <= f) {
            below = i;
            continue;
        }
        // Either `f` lies below the first measured bin or the neighbours are too far apart to read
        // between.
        if (!below || i - *below > kLargestGap) return std::nullopt;
        const LoopComplex a = loop.plant[*below], b = loop.plant[i];
        // Magnitude and frequency are both interpolated as logarithms: 20 Hz between bins at 10
        // and 40 Hz gives t = 0.5, and magnitudes 4 and 1 then give 2.
        const double t = std::log(f / loop.frequency[*below]) /
                         std::log(loop.frequency[i] / loop.frequency[*below]);
        const double magnitude =
            std::exp((1 - t) * std::log(std::abs(a)) + t * std::log(std::abs(b)));
        // The phase step comes from the ratio b / a, so it takes the short way round: from 170° to
        // −170° it is +20°, not −340°.
        return std::polar(magnitude, std::arg(a) + t * std::arg(b / a));
    }
    // The last measured bin has no neighbour above it, so only an exact hit can be read there.
    if (below && loop.frequency[*below] == f) return loop.plant[*below];
    return std::nullopt;
}

struct Candidate {
    CorrectorModel corrector;
    LoopFigures figures;
    double crossover = 0;
    double margin = 0;
};

// The figures of the measured plant under `corrector`.
LoopFigures Predict(const LoopResponse& loop, const CorrectorModel& corrector) {
    std::vector<LoopComplex> t(loop.frequency.size()), s(t.size()), l(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Unmeasured bins stay zero in all three curves; FiguresOf gets the same flags and skips
        // them.
        if (!loop.measured[i]) continue;
        const double f = loop.frequency[i];
        const LoopComplex c = corrector.Feedback(f);
        l[i] = loop.plant[i] * c;
        t[i] = loop.plant[i] * (c + corrector.FeedForward(f)) / (1.0 + l[i]);
        s[i] = 1.0 - t[i];
    }
    return FiguresOf(loop.frequency, loop.measured, t, s, l);
}

// KP, KI, KD putting L(fc) at 1 and −180° + margin (the PI type: |L(fc)| = 1 only).
std::optional<CorrectorModel> Design(const CorrectorModel& present, LoopComplex plant, double fc,
                                     double margin) {
    const double w = 2 * M_PI * fc;
    CorrectorModel c = present;
    if (present.HasDerivative()) {
        // The value C(fc) must have. With KI = 0.1 · KP · w, C = KP + j(KD · w − 0.1 · KP), so the
        // real part is KP and the imaginary part gives KD. A plant of 0.5 at −150° with a 60°
        // margin wants 2 at 30°, or 1.732 + 1j: KP = 1.732 and KD = 1.173 / w.
        const LoopComplex wanted = std::polar(1.0, (margin - 180) * M_PI / 180) / plant;
        c.kp = wanted.real();
        c.kd = (wanted.imag() + c.kp * kIntegralShare) / w;
        // Written as a negation so that a KP that is not a number is refused too.
        if (!(c.kp > 0) || c.kd < 0) return std::nullopt;
    } else {
        // With no KD the phase cannot be chosen, only the magnitude: |C| is KP · |1 − 0.1j|, about
        // 1.005 · KP, so a plant of magnitude 2 gives KP ≈ 0.498.
        c.kp = 1 / (std::abs(plant) * std::abs(LoopComplex(1, -kIntegralShare)));
        c.kd = 0;
    }
    c.ki = c.kp * kIntegralShare * w;
    return c;
}

// A figure that was not measured fails the test. Whatever passes has all three values, which Miss,
// Overshoot and ProposalLine read without checking.
bool Admissible(const LoopFigures& f) {
    return f.phaseMargin.value && *f.phaseMargin.value >= kLeastPhaseMargin &&
           f.peakSensitivity.value && *f.peakSensitivity.value <= kLargestMs && f.bandwidth.value;
}

// Of two candidates reaching the target, `a` is worse than `b` when its Ms is larger (or not
// measured).
bool Worse(const LoopFigures& a, const LoopFigures& b) {
    if (!b.peakSensitivity.value) return false;
    return !a.peakSensitivity.value || *a.peakSensitivity.value > *b.peakSensitivity.value;
}

double Miss(const LoopFigures& f, double target) {
    return std::abs(*f.bandwidth.value - target);
}

double Overshoot(double phaseMargin) {
    // The cap keeps the root above zero for margins of 100° and more. A margin of 60° gives ζ =
    // 0.6 and an overshoot of about 9.5 %.
    const double zeta = std::min(phaseMargin / 100, 0.99);
    return 100 * std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta));
}

}  // namespace

ProposalResult ProposeGains(const LoopResponse& measured, const RunSettings& settings,
                            double target) {
    QString reason;
    // Design copies this model, so the type, feed-forward and notches of the run carry over to
    // each candidate.
    const std::optional<CorrectorModel> present = CorrectorOf(settings, &reason);
    if (!present) return {std::nullopt, QStringLiteral("no proposal: %1").arg(reason)};
    const auto [low, high] = measured.Band();
    if (high == 0 || !measured.HasOpenLoop()) {
        return {std::nullopt, QStringLiteral("no proposal: the run measured no band")};
    }
    // The negated comparisons also refuse a target that is not a number.
    if (!(target > low) || !(target < high)) {
        return {std::nullopt,
                QStringLiteral("no proposal: %1 Hz lies outside the measured band %2 … %3 Hz")
                    .arg(target, 0, 'g', 3)
                    .arg(low, 0, 'g', 3)
                    .arg(high, 0, 'g', 3)};
    }
    // Per design margin, the admissible candidate whose bandwidth is nearest the target.
    std::array<std::optional<Candidate>, kMargins> nearest;
    std::optional<Candidate> closest;  // reaching the target, whatever its margins
    // For a target of 20 Hz, 19 to 21 Hz counts as reached.
    const auto reaches = [target](const LoopFigures& f) {
        return f.bandwidth.value &&
               std::abs(*f.bandwidth.value - target) <= kBandwidthTolerance * target;
    };
    for (int g = 0; g <= kGridPoints; ++g) {
        // Steps of equal ratio: over a band of 1 to 100 Hz, g = 200 is 10 Hz.
        const double fc = low * std::pow(high / low, static_cast<double>(g) / kGridPoints);
        const std::optional<LoopComplex> plant = PlantAt(measured, fc);
        if (!plant) continue;
        for (int k = 0; k < kMargins; ++k) {
            const double margin = kFirstMargin + k * kMarginStep;
            const std::optional<CorrectorModel> c = Design(*present, *plant, fc, margin);
            if (!c) continue;
            const LoopFigures figures = Predict(measured, *c);
            // Taken before the admissibility test on purpose: it serves the refusal text, which
            // names the margins that stood in the way.
            if (reaches(figures) && (!closest || Worse(closest->figures, figures))) {
                closest = Candidate{*c, figures, fc, margin};
            }
            if (!Admissible(figures)) continue;
            std::optional<Candidate>& slot = nearest[static_cast<std::size_t>(k)];
            if (!slot || Miss(figures, target) < Miss(slot->figures, target)) {
                slot = Candidate{*c, figures, fc, margin};
            }
            // Without a derivative Design ignores `margin`, so further turns would repeat the same
            // gains.
            if (!present->HasDerivative()) break;  // the margin is the plant's
        }
    }
    // The largest design margin that reaches the target wins.
    std::optional<Candidate> best, chosen;
    // Runs from 75° down to 45°, so the first slot that reaches the target has the largest margin.
    // `best` ignores the tolerance and is used only when nothing was chosen.
    for (auto slot = nearest.rbegin(); slot != nearest.rend(); ++slot) {
        if (!*slot) continue;
        if (!best || Miss((*slot)->figures, target) < Miss(best->figures, target)) best = *slot;
        if (!chosen && reaches((*slot)->figures)) chosen = *slot;
    }
    if (!chosen) {
        QString text = QStringLiteral(
                           "no proposal: no gains of %1 reach %2 Hz with a phase margin of at "
                           "least %3° and Ms at most %4 on the measured plant")
                           .arg(settings.correctorType)
                           .arg(target, 0, 'g', 3)
                           .arg(kLeastPhaseMargin)
                           .arg(kLargestMs);
        // Here each candidate that reached the target was inadmissible: an admissible one would
        // have left its slot at least as near the target and so been chosen.
        if (closest) {
            const LoopFigures& f = closest->figures;
            text += QStringLiteral(": the best that reaches it has a phase margin of %1, Ms %2")
                        .arg(FigureText(f.phaseMargin, "°", f))
                        .arg(FigureText(f.peakSensitivity, "", f));
        } else if (best) {
            text += QStringLiteral(" (the nearest admissible: %1 Hz)")
                        .arg(*best->figures.bandwidth.value, 0, 'g', 3);
        }
        return {std::nullopt, text};
    }
    GainsProposal proposal;
    proposal.kp = chosen->corrector.kp;
    proposal.ki = chosen->corrector.ki;
    proposal.kd = chosen->corrector.kd;
    proposal.settings = settings;
    proposal.settings.correctorValues = WithGains(settings, proposal.kp, proposal.ki, proposal.kd);
    proposal.predicted = chosen->figures;
    proposal.overshoot = Overshoot(*chosen->figures.phaseMargin.value);
    proposal.crossover = chosen->crossover;
    return {proposal, QString()};
}

QString ProposalLine(double target, const ProposalResult& result) {
    if (!result.proposal) return result.refusal;
    const GainsProposal& p = *result.proposal;
    return QStringLiteral(
               "Proposed gains for %1 Hz: %2, predicted bandwidth %3 Hz, phase margin %4°, "
               "Ms %5, overshoot %6 %")
        .arg(target, 0, 'g', 3)
        .arg(ShortGains(p.settings))
        .arg(*p.predicted.bandwidth.value, 0, 'g', 3)
        .arg(*p.predicted.phaseMargin.value, 0, 'f', 1)
        .arg(*p.predicted.peakSensitivity.value, 0, 'f', 2)
        .arg(p.overshoot, 0, 'f', 1);
}

}  // namespace quorvel::servotest
