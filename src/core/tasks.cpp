#include "tasks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>

namespace quorvel::core {

namespace {

constexpr int kWaitSliceMs = 10;  // ms of event handling between two looks at the tasks

// Orders posting a task's end before its handling. Not a member: the handling takes it before
// it reads anything the task's thread wrote, its own captures included.
std::mutex& HandOverMutex() {
    static std::mutex handOver;
    return handOver;
}

}  // namespace

Tasks::~Tasks() {
    WaitAll();
}

void Tasks::Run(QObject* context, std::function<void()> work, std::function<void()> done) {
    const int id = nextId_++;
    Entry& entry = entries_[id];
    entry.context = context;
    entry.hasContext = context != nullptr;
    entry.done = std::move(done);
    // The end is posted from within the thread: its handling joins the thread, which has then
    // nothing left to run. The posting lock is taken first on this side, as Dialogs does: Qt's
    // event queue lock, which orders the two, is invisible to the thread sanitizer.
    entry.thread = std::thread([this, id, work = std::move(work)] {
        work();
        std::unique_lock posting(HandOverMutex());
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                { const std::lock_guard handOver(HandOverMutex()); }
                Finish(id);
            },
            Qt::QueuedConnection);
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
