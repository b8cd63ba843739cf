// Unit cMath: the small complex-number toolkit of the spectra and the direct transform bin by
// bin. The file is not named cmath.h, which would hide the standard header <cmath> from every
// file of this folder that includes it.
#pragma once

#include <array>
#include <cmath>

namespace quorvel::servotest {

// Complex value: real part then imaginary part.
struct ComplexValue {
    double re = 0;
    double im = 0;
};

// The spectrum buffer: the values one spectrum is computed from.
constexpr int kSpectrumBufferSize = 5000;
using SpectrumBuffer = std::array<ComplexValue, kSpectrumBufferSize>;

// Inline: the spectrum takes the magnitude of every bin.
inline ComplexValue Complex(double re, double im) {
    return {re, im};
}
inline double ComplexAbs(ComplexValue z) {
    return std::sqrt(z.re * z.re + z.im * z.im);
}
ComplexValue ComplexAdd(ComplexValue z, ComplexValue w);
ComplexValue ComplexMul(ComplexValue z, ComplexValue w);
ComplexValue ComplexExp(ComplexValue z);

// Bin k − 1 of the forward transform, without scaling, over the first `count` values of the
// buffer (the measure count); (0, 0) when count ≤ 0. The buffer is taken by value, as the
// published routine does. The sum runs in long double.
ComplexValue DftBin(SpectrumBuffer buffer, int k, int count);

}  // namespace quorvel::servotest
