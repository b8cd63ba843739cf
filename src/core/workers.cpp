#include "workers.h"

#include <delays.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace quorvel::core {

namespace {

constexpr int kWaitSliceMs = 10;  // ms waited for a worker between two message rounds

}  // namespace

void Worker::run() {
    Work();
    ended_.store(true, std::memory_order_release);
}

// The acquire of Ended after the wait is what orders the worker's accesses before the
// caller's for the thread sanitizer, which does not see Qt's own locks.
void Worker::Join() {
    wait();
    [[maybe_unused]] const bool ended = Ended();
}

WorkerSet::~WorkerSet() {
    EndAll();
}

bool WorkerSet::Start(std::unique_ptr<Worker> worker) {
    if (closing_) return false;
    DropEnded();
    workers_.push_back(std::move(worker));
    workers_.back()->start();
    return true;
}

int WorkerSet::Running() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return !worker->Ended(); }));
}

void WorkerSet::EndAll() {
    Close();
    for (auto& worker : workers_) {
        while (!worker->Ended()) {
            worker->wait(QDeadlineTimer(kWaitSliceMs));
            QCoreApplication::processEvents();
        }
        worker->Join();
    }
}

void WorkerSet::DropEnded() {
    std::erase_if(workers_, [](const auto& worker) {
        if (!worker->Ended()) return false;
        worker->Join();
        return true;
    });
}

}  // namespace quorvel::core
