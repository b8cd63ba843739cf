// The Move_Relative worker: one relative move of a slot's group, waited for on its own thread,
// after the steps that come before it (`before`, none when the servo test starts it).
#pragma once

#include "motion/motionworkers.h"

namespace quorvel::motion {

// GroupMoveRelative with a socket of the pool, waited for on the calling thread; a refusal or
// an empty pool is said on the strip as the worker says it. True when the move was made.
bool MoveRelative(core::ConnectionPool& pool, const char* group, double displacement);

class Move_Relative : public MotionWorker {
public:
    // Keeps its own copies of the slot's group name and of the displacement.
    Move_Relative(const core::AppState& state, core::ConnectionPool& pool, int slot,
                  double displacement, BeforeCommand before = {});

protected:
    // `before`, then GroupMoveRelative, which returns once the controller has ended or refused
    // the move.
    void Work() override;

private:
    const double displacement_;  // controller units of the positioner
};

}  // namespace quorvel::motion
