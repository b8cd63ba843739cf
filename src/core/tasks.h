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

namespace quorvel::core {

class Tasks : public QObject {
    Q_OBJECT
public:
    Tasks();
    ~Tasks() override;  // WaitAll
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
    // Closing: handles events until every task has ended and its `done` has run, those that
    // a `done` starts included; the window stays responsive meanwhile.
    void WaitAll();

private:
    struct Entry {
        std::thread thread;
        QPointer<QObject> context;   // window's thread only
        std::function<void()> done;  // window's thread only: created, run and destroyed there
        bool hasContext = false;     // a null context at the start means none was asked for
    };

    // Window's thread: the task's thread has handed its end over.
    void Finish(int id);

    int nextId_ = 0;
    std::map<int, Entry> entries_;  // window's thread only
};

// The program's tasks; created on the window's thread at first use.
Tasks& CurrentTasks();

}  // namespace quorvel::core
