#include "jogcommands.h"

#include <delays.h>
#include <xps_driver.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "controllercall.h"

namespace quorvel::motion {

JogCommands::JogCommands(core::AppState& state, core::ConnectionPool& pool,
                         core::WorkerSet& workers)
    : state_(state), pool_(pool), workers_(workers) {}

void JogCommands::JogCommand(int slot, double velocity) {
    if (closing_) return;
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(state_.SimulatedPosition[slot].load() + velocity);
        return;
    }
    pending_[slot].push_back(velocity);
    SendNext(slot);
}

bool JogCommands::JogBusy(int slot) const {
    return shared_[slot].busy.load() || !pending_[slot].empty();
}

void JogCommands::EndAll() {
    closing_ = true;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        pending_[slot].clear();
        if (pressSent_[slot]) pending_[slot].push_back(0);
        SendNext(slot);
    }
    // Each worker's end is an event of this thread, which sends the command after it.
    while (AnyBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Also reached from the end of a worker that was not the one now carried out: then it sends
// nothing.
void JogCommands::SendNext(int slot) {
    if (shared_[slot].busy.load() || pending_[slot].empty()) return;
    const double velocity = pending_[slot].front();
    pending_[slot].pop_front();
    Send(slot, velocity);
}

// The worker is started even when entering jog mode failed.
void JogCommands::Send(int slot, double velocity) {
    shared_[slot].busy.store(true);
    pressSent_[slot] = velocity != 0;
    if (!state_.JogModeEnabled[slot].load()) EnterJogMode(slot);
    auto worker = std::make_unique<Jog>(state_, pool_, slot, velocity, shared_[slot],
                                        [this, slot] { WorkerDone(slot); });
    if (!workers_.Start(std::move(worker))) {
        shared_[slot].busy.store(false);
        pending_[slot].clear();
    }
}

// Posted from within the worker's Work rather than on QThread::finished, whose emission comes
// after the worker's last access the owner can see (Ended), so deleting the worker could race
// with it. The posting lock is taken first on the window's thread, as Dialogs::Notify does: Qt's
// event queue lock, which orders the two, is invisible to the thread sanitizer.
void JogCommands::WorkerDone(int slot) {
    std::unique_lock posting(handOver_);
    QMetaObject::invokeMethod(
        &ends_,
        [this, slot] {
            { const std::lock_guard handOver(handOver_); }
            SendNext(slot);
        },
        Qt::QueuedConnection);
}

void JogCommands::EnterJogMode(int slot) {
    WithSocket(pool_, "No Socket usable for jog", [&](int socketId) {
        if (Succeeded(pool_, GroupJogModeEnable(socketId, state_.GroupName[slot].c_str()),
                      "Enable Jog : ")) {
            state_.JogModeEnabled[slot].store(true);
        }
    });
}

bool JogCommands::AnyBusy() const {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (JogBusy(slot)) return true;
    }
    return false;
}

}  // namespace quorvel::motion
