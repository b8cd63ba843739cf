// How a window calls the controller: the calls of a command run as a task on a thread of their
// own, and the command goes on, on the window's thread, once the task has ended. The window's
// thread never waits on the controller, neither blocked nor in a nested event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/handover.h"

namespace quorvel::core {

class Tasks : public QObject {
    Q_OBJECT
public:
    Tasks();
    // Joins the threads of the tasks still running; their `done` is dropped.
    ~Tasks() override;
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    // Window's thread. Runs `work` on a thread of its own; once it has returned, `done` runs on
    // this object's thread, unless `context` has been destroyed by then. `work` touches no
    // widget: it takes its inputs by value and its sockets from the pool. Whether a command may
    // still start (closing) is its owner's to decide.
    void Run(QObject* context, std::function<void()> work, std::function<void()> done = {});

    // The same with a result handed from `work` to `done`.
    template <typename Result>
    void Run(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
        auto result = std::make_shared<std::optional<Result>>();
        Run(
            context, [work = std::move(work), result] { result->emplace(work()); },
            [done = std::move(done), result] { done(std::move(**result)); });
    }

    // Tasks started and not yet ended (their `done` may still be due).
    int Running() const;
    // Window's thread. `then` runs, unless `context` has been destroyed, once no task runs any
    // more and every `done` has run, the tasks a `done` starts included: at once when none runs.
    void WhenAllEnded(QObject* context, std::function<void()> then);

private:
    // Window's thread only: created, run and destroyed there.
    struct Continuation {
        Continuation(QObject* context, std::function<void()> call);
        // Runs the call unless its context has been destroyed meanwhile.
        void operator()() const;

        QPointer<QObject> context;
        bool hasContext;  // a null context at the start means none was asked for
        std::function<void()> call;
    };
    struct Entry {
        std::thread thread;
        Continuation done;
    };

    // Window's thread: the task's thread has handed its end over.
    void Finish(int id);
    void RunWaiters();

    int nextId_ = 0;
    std::map<int, Entry> entries_;       // window's thread only
    std::vector<Continuation> waiters_;  // window's thread only
    // An end handed over after this object is gone is dropped.
    platform::Recipient ends_;
};

// The program's tasks; created on the window's thread at first use.
Tasks& CurrentTasks();

}  // namespace quorvel::core
