// MotionWorker, the base of the move and jog workers: one controller command of a slot on a
// thread of its own, with its own copy of the slot's group name.
#pragma once

#include <appstate.h>
#include <connectionpool.h>
#include <workers.h>

namespace quorvel::motion {

class MotionWorker : public core::Worker {
protected:
    MotionWorker(const core::AppState& state, core::ConnectionPool& pool, int slot)
        : pool_(pool), group_(state.GroupName[slot]) {}

    core::ConnectionPool& pool_;
    const core::AxisName group_;  // the slot's group
};

}  // namespace quorvel::motion
