// The emulator's servo loop as docs/emulator.md states its equations: the exact frequency
// response of a positioner's loop at the servo rate, computed from its parameters alone, the
// truth the measured loop is checked against.
#pragma once

#include <complex>
#include <string>

#include "emulator/parameters.h"

namespace quorvel::test {

struct ExactLoopPoint {
    std::complex<double> plant;        // P: corrector output (units of KP × error) to position
    std::complex<double> corrector;    // C, notch filters included
    std::complex<double> openLoop;     // L = P C
    std::complex<double> closedLoop;   // T = Y / R
    std::complex<double> sensitivity;  // S = E / R of the recorded error
};

struct ExactLoop {
    std::string correctorType;
    emulator::CorrectorParameters corrector;
    emulator::NotchFilters notch;
    emulator::Resonance resonance;

    // The loop at `frequency` Hz.
    ExactLoopPoint At(double frequency) const;
};

}  // namespace quorvel::test
