// The jog commands of the slots: each press and release of a jog button becomes one Jog worker;
// a slot's commands reach the controller one after the other, in the order of the events. A
// release that did not reach the controller is sent again until one does.
#pragma once

#include <QTimer>
#include <deque>
#include <functional>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "motion/motionworkers.h"
#include "motion/thread_jog.h"
#include "platform/handover.h"

namespace quorvel::motion {

class JogCommands {
public:
    // Period of sending a lost release again.
    static constexpr int kReleaseRetryMs = 500;

    JogCommands(core::AppState& state, core::ConnectionPool& pool, core::WorkerSet& workers);

    // In simulation mode adds the velocity to the simulated position. Otherwise queues the
    // command behind the slot's earlier ones and returns: a command goes out as soon as the
    // worker of the one before has ended. Its worker first puts the group into jog mode if this
    // program has not yet. Nothing once closing has begun. Window's thread.
    void JogCommand(int slot, double velocity);
    // A command of the slot is being carried out or waits for its turn. Window's thread.
    bool JogBusy(int slot) const;

    // Closing: what is queued is dropped and a slot whose last command sent was a press gets a
    // release; `released` runs on the window's thread once those releases have been written
    // (at once when there is none). Presses and retries are refused from now on.
    void EndAll(std::function<void()> released);

private:
    // Sends the slot's next command unless one is being carried out.
    void SendNext(int slot);
    void Send(int slot, double velocity, Jog::Kind kind);
    void Ended(int slot, bool releaseLost);
    // Keeps whether the slot's last release is lost; tells the operator once when it becomes so.
    void NoteRelease(int slot, bool lost);
    // Timer: each lost release goes out again, as a retry, when its slot is free.
    void RetryReleases();
    void EnterJogMode(int slot);
    bool AnyBusy() const;
    // Closing: runs `released_` once no slot's command is under way or waiting.
    void ReleasedAtClosing();

    core::AppState& state_;
    core::ConnectionPool& pool_;
    core::WorkerSet& workers_;
    core::SlotArray<JogSlot> shared_;
    // Per slot, window's thread: velocities (units/s) of the commands waiting for their turn.
    core::SlotArray<std::deque<double>> pending_;
    // Per slot, window's thread: the last command sent was a press.
    core::SlotArray<bool> pressSent_;
    // Per slot, window's thread: the last release did not reach the controller and no command
    // came after it; the group may still be jogging.
    core::SlotArray<bool> releaseLost_;
    QTimer retries_;  // runs while a release is lost
    bool closing_ = false;
    std::function<void()> released_;  // what closing does once the releases have gone out
    // The ends of the workers, handed to the window's thread; they go with this object.
    platform::Recipient ends_;
};

}  // namespace quorvel::motion
