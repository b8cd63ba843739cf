/*
 * Turns trajectory text and motion commands into chains of constant-jerk phases, and simulates the
 * servo loop that follows a setpoint. ParsePvt yields per-axis points that Trajectory::Pvt
 * accepts; Hold, Move, Jog and Pvt drive a TrajectoryBuilder, whose running time, position and
 * velocity start a new phase where the last one ended. A finished trajectory can be sampled at
 * times in any order. ServoLoop instead carries its integral, last error, filter histories and
 * second mode from call to call, so its steps must follow the order of time.
 */
#include "emulator/trajectory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvel::emulator {

namespace {

// Runs of separators count as one, so "1,,2" gives two numbers and a blank line an empty vector.
// One malformed number rejects the whole line.
std::optional<std::vector<double>> ParseNumbers(std::string_view line) {
    std::vector<double> numbers;
    const auto isSeparator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; };
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        if (pos == line.size()) return numbers;
        double value = 0;
        auto [end, ec] = std::from_chars(line.data() + pos, line.data() + line.size(), value);
        // from_chars also reads "inf" and "nan", which would spread through every later phase.
        if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        pos = static_cast<std::size_t>(end - line.data());
        // from_chars stops at the first character it cannot use, so "1.5x" would otherwise pass as
        // 1.5.
        if (pos < line.size() && !isSeparator(line[pos])) return std::nullopt;
        numbers.push_back(value);
    }
}

}  // namespace

std::optional<std::vector<std::vector<PvtPoint>>> ParsePvt(std::string_view text,
                                                           std::size_t axes) {
    std::vector<std::vector<PvtPoint>> points(axes);
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a line end takes all the remaining text, which ends the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == ';' || line[first] == '#') continue;
        auto numbers = ParseNumbers(line);
        // The count is tested before the first number is read, as the list may be empty. The
        // negated comparison refuses zero as well, since Pvt divides by the duration cubed.
        if (!numbers || numbers->size() != 1 + 2 * axes || !((*numbers)[0] > 0))
            return std::nullopt;
        // The duration is shared by the axes: with two of them "0.5, 10, 20, 5, 0" gives {0.5, 10,
        // 20} to the first and {0.5, 5, 0} to the second.
        for (std::size_t axis = 0; axis < axes; ++axis) {
            points[axis].push_back(
                {(*numbers)[0], (*numbers)[1 + 2 * axis], (*numbers)[2 + 2 * axis]});
        }
    }
    // Zero axes must be tested first, because points[0] would not exist.
    if (axes == 0 || points[0].empty()) return std::nullopt;
    return points;
}

// Takes absolute time, not time since the phase began, and does not clamp it to the duration;
// callers choose the phase.
MotionState Phase::At(double time) const {
    const double t = time - start;
    return {position + t * (velocity + t * (acceleration / 2 + t * jerk / 6)),
            velocity + t * (acceleration + t * jerk / 2), acceleration + t * jerk};
}

// Appends phases from a running state; `Land` snaps the state to where the phases were meant to
// end, so rounding never leaves an axis a hair short of its target or limit.
class TrajectoryBuilder {
public:
    TrajectoryBuilder(double time, double position, double velocity)
        : time_(time), position_(position), velocity_(velocity) {
        trajectory_.start_ = time;
    }

    double Position() const { return position_; }
    double Velocity() const { return velocity_; }

    void Add(double duration, double acceleration, double jerk = 0) {
        // Skips the empty legs that Run produces, such as a cruise of no length; a NaN duration
        // fails the comparison too.
        if (!(duration > 0)) return;
        Phase phase{time_, duration, position_, velocity_, acceleration, jerk};
        MotionState end = phase.At(time_ + duration);
        trajectory_.phases_.push_back(phase);
        time_ += duration;
        position_ = end.position;
        velocity_ = end.velocity;
    }

    // Changes only the running state, not the phases already stored, so it affects the next
    // phase's start and the final position.
    void Land(double position, double velocity = 0) {
        position_ = position;
        velocity_ = velocity;
    }

