// The jog commands of the slots: each press and release of a jog button becomes one Jog worker;
// a slot's commands reach the controller one after the other, in the order of the events.
#pragma once

#include <appstate.h>
#include <connectionpool.h>

#include <atomic>
#include <deque>

#include "motionworkers.h"

namespace quorvel::motion {

class JogCommands {
public:
    JogCommands(core::AppState& state, core::ConnectionPool& pool, core::WorkerSet& workers);

    // In simulation mode adds the velocity to the simulated position. Otherwise queues the
    // command behind the slot's earlier ones and, unless a call further out on the window's
    // thread already sends them, sends the queue: each command waits, handling window
    // messages, until the worker of the one before has finished, then puts the group into jog
    // mode if this program has not yet, and starts its worker. Window's thread.
    void JogCommand(int slot, double velocity);
    // A command of the slot is being carried out.
    bool JogBusy(int slot) const { return jogBusy_[slot].load(); }

private:
    void SendQueue(int slot);
    void Send(int slot, double velocity);
    void EnterJogMode(int slot);

    core::AppState& state_;
    core::ConnectionPool& pool_;
    core::WorkerSet& workers_;
    // Per slot: set by the window's thread when it takes a command, cleared by that command's
    // worker when it has written (or on the window's thread when no worker could start).
    core::SlotArray<std::atomic<bool>> jogBusy_;
    // Per slot, window's thread: velocities (units/s) of the commands waiting for their turn.
    core::SlotArray<std::deque<double>> pending_;
    // Per slot, window's thread: a JogCommand call is sending the slot's queue.
    core::SlotArray<bool> sending_;
};

}  // namespace quorvel::motion
