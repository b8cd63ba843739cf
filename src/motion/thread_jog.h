// The Jog worker (unit Thread_Jog): writes a slot's jog velocity and acceleration once.
#pragma once

#include <atomic>

#include "motionworkers.h"

namespace quorvel::motion {

class Jog : public MotionWorker {
public:
    // Keeps its own copies of the slot's group name and of the velocity; `busy` is the slot's
    // JogBusy flag, cleared when the worker has done.
    Jog(const core::AppState& state, core::ConnectionPool& pool, int slot, double velocity,
        std::atomic<bool>& busy);

protected:
    // Reads the group's jog parameters and writes the velocity with its acceleration.
    void Work() override;

private:
    const double velocity_;  // controller units per second, negative towards negative positions
    // JogBusy of the slot: set by the window's thread when it takes the command, cleared here.
    std::atomic<bool>& busy_;
};

}  // namespace quorvel::motion
