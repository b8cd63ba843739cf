// What the servo-test benchmarks share: the fastest of repeated runs, and a synthetic step test.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "servotest/testseries.h"

namespace quorvel::bench {

inline constexpr double kStepPeriod = 0.0005;  // s between two samples

// Seconds of the fastest of `runs` calls.
inline double Best(int runs, const std::function<void()>& body) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A step answer of `points` samples: a setpoint ramp, a measured position that lags and rings
// with the amplitude `ringing`, and their difference.
inline servotest::TestSeries StepSeries(int points, double ringing = 0.01) {
    servotest::TestSeries series;
    for (int i = 0; i < points; ++i) {
        const double t = i * kStepPeriod;
        const double setpoint = std::min(t * 2, 1.0);
        const double current = setpoint - ringing * std::exp(-t * 5) * std::sin(60 * t);
        series.Add(t, setpoint, current, setpoint - current, kStepPeriod);
    }
    return series;
}

}  // namespace quorvel::bench
