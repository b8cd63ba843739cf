// The jog commands of the slots: each press and release of a jog button becomes one Jog worker;
// a slot's commands reach the controller one after the other, in the order of the events.
#pragma once

#include <appstate.h>
#include <connectionpool.h>

#include <QObject>
#include <deque>
#include <mutex>

#include "motionworkers.h"
#include "thread_jog.h"

namespace quorvel::motion {

class JogCommands {
public:
    JogCommands(core::AppState& state, core::ConnectionPool& pool, core::WorkerSet& workers);

    // In simulation mode adds the velocity to the simulated position. Otherwise queues the
    // command behind the slot's earlier ones and returns: a command goes out as soon as the
    // worker of the one before has ended. Going out, it puts the group into jog mode if this
    // program has not yet, and starts its worker. Nothing once closing has begun. Window's
    // thread.
    void JogCommand(int slot, double velocity);
    // A command of the slot is being carried out or waits for its turn. Window's thread.
    bool JogBusy(int slot) const;

    // Closing: what is queued is dropped, a slot whose last command sent was a press gets a
    // release, and this returns, handling messages, once those releases have been written.
    // Presses are refused from now on.
    void EndAll();

private:
    // Sends the slot's next command unless one is being carried out.
    void SendNext(int slot);
    void Send(int slot, double velocity);
    // The slot's worker has done: SendNext on the window's thread. Worker's thread.
    void WorkerDone(int slot);
    void EnterJogMode(int slot);
    bool AnyBusy() const;

    core::AppState& state_;
    core::ConnectionPool& pool_;
    core::WorkerSet& workers_;
    core::SlotArray<JogSlot> shared_;
    // Per slot, window's thread: velocities (units/s) of the commands waiting for their turn.
    core::SlotArray<std::deque<double>> pending_;
    // Per slot, window's thread: the last command sent was a press.
    core::SlotArray<bool> pressSent_;
    bool closing_ = false;
    // Receives the ends of the workers on the window's thread; their queued calls go with it.
    QObject ends_;
    std::mutex handOver_;  // orders posting an end before its call runs
};

}  // namespace quorvel::motion