    // Brakes to rest, harder than `acceleration` when the limit ahead is nearer.
    void Brake(double acceleration, double minimum, double maximum) {
        if (velocity_ == 0) return;
        const double direction = velocity_ > 0 ? 1 : -1;
        const double room =
            std::max(0.0, direction > 0 ? maximum - position_ : position_ - minimum);
        const double speed = std::abs(velocity_);
        // At 40 units/s and 400 units/s² the stop takes 2 units; with only 1 unit of room the
        // braking below becomes 800 units/s². With no room no phase is added and the speed drops
        // to 0 at once.
        const double distance = std::min(speed * speed / (2 * acceleration), room);
        const double start = position_;
        if (distance > 0) {
            const double braking = speed * speed / (2 * distance);
            Add(speed / braking, -direction * braking);
        }
        Land(start + direction * distance);
    }

    // Runs in `direction` from the present speed, at most at `speed`, to rest `room` ahead.
    void Run(double direction, double speed, double acceleration, double room) {
        const double start = position_;
        // Only the magnitude is kept, so a present velocity must not point against `direction`;
        // Jog brakes to rest first when it does.
        const double u0 = std::abs(velocity_);
        const double a = acceleration;
        if (room <= 0) {
            Land(start);
            return;
        }
        // Too close to stop at the given acceleration: from 50 units/s at 400 units/s² it takes
        // 3.125 units, so a room of 2 raises the braking to 625 units/s².
        if (u0 * u0 / (2 * a) >= room) {
            const double braking = u0 * u0 / (2 * room);
            Add(u0 / braking, -direction * braking);
        } else if (speed >= u0) {
            const double up = (speed * speed - u0 * u0) / (2 * a);
            const double down = speed * speed / (2 * a);
            // From rest with speed 50, acceleration 400 and room 10, the ramps take 3.125 units
            // each and the cruise covers the other 3.75 in 0.075 s.
            if (up + down <= room) {
                Add((speed - u0) / a, direction * a);
                Add((room - up - down) / speed, 0);
                Add(speed / a, -direction * a);
            } else {
                // The peak solves (peak² - u0²) / 2a + peak² / 2a = room. From rest with
                // acceleration 400 and room 4 it is 40 units/s, reached after 2 units.
                const double peak = std::sqrt(a * room + u0 * u0 / 2);
                Add((peak - u0) / a, direction * a);
                Add(peak / a, -direction * a);
            }
        } else {
            // Slowing to `speed` and later to rest together cover u0² / 2a, the same distance as
            // one straight stop; the cruise gets what is left of the room.
            Add((u0 - speed) / a, -direction * a);
            Add((room - u0 * u0 / (2 * a)) / speed, 0);
            Add(speed / a, -direction * a);
        }
        Land(start + direction * room);
    }

    Trajectory Finish() {
        trajectory_.final_ = position_;
        // End and At read the first or last phase, so a trajectory without motion still gets one
        // of zero length.
        if (trajectory_.phases_.empty()) trajectory_.phases_.push_back({time_, 0, position_});
        return trajectory_;
    }

private:
    Trajectory trajectory_;
    double time_;      // s, end of the last phase
    double position_;  // units, at time_
    double velocity_;  // units/s, at time_
};

Trajectory Trajectory::Hold(double time, double position) {
    return TrajectoryBuilder(time, position, 0).Finish();
}

Trajectory Trajectory::Move(double time, double from, double to, double velocity,
                            double acceleration) {
    TrajectoryBuilder builder(time, from, 0);
    builder.Run(to >= from ? 1 : -1, velocity, acceleration, std::abs(to - from));
    // Adding the distance back to `from` can round to a neighbour of `to`; the final position must
    // be `to` itself.
    builder.Land(to);
    return builder.Finish();
}

