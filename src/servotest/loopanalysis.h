// The servo loop measured from a step test, without widgets.
//
// From the setpoint r, position y and following error e of a run at period Ts (N points), the
// bins m/(N Ts), 1 ≤ m < N/2, of the differences Δr, Δy, Δe: a step's differences start and end
// at rest, so their transforms are the responses' own, and the closed loop is T = ΔY/ΔR, the
// sensitivity S = ΔE/ΔR. With the corrector read before the run, at the controller's servo rate
// (10 kHz): C = N₁N₂ (KP + KI h/(1 − z⁻¹) + KD (1 − z⁻¹)/h) and the feed-forward
// F = N₁N₂ (FFv · 0.02 s · jω + FFa · 0.0004 s² · (jω)²), in units of KP × error, each corrector
// type with only the values it has, N₁ and N₂ the notch filters. A cycle acts on the setpoint of
// its end, one cycle (z) ahead of the recorded error: Y = P (C (z R − Y) + z F R), so the plant
// is P = T / (C (z − T) + z F) and the open loop L = P C.
//
// Measured bins: where the setpoint carries energy, |ΔR| at least 10 % (−20 dB) of its largest
// bin, and at most an eighth of the sampling rate, where a step's aliases lie 30 dB or more
// below it. Other bins are not measured and carry no data.
//
// Figures, each over the band of measured bins: the −3 dB bandwidth (|T| first falling through
// 1/√2), Ms (the peak of |S| above the band's first bin, when the band reaches three times the
// gain crossover, beyond which the loop has no say, or else |S| has fallen 0.5 dB from it at
// the band's top), the
// phase
// margin at the gain crossover (|L| first falling through 1), the gain margin at the phase
// crossover of L (−180°) with the least margin. A crossing counts between neighbouring measured
// bins at most 4 bins apart, interpolated in log frequency; one outside the band, in a gap or
// beyond its end is "not measured".
#pragma once

#include <QString>
#include <complex>
#include <optional>
#include <vector>

#include "servotest/loopfigures.h"
#include "servotest/notebook.h"
#include "servotest/spectrum.h"
#include "servotest/testseries.h"

namespace quorvel::servotest {

using LoopComplex = std::complex<double>;

constexpr double kServoRate = 10000;          // Hz, the controller's corrector
constexpr double kExcitationThreshold = 0.1;  // of the largest setpoint bin
constexpr double kAliasFraction = 0.125;      // of the sampling rate
constexpr int kLargestGap = 4;                // bins between neighbours a crossing spans
constexpr double kBeyondCrossover = 3;        // band top / gain crossover that bounds Ms
constexpr double kPeakFall = 0.5;             // dB below Ms at the band's top

// The corrector of a run as the loop sees it; from the values read before the run.
struct CorrectorModel {
    QString type;
    double kp = 0, ki = 0, kd = 0;
    double feedForwardVelocity = 0, feedForwardAcceleration = 0;
    std::vector<double> notch;  // frequency, bandwidth, gain of filter 1, then of 2
    bool closed = true;

    LoopComplex Feedback(double frequency) const;     // C, notches included
    LoopComplex FeedForward(double frequency) const;  // F, notches included
    bool HasDerivative() const;                       // the type has a KD
};

// nullopt with the reason when the settings hold no corrector the loop can be built from.
std::optional<CorrectorModel> CorrectorOf(const RunSettings& settings, QString* reason = nullptr);
// The settings' corrector values with KP, KI and (when the type has it) KD replaced.
std::vector<double> WithGains(const RunSettings& settings, double kp, double ki, double kd);

struct LoopResponse {
    std::vector<double> frequency;  // Hz, every bin from 1/(N Ts) up
    std::vector<bool> measured;
    std::vector<LoopComplex> closedLoop;   // T
    std::vector<LoopComplex> sensitivity;  // S
    // Empty without a corrector:
    std::vector<LoopComplex> corrector;  // C
    std::vector<LoopComplex> plant;      // P
    std::vector<LoopComplex> openLoop;   // L
    double period = 0;                   // s, of the run
    QString noCorrector;                 // why P and L are missing

    bool HasOpenLoop() const { return !openLoop.empty(); }
    // The lowest and highest measured frequency; 0, 0 when none.
    std::pair<double, double> Band() const;
};

// The response of a run; empty (no bins) for fewer than 10 points or a period not above 0.
// The window's thread (the transform's plans).
LoopResponse MeasureLoop(SpectrumTransform& transform, const TestSeries& series, double period,
                         const RunSettings& settings);

// The figures of T, S and L (L may be empty) over the measured bins.
LoopFigures FiguresOf(const std::vector<double>& frequency, const std::vector<bool>& measured,
                      const std::vector<LoopComplex>& closedLoop,
                      const std::vector<LoopComplex>& sensitivity,
                      const std::vector<LoopComplex>& openLoop);
LoopFigures FiguresOf(const LoopResponse& response);

// "12.3 Hz", or "not measured (band 0.5 … 125 Hz)".
QString FigureText(const LoopFigure& figure, const char* unit, const LoopFigures& figures);

// The phase in degrees, continuous along each stretch of neighbouring measured bins; NaN at
// bins not measured.
std::vector<double> UnwrappedPhase(const std::vector<LoopComplex>& values,
                                   const std::vector<bool>& measured);
std::vector<double> MagnitudeDb(const std::vector<LoopComplex>& values,
                                const std::vector<bool>& measured);

}  // namespace quorvel::servotest
