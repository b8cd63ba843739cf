// The motion commands of the main window, callable without clicking: relative and absolute
// moves, jog, stop of all groups and re-initialisation of a slot. They run on the window's
// thread; moves and jog hand the waiting to workers, which closing waits for (EndAll).
#pragma once

#include <appstate.h>
#include <connectionpool.h>
#include <stopline.h>

#include <atomic>

#include "jogcommands.h"
#include "motionworkers.h"

namespace quorvel::motion {

class MotionCommands {
public:
    MotionCommands(core::AppState& state, core::ConnectionPool& pool);
    ~MotionCommands();  // EndAll
    MotionCommands(const MotionCommands&) = delete;
    MotionCommands& operator=(const MotionCommands&) = delete;

    // Moves a slot by a displacement, or to a target, at the speed (controller units): leaves
    // jog mode first if this program entered it, writes the speed into the positioner's
    // profile and starts a Move_Relative or Move_absolut worker. In simulation mode only the
    // simulated position changes. Nothing once closing has begun.
    void StartRelativeMove(int slot, double displacement, double speed);
    void StartAbsoluteMove(int slot, double target, double speed);
    // A press (the signed speed) or a release (0) of a slot's jog button; see JogCommands.
    void JogCommand(int slot, double velocity) { jog_.JogCommand(slot, velocity); }
    // A jog command of the slot is being carried out or waits for its turn.
    bool JogBusy(int slot) const { return jog_.JogBusy(slot); }
    // KillAll: stops every group of the controller, over the connection kept for it and off the
    // window's thread, so it goes out at once whatever else waits. Leaves JogModeEnabled as it
    // is. Any thread.
    void KillAllGroups();
    // The stop's line, for tests.
    const core::StopLine& Stops() const { return stopLine_; }
    // Kill, initialise and home the slot's group, stopping at the first refusal. The window
    // waits for the three calls, the home search included.
    void ReinitAxis(int slot);

    // The workers of the moves and jog commands; the servo test starts its moves here too.
    core::WorkerSet& Workers() { return workers_; }
    // Closing: no move, no press and no re-initialisation starts any more; queued jog commands are
    // dropped and every slot still jogging gets its release. Every worker has ended when this
    // returns; meanwhile the window handles its messages, "STOP ALL" included.
    void EndAll();
    // EndAll has begun.
    bool Closing() const { return closing_; }

    // Set by whoever starts a Move_absolut worker and waits for the move's end (the servo
    // test); cleared by the worker when the move has ended.
    std::atomic<bool> AbsoluteMoveRunning{false};

private:
    struct MoveTexts;
    // Steps before a move's worker starts; false when no socket was free for the profile.
    bool PrepareMove(int slot, double speed, const MoveTexts& texts);
    void LeaveJogMode(int slot, const MoveTexts& texts);
    void WriteProfileSpeed(int socketId, int slot, double speed);

    core::AppState& state_;
    core::ConnectionPool& pool_;
    bool closing_ = false;  // EndAll has begun
    core::WorkerSet workers_;
    core::StopLine stopLine_;
    JogCommands jog_{state_, pool_, workers_};
};

}  // namespace quorvel::motion
