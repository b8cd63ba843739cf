#include "tasks.h"

#include <handover.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

namespace quorvel::core {

namespace {

constexpr int kWaitSliceMs = 10;  // ms of event handling between two looks at the tasks

}  // namespace

// The hand-over is made here, on the window's thread, before a task's thread first uses it.
Tasks::Tasks() {
    platform::GuiHandOver();
}

Tasks::~Tasks() {
    WaitAll();
}

void Tasks::Run(QObject* context, std::function<void()> work, std::function<void()> done) {
    const int id = nextId_++;
    Entry& entry = entries_[id];
    entry.context = context;
    entry.hasContext = context != nullptr;
    entry.done = std::move(done);
    // The end is handed over from within the thread: its handling joins the thread, which has
    // then nothing left to run.
    entry.thread = std::thread([this, id, work = std::move(work)] {
        work();
        platform::GuiHandOver().Post([this, id] { Finish(id); });
    });
}

void Tasks::Finish(int id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry entry = std::move(found->second);
    entries_.erase(found);
    entry.thread.join();
    if (entry.done && (!entry.hasContext || entry.context)) entry.done();
}

int Tasks::Running() const {
    return static_cast<int>(entries_.size());
}

void Tasks::WaitAll() {
    while (!entries_.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitSliceMs);
        if (!entries_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Tasks& CurrentTasks() {
    static Tasks* tasks = [] {
        auto* created = new Tasks;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
        }
        return created;
    }();
    return *tasks;
}

}  // namespace quorvel::core
