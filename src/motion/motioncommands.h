// The motion commands of the main window, callable without clicking: relative and absolute
// moves, jog, stop of all groups and re-initialisation of slots. They are called on the window's
// thread and return at once: moves and jog hand their calls to workers, the re-initialisation to
// tasks, the stop to its own line. Closing waits for all of them (EndAll).
#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <vector>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/stopline.h"
#include "motion/jogcommands.h"
#include "motion/motionworkers.h"
#include "motion/reinitialisation.h"

namespace quorvel::motion {

class MotionCommands {
public:
    MotionCommands(core::AppState& state, core::ConnectionPool& pool);
    // Closes; the workers and the calls under way are joined.
    ~MotionCommands();
    MotionCommands(const MotionCommands&) = delete;
    MotionCommands& operator=(const MotionCommands&) = delete;

    // Moves a slot by a displacement, or to a target, at the speed (controller units): starts a
    // Move_Relative or Move_absolut worker, which first leaves jog mode if this program entered
    // it and writes the speed into the positioner's profile. In simulation mode only the
    // simulated position changes. Nothing once closing has begun.
    void StartRelativeMove(int slot, double displacement, double speed);
    void StartAbsoluteMove(int slot, double target, double speed);
    // A press (the signed speed) or a release (0) of a slot's jog button; see JogCommands.
    void JogCommand(int slot, double velocity) { jog_.JogCommand(slot, velocity); }
    // A jog command of the slot is being carried out or waits for its turn.
    bool JogBusy(int slot) const { return jog_.JogBusy(slot); }
    // KillAll: stops every group of the controller, over the connection kept for it and off the
    // window's thread, so it goes out at once whatever else waits. Ends the re-initialisation:
    // no kill, initialisation or home search of it starts after this. Leaves JogModeEnabled as
    // it is. Then the stop's listeners run. Window's thread.
    void KillAllGroups();
    // `listener` runs at every STOP ALL from now on, on the window's thread, while `context`
    // lives: a sequence of another window (a raster scan) stops with it at once.
    void OnStop(QObject* context, std::function<void()> listener);
    // The stop's line, for tests.
    const core::StopLine& Stops() const { return stopLine_; }
    // Kill, initialise and home the slot's group, or each of the slots in order, stopping a
    // slot at its first refusal; queued behind a re-initialisation under way. See
    // Reinitialisation. Nothing once closing has begun.
    void ReinitAxis(int slot) { ReinitAxes({slot}); }
    void ReinitAxes(const std::vector<int>& slotNumbers);
    // The re-initialisation, for its progress signals and whether it runs.
    Reinitialisation& Reinits() { return reinit_; }

    // The workers of the moves and jog commands.
    core::WorkerSet& Workers() { return workers_; }
    // Closing: no move, no press and no re-initialisation starts any more; queued jog commands
    // are dropped and every slot still jogging gets its release; a re-initialisation under way
    // ends after its current call. `then` runs on the window's thread, unless `context` has
    // been destroyed, once every worker and call has ended; meanwhile the window handles its
    // events, "STOP ALL" included.
    void EndAll(QObject* context, std::function<void()> then);
    // EndAll has begun.
    bool Closing() const { return closing_; }

    // Set while a Move_absolut worker's move is under way; cleared by the worker when the move
    // has ended, been refused or not been sent.
    std::atomic<bool> AbsoluteMoveRunning{false};

private:
    core::AppState& state_;
    core::ConnectionPool& pool_;
    bool closing_ = false;  // EndAll has begun
    core::WorkerSet workers_;
    core::StopLine stopLine_;
    struct StopListener {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    std::vector<StopListener> stopListeners_;
    JogCommands jog_{state_, pool_, workers_};
    Reinitialisation reinit_{state_, pool_};
};

}  // namespace quorvel::motion
