/*
 * Turns evenly sampled real values into frequency bins. ComputeSpectrum checks the sizes, has
 * Magnitudes transform the offset-corrected values and adds the matching frequencies; Bins instead
 * returns the raw complex results, unscaled. Both methods share one cached plan per length, and
 * each call overwrites that plan's buffers, so results are copied out before returning.
 */
#include "servotest/spectrum.h"

#include <fftw3.h>

#include <algorithm>

#include "servotest/complexmath.h"

namespace quorvel::servotest {

// The members are initialised in the order of their declaration: the buffers must stay declared
// before the plan, which is made for those very addresses. Real input needs only n / 2 + 1
// outputs, as the others are their conjugates.
struct SpectrumTransform::Plan {
    explicit Plan(int n)
        : length(n),
          in(fftw_alloc_real(n)),
          out(fftw_alloc_complex(n / 2 + 1)),
          plan(fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE)) {}
    ~Plan() {
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    const int length;
    double* const in;
    fftw_complex* const out;
    const fftw_plan plan;
};

SpectrumTransform::SpectrumTransform() = default;
SpectrumTransform::~SpectrumTransform() = default;

SpectrumTransform::Plan& SpectrumTransform::PlanFor(int n) {
    // A new length inserts a null pointer here, which the next line fills; the plan then lives as
    // long as the transform.
    std::unique_ptr<Plan>& plan = plans_[n];
    if (!plan) plan = std::make_unique<Plan>(n);
    return *plan;
}

void SpectrumTransform::Magnitudes(const std::vector<double>& values, double offset, int n,
                                   double divisor, std::vector<double>& magnitudes) {
    Plan& plan = PlanFor(n);
    const auto used = std::min<std::size_t>(values.size(), n);
    std::transform(values.begin(), values.begin() + used, plan.in,
                   [offset](double value) { return value - offset; });
    // The buffer still holds the previous call's input, so the unused tail must be cleared: 300
    // values with n = 400 need 100 zeros.
    std::fill(plan.in + used, plan.in + n, 0.0);
    fftw_execute(plan.plan);
    magnitudes.resize(n / 2);
    const double scale = 1 / divisor;
    for (int m = 0; m < n / 2; ++m) {
        magnitudes[m] = ComplexAbs(Complex(plan.out[m][0], plan.out[m][1])) * scale;
    }
}

void SpectrumTransform::Bins(const std::vector<double>& values,
                             std::vector<std::complex<double>>& bins) {
    const auto n = static_cast<int>(values.size());
    Plan& plan = PlanFor(n);
    std::copy(values.begin(), values.end(), plan.in);
    fftw_execute(plan.plan);
    bins.resize(n / 2 + 1);
    for (int m = 0; m <= n / 2; ++m) bins[m] = {plan.out[m][0], plan.out[m][1]};
}

SpectrumPoints ComputeSpectrum(SpectrumTransform& transform, const std::vector<double>& values,
                               double offset, int measureCount, double period) {
    SpectrumPoints points;
    const auto count = static_cast<int>(values.size());
    if (count < kMinimumSpectrumPoints || count > kSpectrumBufferSize || measureCount < 1 ||
        measureCount > kSpectrumBufferSize) {
        return points;
    }
    const int half = measureCount / 2;
    // The divisor follows the values present, not the padded length: 300 values give 150 whatever
    // measureCount is. The check above keeps it at 5 or more.
    transform.Magnitudes(values, offset, measureCount, count / 2, points.amplitude);
    points.frequency.resize(half);
    // For 400 measures at 0.001 s the bins lie 2.5 Hz apart, the last at 497.5 Hz. With one
    // measure, half is 0 and the loop never uses the infinite result.
    const double resolution = 1 / (2.0 * half * period);  // Hz
    for (int m = 0; m < half; ++m) points.frequency[m] = m * resolution;
    return points;
}

}  // namespace quorvel::servotest