Trajectory Trajectory::Jog(double time, MotionState state, double velocity, double acceleration,
                           double minimum, double maximum) {
    // A start outside the travel is moved to the nearer limit. std::clamp needs minimum <=
    // maximum.
    TrajectoryBuilder builder(time, std::clamp(state.position, minimum, maximum), state.velocity);
    const bool reverses = velocity * state.velocity < 0;
    if (velocity == 0 || reverses) builder.Brake(acceleration, minimum, maximum);
    if (velocity != 0) {
        const double direction = velocity > 0 ? 1 : -1;
        // Measured after any braking, which has moved the position when the direction reverses.
        const double room =
            direction > 0 ? maximum - builder.Position() : builder.Position() - minimum;
        builder.Run(direction, std::abs(velocity), acceleration, room);
    }
    return builder.Finish();
}

Trajectory Trajectory::Pvt(double time, double from, const std::vector<PvtPoint>& points) {
    TrajectoryBuilder builder(time, from, 0);
    for (const PvtPoint& point : points) {
        const double t = point.duration;
        const double v0 = builder.Velocity();
        const double target = builder.Position() + point.displacement;
        // Jerk and starting acceleration solve the cubic for the displacement and end velocity.
        // For 1 unit in 1 s from rest to rest the jerk is -12 and the acceleration 6: 6/2 - 12/6 =
        // 1 unit, and 6 - 12/2 = 0 units/s.
        const double jerk = (6 * (v0 + point.velocity) * t - 12 * point.displacement) / (t * t * t);
        builder.Add(t, (point.velocity - v0) / t - jerk * t / 2, jerk);
        builder.Land(target, point.velocity);
    }
    builder.Land(builder.Position());
    return builder.Finish();
}

void Trajectory::HoldUntil(double time) {
    const double end = End();
    // The added phase starts at the old end, keeping the chain free of gaps for the search in At.
    if (time > end) phases_.push_back({end, time - end, final_});
}

double Trajectory::End() const {
    return phases_.back().start + phases_.back().duration;
}

MotionState Trajectory::At(double time) const {
    if (time >= End()) return {final_, 0, 0};
    if (time <= start_) return phases_.front().At(start_);
    // Finds the first phase that starts after `time`; the one before it holds the time. The early
    // returns ensure there is one before it, and a time on a boundary belongs to the later phase.
    auto next = std::upper_bound(phases_.begin(), phases_.end(), time,
                                 [](double t, const Phase& phase) { return t < phase.start; });
    return std::prev(next)->At(time);
}

std::pair<double, double> Trajectory::Range() const {
    double low = final_;
    double high = final_;
    auto include = [&](double position) {
        low = std::min(low, position);
        high = std::max(high, position);
    };
    // End points alone can miss an extreme: starting at 0 with velocity 10 and acceleration -20, a
    // phase of 1 s ends at 0 again but peaks at 2.5 after 0.5 s.
    for (const Phase& phase : phases_) {
        include(phase.position);
        // Turning points inside the phase: the roots of its velocity.
        const double a = phase.jerk / 2;
        const double b = phase.acceleration;
        const double c = phase.velocity;
        std::vector<double> roots;
        // Without jerk the velocity is linear and the quadratic formula would divide by zero.
        if (a == 0) {
            if (b != 0) roots.push_back(-c / b);
        } else if (double d = b * b - 4 * a * c; d >= 0) {
            roots.push_back((-b - std::sqrt(d)) / (2 * a));
            roots.push_back((-b + std::sqrt(d)) / (2 * a));
        }
        for (double root : roots) {
            if (root > 0 && root < phase.duration) include(phase.At(phase.start + root).position);
        }
        include(phase.At(phase.start + phase.duration).position);
    }
    return {low, high};
}

namespace {

// The loop's scale: force per unit of following error and of KP, and the plant's friction
// (1/s, per unit mass). With KP 1.5, KI 0.2 and KD 0.01 the poles sit near 10 Hz, damped 0.6,
// and at 0.02 Hz for the integral.
constexpr double kLoopGain = 2500;
constexpr double kFriction = 50;
// The mode's share of the force, per unit mass: its static compliance is this over ω². With the
// default gains a mode of 40 Hz or more damped 0.02 leaves the loop stable.
constexpr double kModeShare = 0.3;
constexpr double kMaximumForce = 1e5;  // per unit mass, far above what a move asks

}  // namespace

