#include "thread_pos.h"

#include <delays.h>
#include <dialogs.h>
#include <xps_driver.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

#include "appstate.h"
#include "connectionpool.h"

namespace quorvel::app {

namespace {

constexpr unsigned long kPassPauseMs = 151;  // more than 150 ms between two passes
constexpr int kClosingGraceMs = 500;         // ms of message handling before waiting for workers
constexpr int kWaitSliceMs = 10;             // ms waited for a worker between two message rounds

}  // namespace

Positions::Positions(AppState& state, ConnectionPool& pool) : state_(state), pool_(pool) {}

void Positions::run() {
    if (!state_.simulationMode) Poll();
    ended_.store(true, std::memory_order_release);
}

// The acquire of Ended after the wait is what orders the worker's accesses before the
// caller's for the thread sanitizer, which does not see Qt's own locks.
void Positions::Join() {
    wait();
    [[maybe_unused]] const bool ended = Ended();
}

void Positions::Poll() {
    while (state_.positionPolling.load()) {
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            if (state_.shown[slot].load()) PollSlot(slot);
        }
        msleep(kPassPauseMs);
    }
}

void Positions::PollSlot(int slot) {
    const int socketId = pool_.AcquireSocket();
    if (socketId < 0) {
        platform::CurrentDialogs().Message("No socket usable to read position");
        return;
    }
    // Each call is made whatever the one before gave.
    double position = 0;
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
    pool_.ReleaseSocket(socketId);
}

bool Positions::Succeeded(int result, const char* prefix) {
    if (result == 0) return true;
    platform::CurrentDialogs().Message(QString::fromLatin1(prefix) + pool_.ErrorText(result));
    return false;
}

PositionPolling::PositionPolling(AppState& state, ConnectionPool& pool)
    : state_(state), pool_(pool) {}

PositionPolling::~PositionPolling() {
    state_.positionPolling.store(false);
    for (auto& worker : workers_) worker->Join();
}

bool PositionPolling::IsOn() const {
    return state_.positionPolling.load();
}

void PositionPolling::TurnOn() {
    if (ending_) return;
    state_.positionPolling.store(true);
    workers_.push_back(std::make_unique<Positions>(state_, pool_));
    workers_.back()->start();
}

void PositionPolling::TurnOff() {
    state_.positionPolling.store(false);
}

int PositionPolling::RunningWorkers() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Ended(); }));
}

void PositionPolling::EndAll() {
    ending_ = true;
    TurnOff();
    platform::PumpingDelay(kClosingGraceMs);
    // A worker may be waiting for a message box of the window's thread, so keep handling
    // messages while waiting for it.
    for (auto& worker : workers_) {
        while (!worker->Ended()) {
            worker->wait(QDeadlineTimer(kWaitSliceMs));
            QCoreApplication::processEvents();
        }
        worker->Join();
    }
}

}  // namespace quorvel::app
