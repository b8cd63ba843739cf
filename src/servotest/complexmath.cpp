/*
 * Complex arithmetic in plain doubles, and a transform that sums one bin directly instead of
 * computing a whole spectrum.
 */
#include "servotest/complexmath.h"

#include <cmath>
#include <numbers>

namespace quorvel::servotest {

ComplexValue ComplexAdd(ComplexValue z, ComplexValue w) {
    return {z.re + w.re, z.im + w.im};
}

ComplexValue ComplexMul(ComplexValue z, ComplexValue w) {
    return {z.re * w.re - z.im * w.im, w.re * z.im + z.re * w.im};
}

ComplexValue ComplexExp(ComplexValue z) {
    const double scale = std::exp(z.re);
    return {scale * std::cos(z.im), scale * std::sin(z.im)};
}

// The sum is kept in long double; each term goes through the toolkit as published.
ComplexValue DftBin(SpectrumBuffer buffer, int k, int count) {
    if (count <= 0) return {};
    long double re = 0;
    long double im = 0;
    // `k` counts from 1, so k = 1 is the constant term with angle 0; k = 2 with count = 4 turns by
    // −π/2 a sample.
    const long double step = (k - 1) * (-2 * std::numbers::pi_v<long double>) / count;
    // The second bound keeps a larger count inside the buffer.
    for (int i = 0; i < count && i < kSpectrumBufferSize; ++i) {
        const double angle = static_cast<double>(step * i);
        const ComplexValue term = ComplexMul(ComplexExp(Complex(0, angle)), buffer[i]);
        re += term.re;
        im += term.im;
    }
    return {static_cast<double>(re), static_cast<double>(im)};
}

}  // namespace quorvel::servotest
