// Positions as a pure function of time. A trajectory is a chain of constant-jerk phases; moves
// are trapezoids (triangles when too short to reach the velocity) with the profile's velocity
// and acceleration; the jerk times are not modelled.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/parameters.h"

namespace quorvel::emulator {

struct MotionState {
    double position = 0;      // units
    double velocity = 0;      // units/s
    double acceleration = 0;  // units/s²
};

struct Phase {
    double start = 0;         // s
    double duration = 0;      // s
    double position = 0;      // units, at the start
    double velocity = 0;      // units/s, at the start
    double acceleration = 0;  // units/s², at the start
    double jerk = 0;          // units/s³

    MotionState At(double time) const;
};

// One line of a trajectory file for one axis: reach the displacement with the end velocity.
struct PvtPoint {
    double duration = 0;      // s
    double displacement = 0;  // units
    double velocity = 0;      // units/s, at the end of the segment
};

// A trajectory file: one segment per line, "duration, displacement, velocity" and one more
// displacement and velocity per further axis; numbers separated by commas or blanks; empty lines
// and lines starting with ';' or '#' skipped. The points per axis; nullopt when a line does not
// hold a positive duration and `axes` pairs, or the file has no segment.
std::optional<std::vector<std::vector<PvtPoint>>> ParsePvt(std::string_view text, std::size_t axes);

class Trajectory {
public:
    // At rest at `position` from `time` on.
    static Trajectory Hold(double time, double position);
    // From rest at `from` to rest at `to`.
    static Trajectory Move(double time, double from, double to, double velocity,
                           double acceleration);
    // From `state`, changes the velocity at `acceleration` to `velocity` (signed) and keeps it,
    // braking so as to stop exactly at the travel limit ahead. Velocity 0 brakes to a stop, harder
    // than `acceleration` when a limit is nearer than the braking distance.
    static Trajectory Jog(double time, MotionState state, double velocity, double acceleration,
                          double minimum, double maximum);
    // Cubic segments, one per point, starting at rest at `from`; stops at the last point.
    static Trajectory Pvt(double time, double from, const std::vector<PvtPoint>& points);

    // Stays at the final position until `time` at least.
    void HoldUntil(double time);

    MotionState At(double time) const;
    double Start() const { return start_; }
    double End() const;  // from then on at rest
    // The lowest and highest position reached.
    std::pair<double, double> Range() const;

private:
    friend class TrajectoryBuilder;

    double start_ = 0;  // s
    std::vector<Phase> phases_;
    double final_ = 0;  // units, from End() on
};

// The servo loop of one axis, stepped once per servo cycle: a mass with viscous friction driven
// by the positioner's corrector (PID on the following error, velocity and acceleration
// feed-forward) through its two notch filters. The default gains give a loop of about 10 Hz,
// damped 0.6; a lower KP gives a softer loop and a larger following error while accelerating.
// A resonance adds a second mode driven by the same force: the encoder reads the load through a
// compliant coupling, and the mode's displacement takes from the position. The loop feeds such
// a mode instead of damping it (as it does a non-collocated resonance on a machine), so the
// force's content at its frequency rings in the following error and a notch there takes it out.
// A stiff loop on a low, lightly damped mode can sing; the force is bounded, as an amplifier's
// current is, so the recorded values stay finite.
class ServoLoop {
public:
    static constexpr double kCycle = 1e-4;  // s, the controller's servo period

    // Starts at rest on the error: current = setpoint.
    ServoLoop(const CorrectorParameters& corrector, const NotchFilters& notch,
              const Resonance& resonance, const MotionState& start);
    // One step of `dt` seconds towards the setpoint; the current state after it.
    const MotionState& Step(const MotionState& setpoint, double dt);

private:
    // A second-order notch (bilinear transform at the servo rate) with gain `gain` at its
    // centre; off when its frequency or bandwidth is 0.
    struct Notch {
        Notch(double frequency, double bandwidth, double gain);
        double Filter(double input);
        bool on = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    // The second mode, integrated in steps of at most one servo cycle so that a long step of
    // a long recording stays stable.
    struct Mode {
        void Step(double force, double dt);
        double omega = 0;    // rad/s, 0 when off
        double damping = 0;  // ratio to critical
        MotionState state;   // its share of the position, from 0
    };

    CorrectorParameters corrector_;
    Notch notch1_;
    Notch notch2_;
    Mode mode_;
    MotionState rigid_;         // the mass alone
    MotionState current_;       // what the encoder reads: the mass and the mode
    double integral_ = 0;       // units·s, of the following error
    double previousError_ = 0;  // units
};

}  // namespace quorvel::emulator