ServoLoop::Notch::Notch(double frequency, double bandwidth, double gain) {
    const double rate = 1 / kCycle;
    // Half the sampling rate, 5000 Hz here, is the highest frequency a digital filter can
    // represent. Returning early leaves `on` false, so Filter passes its input through.
    if (frequency <= 0 || bandwidth <= 0 || frequency >= rate / 2) return;
    on = true;
    const double w0 = 2 * M_PI * frequency / rate;
    const double alpha = std::sin(w0) * bandwidth / (2 * frequency);  // sin w0 / 2Q
    const double a0 = 1 + alpha;
    // At the centre frequency the response is the ratio of the two alpha terms, which is `gain`; a
    // gain of 1 makes both sides equal and the filter neutral.
    b0 = (1 + alpha * gain) / a0;
    b1 = -2 * std::cos(w0) / a0;
    b2 = (1 - alpha * gain) / a0;
    a1 = b1;
    a2 = (1 - alpha) / a0;
}

double ServoLoop::Notch::Filter(double input) {
    if (!on) return input;
    const double output = b0 * input + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = input;
    y2 = y1;
    y1 = output;
    return output;
}

void ServoLoop::Mode::Step(double force, double dt) {
    if (omega == 0) return;
    // The small subtraction keeps a dt of one cycle from becoming two steps through rounding;
    // 2.5e-4 s gives three steps.
    const int steps = std::max(1, static_cast<int>(std::ceil(dt / kCycle - 1e-9)));
    const double h = dt / steps;
    for (int i = 0; i < steps; ++i) {
        state.acceleration = kModeShare * force - 2 * damping * omega * state.velocity -
                             omega * omega * state.position;
        // The position uses the velocity just updated; with the old one, a lightly damped
        // oscillation would gain energy from the integration itself.
        state.velocity += state.acceleration * h;
        state.position += state.velocity * h;
    }
}

ServoLoop::ServoLoop(const CorrectorParameters& corrector, const NotchFilters& notch,
                     const Resonance& resonance, const MotionState& start)
    : corrector_(corrector),
      notch1_(notch.frequency1, notch.bandwidth1, notch.gain1),
      notch2_(notch.frequency2, notch.bandwidth2, notch.gain2),
      rigid_(start),
      current_(start) {
    if (resonance.frequency > 0) {
        mode_.omega = 2 * M_PI * resonance.frequency;
        mode_.damping = resonance.damping;
    }
}

const MotionState& ServoLoop::Step(const MotionState& setpoint, double dt) {
    const double error = setpoint.position - current_.position;
    integral_ += error * dt;
    // dt must be above zero. The first error is taken against the start state, so a setpoint there
    // gives no derivative kick.
    const double derivative = (error - previousError_) / dt;
    previousError_ = error;
    double force = 0;
    if (corrector_.closedLoopStatus != 0) {
        const double pid = kLoopGain * (corrector_.kp * error + corrector_.ki * integral_ +
                                        corrector_.kd * derivative);
        // A velocity gain of 1 supplies just the force that friction takes at the setpoint's
        // speed, so the PID need not build an error for it.
        const double feedForward =
            corrector_.feedForwardGainVelocity * kFriction * setpoint.velocity +
            corrector_.feedForwardGainAcceleration * setpoint.acceleration;
        force = std::clamp(notch2_.Filter(notch1_.Filter(pid + feedForward)), -kMaximumForce,
                           kMaximumForce);
    }
    // With the loop open the force is 0 and the mass coasts down, losing 0.5 % of its speed per
    // 1e-4 s cycle.
    rigid_.acceleration = force - kFriction * rigid_.velocity;
    rigid_.velocity += rigid_.acceleration * dt;
    rigid_.position += rigid_.velocity * dt;
    mode_.Step(force, dt);
    // The next call's error is taken from this difference, which is how the mode's ringing reaches
    // the corrector.
    current_ = {rigid_.position - mode_.state.position, rigid_.velocity - mode_.state.velocity,
                rigid_.acceleration - mode_.state.acceleration};
    return current_;
}

}  // namespace quorvel::emulator
