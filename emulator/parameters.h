// Per-positioner parameter sets that the controller stores and the operations read and write.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quorvel::emulator {

struct SGammaParameters {
    double velocity = 20;            // units/s
    double acceleration = 80;        // units/s²
    double minimumJerkTime = 0.005;  // s
    double maximumJerkTime = 0.05;   // s
};

struct MotionDoneParameters {
    double positionWindow = 0.001;  // units
    double velocityWindow = 0.01;   // units/s
    double checkingTime = 0.1;      // s
    double meanPeriod = 0.001;      // s
    double timeOut = 1;             // s
};

// Every field any corrector type has; each type reads and writes its own subset.
struct CorrectorParameters {
    int closedLoopStatus = 1;  // 1 closed, 0 open
    double kp = 1.5;
    double ki = 0.2;
    double kd = 0.01;
    double ks = 0.8;
    double integrationTime = 1;                     // s
    double derivativeFilterCutOffFrequency = 5000;  // Hz
    double gkp = 0;
    double gki = 0;
    double gkd = 0;
    double kform = 0;
    double feedForwardGainVelocity = 1;
    double feedForwardGainAcceleration = 0;
    double friction = 0;
};

struct CorrectorField {
    const char* key;  // the system.ini key of the value
    double CorrectorParameters::*member;
};

// A corrector type and its values in driver order (after the closed-loop status).
struct CorrectorFamily {
    const char* type;
    std::size_t count;
    std::array<CorrectorField, 13> fields;
};

// The four corrector types.
std::span<const CorrectorFamily> CorrectorFamilies();
// Every double field of CorrectorParameters with its key, for reading system.ini.
const CorrectorFamily& AllCorrectorFields();

// The values the servo loop runs with under `type`: those of its family, the others 0; a type
// that is none of the four keeps every value.
CorrectorParameters ValuesInUse(std::string_view type, const CorrectorParameters& values);

constexpr const char* kDefaultCorrectorType = "PositionerCorrectorPIDFFVelocity";

struct NotchFilters {
    double frequency1 = 0;  // Hz
    double bandwidth1 = 0;  // Hz
    double gain1 = 0;
    double frequency2 = 0;  // Hz
    double bandwidth2 = 0;  // Hz
    double gain2 = 0;
};

// A lightly damped second mode of the mechanics (a flexible coupling, a long carriage) that the
// corrector's force excites and the encoder sees; off at frequency 0.
struct Resonance {
    double frequency = 0;  // Hz
    double damping = 0;    // ratio to critical
};

}  // namespace quorvel::emulator
