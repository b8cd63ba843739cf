#include "motion/jogcommands.h"

#include <memory>
#include <utility>

#include "driver/xps_driver.h"
#include "motion/controllercall.h"
#include "platform/dialogs.h"

namespace quorvel::motion {

JogCommands::JogCommands(core::AppState& state, core::ConnectionPool& pool,
                         core::WorkerSet& workers)
    : state_(state), pool_(pool), workers_(workers) {
    retries_.setInterval(kReleaseRetryMs);
    QObject::connect(&retries_, &QTimer::timeout, [this] { RetryReleases(); });
}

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

// A release still lost needs nothing here: leaving jog mode after this brakes the group.
void JogCommands::EndAll(std::function<void()> released) {
    closing_ = true;
    released_ = std::move(released);
    retries_.stop();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        pending_[slot].clear();
        if (pressSent_[slot]) pending_[slot].push_back(0);
        SendNext(slot);
    }
    ReleasedAtClosing();
}

// Each worker's end is an event of this thread, which sends the command after it; the last
// one's end finds nothing left.
void JogCommands::ReleasedAtClosing() {
    if (!closing_ || !released_ || AnyBusy()) return;
    std::exchange(released_, nullptr)();
}

// Also reached from the end of a worker that was not the one now carried out: then it sends
// nothing.
void JogCommands::SendNext(int slot) {
    if (shared_[slot].busy.load() || pending_[slot].empty()) return;
    const double velocity = pending_[slot].front();
    pending_[slot].pop_front();
    Send(slot, velocity, Jog::Kind::kCommand);
}

// A retry never puts the group into jog mode: it only goes out while the group is in it.
void JogCommands::Send(int slot, double velocity, Jog::Kind kind) {
    shared_[slot].busy.store(true);
    pressSent_[slot] = velocity != 0;
    BeforeCommand enterJogMode;
    if (kind == Jog::Kind::kCommand) {
        enterJogMode = [this, slot] {
            if (!state_.JogModeEnabled[slot].load()) EnterJogMode(slot);
            return true;
        };
    }
    auto worker = std::make_unique<Jog>(
        state_, pool_, slot, velocity, kind, shared_[slot], std::move(enterJogMode),
        // Posted from within the worker's Work rather than on QThread::finished, whose emission
        // comes after the worker's last access the owner can see (Ended).
        [this, slot, post = ends_.MakePoster()](bool releaseLost) {
            post([this, slot, releaseLost] { Ended(slot, releaseLost); });
        });
    if (!workers_.Start(std::move(worker))) {
        shared_[slot].busy.store(false);
        pending_[slot].clear();
    }
}

// A command queued behind the release supersedes it.
void JogCommands::Ended(int slot, bool releaseLost) {
    NoteRelease(slot, releaseLost && pending_[slot].empty());
    SendNext(slot);
    ReleasedAtClosing();
}

void JogCommands::NoteRelease(int slot, bool lost) {
    const bool wasLost = std::exchange(releaseLost_[slot], lost);
    if (!lost || wasLost) return;
    platform::CurrentDialogs().Notify(
        QString::fromLatin1(state_.GroupName[slot].c_str()) +
        ": the jog release did not reach the controller; the axis may still be moving");
    if (!closing_) retries_.start();
}

// A slot taken out of jog mode meanwhile (a move, a re-initialisation) jogs no more.
void JogCommands::RetryReleases() {
    bool anyLost = false;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (!releaseLost_[slot]) continue;
        if (!state_.JogModeEnabled[slot].load()) {
            releaseLost_[slot] = false;
            continue;
        }
        anyLost = true;
        if (!JogBusy(slot)) Send(slot, 0, Jog::Kind::kRetry);
    }
    if (!anyLost) retries_.stop();
}

// Worker's thread.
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
