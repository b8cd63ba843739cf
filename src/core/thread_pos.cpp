/*
 * Polls the controller for each shown slot on a worker thread and publishes the readings through
 * atomics in the shared AppState. One flag there, positionPolling, is the only stop signal: TurnOn
 * sets it and starts a worker, TurnOff clears it, and the worker's loop ends when it next reads
 * it. Closing first bars new workers, then clears the flag, and joins the workers after a grace
 * period.
 */
#include "core/thread_pos.h"

#include <QTimer>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "driver/xps_driver.h"
#include "platform/dialogs.h"

namespace quorvel::core {

namespace {

constexpr unsigned long kPassPauseMs = 151;  // more than 150 ms between two passes
constexpr int kClosingGraceMs = 500;         // ms before waiting for the workers

}  // namespace

Positions::Positions(AppState& state, ConnectionPool& pool) : state_(state), pool_(pool) {}

void Positions::Work() {
    if (!state_.simulationMode) Poll();
}

void Positions::Poll() {
    // Read once per pass, so after a switch-off the remaining slots and the pause still run.
    while (state_.positionPolling.load()) {
        reportedThisPass_ = false;
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            if (state_.shown[slot].load()) PollSlot(slot);
        }
        // Only a pass without any failure ends the outage; the next failure then sets a new text.
        if (!reportedThisPass_) outageText_.clear();
        msleep(kPassPauseMs);
    }
}

void Positions::PollSlot(int slot) {
    const SocketLease socket(pool_);
    if (!socket) {
        Report("No socket usable to read position");
        return;
    }
    const int socketId = socket.Id();
    // Each call is made whatever the one before gave.
    double position = 0;
    // A failed read publishes 0 as the position, while the two statuses below keep their last good
    // value.
    if (!Succeeded(GroupPositionCurrentGet(socketId, state_.GroupName[slot].c_str(), 1, &position),
                   "Get position : ")) {
        position = 0;
    }
    state_.PolledPosition[slot].store(position);

    int groupStatus = 0;
    if (Succeeded(GroupStatusGet(socketId, state_.GroupName[slot].c_str(), &groupStatus),
                  "Get status : ")) {
        state_.PolledGroupStatus[slot].store(groupStatus);
    }

    int hardwareStatus = 0;
    if (Succeeded(PositionerHardwareStatusGet(socketId, state_.PositionerName[slot].c_str(),
                                              &hardwareStatus),
                  "Get hardware status : ")) {
        state_.PolledHardwareStatus[slot].store(hardwareStatus);
    }
}

bool Positions::Succeeded(int result, const char* prefix) {
    if (result == 0) return true;
    if (!reportedThisPass_) Report(QString::fromLatin1(prefix) + pool_.ErrorText(result));
    return false;
}

// One line a pass, and the same one while the failures last, whatever they say from pass to
// pass (no reply, connection lost): one outage is one line on the strip, which counts it.
void Positions::Report(const QString& text) {
    reportedThisPass_ = true;
    if (outageText_.isEmpty()) outageText_ = text;
    platform::CurrentDialogs().Notify(outageText_);
}

PositionPolling::PositionPolling(AppState& state, ConnectionPool& pool)
    : state_(state), pool_(pool) {}

PositionPolling::~PositionPolling() {
    // Must precede the destruction of workers_, whose destructor joins: with the flag still set, a
    // polling worker would never end.
    TurnOff();
}

bool PositionPolling::IsOn() const {
    return state_.positionPolling.load();
}

void PositionPolling::TurnOn() {
    if (workers_.Closing()) return;
    // Set before the start, since a worker that finds the flag off ends at once.
    state_.positionPolling.store(true);
    workers_.Start(std::make_unique<Positions>(state_, pool_));
}

void PositionPolling::TurnOff() {
    state_.positionPolling.store(false);
}

int PositionPolling::RunningWorkers() const {
    return workers_.Running();
}

void PositionPolling::EndAll(QObject* context, std::function<void()> then) {
    workers_.Close();
    TurnOff();
    // The timer holds a bare this, so this object must outlive the grace period unless context is
    // destroyed first, which cancels the call.
    QTimer::singleShot(kClosingGraceMs, context, [this, context, then = std::move(then)]() mutable {
        workers_.EndAll(context, std::move(then));
    });
}

}  // namespace quorvel::core
