#include "core/tasks.h"

#include <QCoreApplication>

#include "platform/handover.h"

namespace quorvel::core {

// The hand-over is made here, on the window's thread, before a task's thread first uses it.
Tasks::Tasks() {
    platform::GuiHandOver();
}

Tasks::~Tasks() {
    for (auto& [id, entry] : entries_) entry.thread.join();
}

void Tasks::Run(QObject* context, std::function<void()> work, std::function<void()> done) {
    const int id = nextId_++;
    Entry& entry = entries_.emplace(id, Entry{{}, {context, std::move(done)}}).first->second;
    // The end is handed over from within the thread: its handling joins the thread, which has
    // then nothing left to run.
    entry.thread = std::thread([this, id, post = ends_.MakePoster(), work = std::move(work)] {
        work();
        post([this, id] { Finish(id); });
    });
}

Tasks::Continuation::Continuation(QObject* context, std::function<void()> call)
    : context(context), hasContext(context != nullptr), call(std::move(call)) {}

void Tasks::Continuation::operator()() const {
    if (call && (!hasContext || context)) call();
}

void Tasks::Finish(int id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry entry = std::move(found->second);
    entries_.erase(found);
    entry.thread.join();
    entry.done();
    if (entries_.empty()) RunWaiters();
}

void Tasks::WhenAllEnded(QObject* context, std::function<void()> then) {
    waiters_.push_back({context, std::move(then)});
    if (entries_.empty()) RunWaiters();
}

// A waiter may start tasks: those after it then wait for them too.
void Tasks::RunWaiters() {
    while (!waiters_.empty() && entries_.empty()) {
        const Continuation waiter = std::move(waiters_.front());
        waiters_.erase(waiters_.begin());
        waiter();
    }
}

int Tasks::Running() const {
    return static_cast<int>(entries_.size());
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
