#include "core/workers.h"

#include <algorithm>

#include "core/tasks.h"

namespace quorvel::core {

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
    Close();
    for (const auto& worker : workers_) worker->Join();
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

void WorkerSet::EndAll(QObject* context, std::function<void()> then) {
    Close();
    CurrentTasks().Run(
        context,
        [workers = workers_] {
            for (const auto& worker : workers) worker->Join();
        },
        std::move(then));
}

void WorkerSet::DropEnded() {
    std::erase_if(workers_, [](const auto& worker) {
        if (!worker->Ended()) return false;
        worker->Join();
        return true;
    });
}

}  // namespace quorvel::core
