// How every tab of the maintenance window talks to the controller. A command's calls run as a
// task off the window's thread, with a socket lent by the pool; each failure becomes one line of
// the error log, handed to the window's thread as it comes. The window's commands run one after
// the other in the order they were started, so the controller gets the calls, and the log the
// lines, in the order the clicks gave them; the window stays responsive meanwhile.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/connectionpool.h"
#include "platform/handover.h"

class QObject;
class QWidget;

namespace quorvel::maintenance {

class ErrorLog;

// "No socket usable for "<operation>" function": the log line of an operation that found the
// pool empty and called nothing.
QString NoSocketLine(std::string_view operation);

// decripte_erreur: the controller's text for the code, asked over a socket of its own, without
// a prefix. When no socket is free or ErrorStringGet itself fails, a text of ours that names
// the code. Any thread; it waits on the controller, so the window's thread calls it only in a
// task.
QString DescribeError(core::ConnectionPool& pool, std::int32_t code);

// What a command's task sees of the link: the pool, and the log, whose lines it hands to the
// window's thread. The task's thread only.
class TaskLink {
public:
    TaskLink(core::ConnectionPool& pool, std::function<void(const QString&)> log)
        : pool_(pool), log_(std::move(log)) {}

    core::ConnectionPool& Pool() { return pool_; }
    // Queued to the window's thread, where it is added before the command's continuation runs.
    void Log(const QString& line) { log_(line); }
    // True for 0; else logs the controller's text for the code, fetched here.
    bool Check(int result);
    // Runs calls(socketId) with one socket, given back afterwards. Without a free socket nothing
    // is called and nothing given back: the operation's NoSocketLine is logged, and false.
    template <typename Calls>
    bool WithSocket(std::string_view operation, Calls&& calls) {
        const core::SocketLease socket(pool_);
        if (!socket) {
            Log(NoSocketLine(operation));
            return false;
        }
        calls(socket.Id());
        return true;
    }

private:
    core::ConnectionPool& pool_;
    std::function<void(const QString&)> log_;
};

// Window's thread only.
class ConsoleLink {
public:
    ConsoleLink(core::ConnectionPool& pool, ErrorLog& log);
    // Commands not started are dropped; the one running ends on its own, its result dropped.
    ~ConsoleLink();
    ConsoleLink(const ConsoleLink&) = delete;
    ConsoleLink& operator=(const ConsoleLink&) = delete;

    core::ConnectionPool& Pool() { return pool_; }
    // A line at the end of the log, after those of the commands started before it.
    void Log(const QString& line);
    // Commands started and not yet ended.
    int Pending() const { return static_cast<int>(queue_.size()); }

    // Starts a command: once those started before it have ended, work(TaskLink&) runs as a task
    // off the window's thread, the lines it logs added as they come; then done(result) runs on
    // the window's thread (done() for a work without result). `busy`, the command's controls, are
    // disabled with a busy cursor from now until done. `work` touches no widget: it takes its
    // inputs by value, read before.
    template <typename Work, typename Done>
    void Run(std::vector<QWidget*> busy, Work work, Done done) {
        using Result = std::invoke_result_t<Work&, TaskLink&>;
        if constexpr (std::is_void_v<Result>) {
            Run(
                std::move(busy),
                [work = std::move(work)](TaskLink& task) mutable {
                    work(task);
                    return true;
                },
                [done = std::move(done)](bool) mutable { done(); });
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            Enqueue(
                std::move(busy),
                [work = std::move(work), result](TaskLink& task) mutable {
                    result->emplace(work(task));
                },
                [done = std::move(done), result]() mutable { done(std::move(**result)); });
        }
    }

    // The same with one socket for work(socketId, TaskLink&), taken in the task as
    // TaskLink::WithSocket takes it: without a free socket nothing is called, the operation's
    // NoSocketLine is logged and `done` does not run. `operation` is a literal.
    template <typename Work, typename Done>
    void RunWithSocket(std::string_view operation, std::vector<QWidget*> busy, Work work,
                       Done done) {
        using Result = std::invoke_result_t<Work&, int, TaskLink&>;
        if constexpr (std::is_void_v<Result>) {
            RunWithSocket(
                operation, std::move(busy),
                [work = std::move(work)](int socket, TaskLink& task) mutable {
                    work(socket, task);
                    return true;
                },
                [done = std::move(done)](bool) mutable { done(); });
        } else {
            Run(
                std::move(busy),
                [operation, work = std::move(work)](TaskLink& task) mutable {
                    std::optional<Result> result;
                    task.WithSocket(operation,
                                    [&](int socket) { result.emplace(work(socket, task)); });
                    return result;
                },
                [done = std::move(done)](std::optional<Result> result) mutable {
                    if (result) done(std::move(*result));
                });
        }
    }

private:
    struct Command;

    // `work` empty: `finish` is a step on the window's thread only, in its turn.
    void Enqueue(std::vector<QWidget*> busy, std::function<void(TaskLink&)> work,
                 std::function<void()> finish);
    // Starts the command at the front, if none runs.
    void StartNext();
    // The command at the front has ended: its continuation, then the next command.
    void Finish();

    core::ConnectionPool& pool_;
    ErrorLog& log_;
    // The tasks' context: gone with the link, so a task that ends later changes nothing.
    std::unique_ptr<QObject> context_;
    // The tasks' lines: handed over as the tasks' ends are, so each is in before its task's end
    // is handled; dropped once the link is gone.
    platform::Recipient lines_;
    std::deque<std::shared_ptr<Command>> queue_;  // the front one runs while running_
    bool running_ = false;
    bool finishing_ = false;  // the front one's continuation runs: its own lines go in at once
};

}  // namespace quorvel::maintenance
