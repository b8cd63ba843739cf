// The spectrum of a test series: the magnitudes of the forward transform of its values, less an
// offset, for the bins 0 … N div 2 − 1, scaled by 2 / count. The bins come from FFTW, whose
// magnitudes agree with the direct sum of DftBin to about 1e-13.
#pragma once

#include <complex>
#include <map>
#include <memory>
#include <vector>

namespace quorvel::servotest {

// Fewer points than this give no spectrum.
constexpr int kMinimumSpectrumPoints = 10;

struct SpectrumPoints {
    std::vector<double> frequency;  // Hz, increasing
    std::vector<double> amplitude;  // units of the source
};

// FFTW real-to-complex plans, one per length, made once (FFTW_ESTIMATE) and kept. The window's
// thread only: the FFTW planner is not thread-safe.
class SpectrumTransform {
public:
    SpectrumTransform();
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform&) = delete;
    SpectrumTransform& operator=(const SpectrumTransform&) = delete;

    // |X(m)| for m = 0 … n div 2 − 1 over n terms of value − offset (zeros when there are
    // fewer than n values), each divided by `divisor`, into `magnitudes`. 1 ≤ n.
    void Magnitudes(const std::vector<double>& values, double offset, int n, double divisor,
                    std::vector<double>& magnitudes);

    // X(m) for m = 0 … n div 2 of the n values (n = their count), into `bins`. 1 ≤ n.
    void Bins(const std::vector<double>& values, std::vector<std::complex<double>>& bins);

private:
    struct Plan;
    Plan& PlanFor(int n);

    std::map<int, std::unique_ptr<Plan>> plans_;
};

// The spectrum of `values` (y of the source's points) taken as y − offset over n =
// `measureCount` terms, `period` the sampling period (s). Empty for fewer than 10 values, and
// for n or the number of values beyond the spectrum buffer (5000) or n below 1.
SpectrumPoints ComputeSpectrum(SpectrumTransform& transform, const std::vector<double>& values,
                               double offset, int measureCount, double period);

}  // namespace quorvel::servotest
