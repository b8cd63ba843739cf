// The figures of a measured loop, each with where it was found, and the band they were measured
// over; a figure outside the band is not measured.
#pragma once

#include <optional>

namespace quorvel::servotest {

struct LoopFigure {
    std::optional<double> value;      // nullopt: not measured
    std::optional<double> frequency;  // Hz, where it was found

    bool operator==(const LoopFigure&) const = default;
};

struct LoopFigures {
    double bandLow = 0, bandHigh = 0;  // Hz, the measured band; 0, 0 when none
    LoopFigure bandwidth;              // Hz, of the closed loop at −3 dB
    LoopFigure peakSensitivity;        // Ms, ratio
    LoopFigure phaseMargin;            // degrees
    LoopFigure gainMargin;             // dB

    bool operator==(const LoopFigures&) const = default;
};

}  // namespace quorvel::servotest
