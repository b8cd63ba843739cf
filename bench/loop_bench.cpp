// The loop analysis of a 4000-point run (its frequency response, figures and a gains proposal)
// beside the three spectra of the same run, with the ratio.
#include <cstdio>

#include "bench/stepseries.h"
#include "servotest/gainsproposal.h"
#include "servotest/loopanalysis.h"
#include "servotest/spectrum.h"

namespace {

using namespace quorvel::servotest;
using quorvel::bench::Best;

constexpr int kPoints = 4000;
constexpr int kRuns = 200;
// At 0.0005 s a sample, the 4000 points cover 2 s of motion.
constexpr double kPeriod = quorvel::bench::kStepPeriod;

RunSettings DefaultSettings() {
    RunSettings settings;
    settings.correctorType = "PositionerCorrectorPIDFFVelocity";
    settings.closedLoopStatus = 1;
    settings.correctorValues = {1.5, 0.2, 0.01, 0.8, 1, 5000, 0, 0, 0, 0, 1};
    settings.notch = {0, 0, 0, 0, 0, 0};
    return settings;
}

}  // namespace

int main() {
    const TestSeries series = quorvel::bench::StepSeries(kPoints);
    const RunSettings settings = DefaultSettings();
    SpectrumTransform transform;
    MeasureLoop(transform, series, kPeriod, settings);  // the plans made once
    // Called once outside the timing, like the line above, so that no timed call on this transform
    // is its first.
    ComputeSpectrum(transform, series.theoretical.y, 0, kPoints, kPeriod);
    const double spectra = Best(kRuns, [&] {
        ComputeSpectrum(transform, series.theoretical.y, 0, kPoints, kPeriod);
        ComputeSpectrum(transform, series.measured.y, 0, kPoints, kPeriod);
        ComputeSpectrum(transform, series.error.y, 0, kPoints, kPeriod);
    });
    // Declared outside the lambda because the last timed run leaves its figures here for the
    // target and the printout below.
    LoopFigures figures;
    const double loop = Best(
        kRuns, [&] { figures = FiguresOf(MeasureLoop(transform, series, kPeriod, settings)); });
    // The timed runs kept only the figures, but the proposal needs the response itself, so it is
    // measured once more, untimed.
    const LoopResponse response = MeasureLoop(transform, series, kPeriod, settings);
    // Without a measured bandwidth the target is the middle of the measured band: 10 to 200 Hz
    // would give 105 Hz.
    const double target =
        figures.bandwidth.value.value_or(0.5 * (figures.bandLow + figures.bandHigh));
    // Only 200 / 10 = 20 runs here; the proposal itself is dropped, since its time is what counts.
    const double proposal = Best(kRuns / 10, [&] { ProposeGains(response, settings, target); });
    std::printf("points: %d, measured band %.3g … %.3g Hz\n", kPoints, figures.bandLow,
                figures.bandHigh);
    std::printf("three spectra:               %8.1f µs\n", spectra * 1e6);
    std::printf("loop analysis and figures:   %8.1f µs%s\n", loop * 1e6,
                loop < 1e-3 ? "" : "  (over 1 ms)");
    // The divisor is the time of all three spectra together, not of one.
    std::printf("ratio loop/spectra: %.2f\n", loop / spectra);
    std::printf("gains proposal:              %8.1f µs\n", proposal * 1e6);
    return 0;
}
