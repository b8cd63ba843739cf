// The Jog worker (unit Thread_Jog): writes a slot's jog velocity and acceleration once.
#pragma once

#include <atomic>
#include <functional>

#include "motion/motionworkers.h"

namespace quorvel::motion {

// What the window's thread and the Jog workers of one slot share.
struct JogSlot {
    // JogBusy: set by the window's thread when it starts a command, cleared by the command's
    // worker when it has done.
    std::atomic<bool> busy{false};
    // The acceleration the slot's last press wrote (units/s²), 0 before any.
    std::atomic<double> pressAcceleration{0};
};

class Jog : public MotionWorker {
public:
    // A press or release of the operator's, or a release sent again because the one before did
    // not reach the controller: a retry shows none of its failures.
    enum class Kind { kCommand, kRetry };
    // Runs last on the worker's thread, once busy is cleared. `releaseLost`: the command was a
    // release that did not reach the controller while the group stays in jog mode, so the group
    // may still be moving.
    using Done = std::function<void(bool releaseLost)>;

    // Keeps its own copies of the slot's group name and of the velocity (0: a release); `shared`
    // is the slot's; `before` runs first (entering jog mode).
    Jog(core::AppState& state, core::ConnectionPool& pool, int slot, double velocity, Kind kind,
        JogSlot& shared, BeforeCommand before, Done done);

protected:
    // Reads the group's jog parameters and writes the velocity with its acceleration.
    void Work() override;

private:
    void Press(int socketId);
    // True once the controller has the release.
    bool Release(int socketId);
    // The acceleration read back; false, leaving `acceleration` as it was, when the read failed.
    bool ReadAcceleration(int socketId, double* acceleration);
    bool Write(int socketId, double acceleration);
    // True for 0; a command shows a failure with the prefix, a retry says nothing.
    bool Check(int result, const char* prefix) const;

    const double velocity_;  // controller units per second, negative towards negative positions
    const Kind kind_;
    JogSlot& shared_;
    // JogModeEnabled of the slot, cleared when a release had to take the group out of jog mode.
    std::atomic<bool>& jogModeEnabled_;
    const Done done_;
};

}  // namespace quorvel::motion
