// The Move_absolut worker: one absolute move of a slot's group, waited for on its own thread.
// It clears AbsoluteMoveRunning when it ends, so a caller can tell when the move has ended.
// The steps before the move (`before`) run first on the same thread.
#pragma once

#include <atomic>

#include "motion/motionworkers.h"

namespace quorvel::motion {

class Move_absolut : public MotionWorker {
public:
    // Keeps its own copies of the slot's group name and of the target; `running` is the
    // AbsoluteMoveRunning flag, cleared once the move has ended, been refused or not been sent.
    Move_absolut(const core::AppState& state, core::ConnectionPool& pool, int slot, double target,
                 std::atomic<bool>& running, BeforeCommand before = {});

protected:
    // `before`, then GroupMoveAbsolute, which returns once the controller has ended or refused
    // the move.
    void Work() override;

private:
    const double target_;  // controller units of the positioner
    // AbsoluteMoveRunning: set by the one who starts the move, cleared here at the end.
    std::atomic<bool>& running_;
};

}  // namespace quorvel::motion
