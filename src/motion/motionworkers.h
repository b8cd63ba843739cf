// MotionWorker, the base of the move and jog workers: one controller command of a slot on a
// thread of its own, with its own copy of the slot's group name.
#pragma once

#include <functional>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/workers.h"

namespace quorvel::motion {

// What a command does first on its worker's thread, before its own call: a move leaves jog mode
// and writes its speed, a jog command enters jog mode. False: the command is not sent.
using BeforeCommand = std::function<bool()>;

class MotionWorker : public core::Worker {
protected:
    MotionWorker(const core::AppState& state, core::ConnectionPool& pool, int slot,
                 BeforeCommand before)
        : pool_(pool), group_(state.GroupName[slot]), before_(std::move(before)) {}

    // Runs the steps before the command; true when there are none.
    bool Prepared() const { return !before_ || before_(); }

    core::ConnectionPool& pool_;
    const core::AxisName group_;  // the slot's group

private:
    const BeforeCommand before_;
};

}  // namespace quorvel::motion
