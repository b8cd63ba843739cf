/*
 * Computes the response of a sampled servo loop at one frequency, from its parameters alone. At
 * puts z on the unit circle for a 0.1 ms cycle, then multiplies plant, notch filters and PID into
 * the open loop and closes it with the feed-forward added. InUse first zeroes the gains that the
 * corrector type does not apply. Nothing is stored between calls, so each frequency stands alone.
 * At 0 Hz z is 1 and the integrator terms divide by zero, so the result is usable only above that.
 */
#include "tests/integration/servotest/exactloop.h"

#include <cmath>

namespace quorvel::test {

namespace {

using Complex = std::complex<double>;

constexpr double kCycle = 1e-4;  // s
constexpr double kLoopGain = 2500;
constexpr double kFriction = 50;  // 1/s
constexpr double kModeShare = 0.3;
// The two scales invert the rigid plant, roughly 2500 / (s (s + 50)): 50 / 2500 = 0.02 s for
// velocity and 1 / 2500 = 0.0004 s² for acceleration. Feed-forward gains of 1 therefore cancel
// friction and inertia.
constexpr double kVelocityScale = kFriction / kLoopGain;  // s
constexpr double kAccelerationScale = 1 / kLoopGain;      // s²

// Second-order filter with response 1 at 0 Hz and exactly `gain` at its centre. A zero setting, or
// a centre at or above half the servo rate (5000 Hz), leaves the signal unchanged.
Complex Notch(double frequency, double bandwidth, double gain, Complex z) {
    if (frequency <= 0 || bandwidth <= 0 || frequency >= 0.5 / kCycle) return 1;
    const double w0 = 2 * M_PI * frequency * kCycle;
    const double alpha = std::sin(w0) * bandwidth / (2 * frequency);
    const double a0 = 1 + alpha;
    const double b0 = (1 + alpha * gain) / a0;
    const double b1 = -2 * std::cos(w0) / a0;
    const double b2 = (1 - alpha * gain) / a0;
    const double a2 = (1 - alpha) / a0;
    const Complex zi = 1.0 / z;
    return (b0 + b1 * zi + b2 * zi * zi) / (1.0 + b1 * zi + a2 * zi * zi);
}

Complex Plant(const emulator::Resonance& resonance, Complex z) {
    const double h = kCycle;
    Complex force = h * h * z / ((z - 1.0) * (z - 1.0 + kFriction * h));
    if (resonance.frequency > 0) {
        const double w = 2 * M_PI * resonance.frequency;
        force -= kModeShare * h * h * z /
                 ((z - 1.0) * (z - 1.0 + 2 * resonance.damping * w * h) + h * h * w * w * z);
    }
    return kLoopGain * force;
}

// The values the loop runs with under each type, as docs/emulator.md lists them.
emulator::CorrectorParameters InUse(const std::string& type, emulator::CorrectorParameters c) {
    const bool pi = type == "PositionerCorrectorPIPosition";
    if (pi) c.kd = 0;
    if (pi || type == "PositionerCorrectorPIDFFAcceleration") c.feedForwardGainVelocity = 0;
    if (pi || type == "PositionerCorrectorPIDFFVelocity") c.feedForwardGainAcceleration = 0;
    return c;
}

}  // namespace

ExactLoopPoint ExactLoop::At(double frequency) const {
    const emulator::CorrectorParameters c = InUse(correctorType, corrector);
    const Complex z = std::polar(1.0, 2 * M_PI * frequency * kCycle);
    const Complex s(0, 2 * M_PI * frequency);
    const Complex notches = Notch(notch.frequency1, notch.bandwidth1, notch.gain1, z) *
                            Notch(notch.frequency2, notch.bandwidth2, notch.gain2, z);
    const double on = c.closedLoopStatus != 0 ? 1 : 0;
    const Complex zi = 1.0 / z;
    const Complex pid = c.kp + c.ki * kCycle / (1.0 - zi) + c.kd * (1.0 - zi) / kCycle;
    const Complex feedForward = c.feedForwardGainVelocity * kVelocityScale * s +
                                c.feedForwardGainAcceleration * kAccelerationScale * s * s;
    ExactLoopPoint point;
    point.plant = Plant(resonance, z);
    point.corrector = on * notches * pid;
    point.openLoop = point.plant * point.corrector;
    // The sensitivity is taken from T, not as 1 / (1 + L), because feed-forward and the extra z
    // also change the recorded error.
    point.closedLoop =
        z * point.plant * (point.corrector + on * notches * feedForward) / (1.0 + point.openLoop);
    point.sensitivity = 1.0 - point.closedLoop;
    return point;
}

}  // namespace quorvel::test
