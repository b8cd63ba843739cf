#include "spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

#include "complexmath.h"

namespace quorvel::servotest {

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
    std::unique_ptr<Plan>& plan = plans_[n];
    if (!plan) plan = std::make_unique<Plan>(n);
    return *plan;
}

const std::vector<double>& SpectrumTransform::Magnitudes(const std::vector<double>& values, int n) {
    Plan& plan = PlanFor(n);
    const auto used = std::min<std::size_t>(values.size(), n);
    std::copy_n(values.begin(), used, plan.in);
    std::fill(plan.in + used, plan.in + n, 0.0);
    fftw_execute(plan.plan);
    magnitudes_.resize(n / 2);
    for (int m = 0; m < n / 2; ++m) {
        magnitudes_[m] = ComplexAbs(Complex(plan.out[m][0], plan.out[m][1]));
    }
    return magnitudes_;
}

SpectrumPoints ComputeSpectrum(SpectrumTransform& transform, const std::vector<double>& values,
                               double offset, int measureCount, double period) {
    SpectrumPoints points;
    const auto count = static_cast<int>(values.size());
    if (count < kMinimumSpectrumPoints || count > kSpectrumBufferSize || measureCount < 1 ||
        measureCount > kSpectrumBufferSize) {
        return points;
    }
    std::vector<double> shifted(values);
    for (double& value : shifted) value -= offset;
    const int half = measureCount / 2;
    const std::vector<double>& magnitudes = transform.Magnitudes(shifted, measureCount);
    const double scale = count / 2;
    points.frequency.resize(half);
    points.amplitude.resize(half);
    for (int m = 0; m < half; ++m) {
        points.frequency[m] = m / (2.0 * half * period);
        points.amplitude[m] = magnitudes[m] / scale;
    }
    return points;
}

}  // namespace quorvel::servotest
