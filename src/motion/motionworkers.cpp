#include "motionworkers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace quorvel::motion {

namespace {

constexpr int kWaitSliceMs = 10;  // ms waited for a worker between two message rounds

}  // namespace

MotionWorker::MotionWorker(const app::AppState& state, app::ConnectionPool& pool, int slot)
    : pool_(pool), group_(state.GroupName[slot]) {}

void MotionWorker::run() {
    Work();
    ended_.store(true, std::memory_order_release);
}

// The acquire of Ended after the wait is what orders the worker's accesses before the
// caller's for the thread sanitizer, which does not see Qt's own locks.
void MotionWorker::Join() {
    wait();
    [[maybe_unused]] const bool ended = Ended();
}

MotionWorkers::~MotionWorkers() {
    EndAll();
}

bool MotionWorkers::Start(std::unique_ptr<MotionWorker> worker) {
    if (closing_) return false;
    DropEnded();
    workers_.push_back(std::move(worker));
    workers_.back()->start();
    return true;
}

int MotionWorkers::Running() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Ended(); }));
}

void MotionWorkers::EndAll() {
    closing_ = true;
    for (auto& worker : workers_) {
        while (!worker->Ended()) {
            worker->wait(QDeadlineTimer(kWaitSliceMs));
            QCoreApplication::processEvents();
        }
        worker->Join();
    }
}

void MotionWorkers::DropEnded() {
    std::erase_if(workers_, [](const auto& worker) {
        if (!worker->Ended()) return false;
        worker->Join();
        return true;
    });
}

}  // namespace quorvel::motion
