#include "jogcommands.h"

#include <delays.h>
#include <xps_driver.h>

#include <memory>

#include "controllercall.h"
#include "thread_jog.h"

namespace quorvel::motion {

JogCommands::JogCommands(core::AppState& state, core::ConnectionPool& pool,
                         core::WorkerSet& workers)
    : state_(state), pool_(pool), workers_(workers) {}

void JogCommands::JogCommand(int slot, double velocity) {
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(state_.SimulatedPosition[slot].load() + velocity);
        return;
    }
    if (workers_.Closing()) return;
    pending_[slot].push_back(velocity);
    // A release that arrives while the press still waits (its handler runs inside that wait)
    // joins the queue rather than overtaking the press.
    if (sending_[slot]) return;
    sending_[slot] = true;
    SendQueue(slot);
    sending_[slot] = false;
}

void JogCommands::SendQueue(int slot) {
    auto& queue = pending_[slot];
    while (!queue.empty() && !workers_.Closing()) {
        // No pause between the tests: the worker of the command before ends within a call.
        while (jogBusy_[slot].load() && !workers_.Closing()) platform::PumpOneMessage();
        if (workers_.Closing()) break;
        const double velocity = queue.front();
        queue.pop_front();
        jogBusy_[slot].store(true);
        Send(slot, velocity);
    }
    // Closing began meanwhile: what is left is dropped; closing takes the group out of jog
    // mode, which also brings it to rest.
    queue.clear();
}

// The worker is started even when entering jog mode failed.
void JogCommands::Send(int slot, double velocity) {
    if (!state_.JogModeEnabled[slot].load()) EnterJogMode(slot);
    auto worker = std::make_unique<Jog>(state_, pool_, slot, velocity, jogBusy_[slot]);
    if (!workers_.Start(std::move(worker))) jogBusy_[slot].store(false);
}

void JogCommands::EnterJogMode(int slot) {
    WithSocket(pool_, "No Socket usable for jog", [&](int socketId) {
        if (Succeeded(pool_, GroupJogModeEnable(socketId, state_.GroupName[slot].c_str()),
                      "Enable Jog : ")) {
            state_.JogModeEnabled[slot].store(true);
        }
    });
}

}  // namespace quorvel::motion
