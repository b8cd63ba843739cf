// What a move of the main window does before it is sent, on the move's own thread: the group
// taken out of jog mode if this program put it there, then the row's speed written into the
// positioner's profile.
#pragma once

#include "core/appstate.h"
#include "core/connectionpool.h"

namespace quorvel::motion {

// The texts in which the two kinds of move differ.
struct MoveTexts {
    const char* noSocketToLeaveJog;  // nullptr: nothing is shown
    const char* disableJogPrefix;
    const char* noSocket;
};
extern const MoveTexts kRelativeMoveTexts;
extern const MoveTexts kAbsoluteMoveTexts;

class MoveSetup {
public:
    // Keeps its own copies of the positioner's name and of the speed (controller units).
    MoveSetup(core::AppState& state, core::ConnectionPool& pool, int slot, double speed,
              const MoveTexts& texts);

    // Leaves jog mode when JogModeEnabled is set (a failure leaves it set and goes on), then
    // writes the speed. False when no socket was free for the profile: no move is sent then.
    bool operator()() const;

private:
    void WriteProfileSpeed(int socketId) const;

    core::AppState& state_;
    core::ConnectionPool& pool_;
    int slot_;
    double speed_;
    core::AxisName positioner_;
    const MoveTexts* texts_;
};

}  // namespace quorvel::motion
