/*
 * Runs the window's commands one at a time from a queue whose front entry is the one in progress.
 * Enqueue appends and StartNext launches the front as a task; the task's end comes back to Finish
 * on the window's thread, which runs the continuation, removes the entry and starts the next. Log
 * lines join the same queue, so they keep their place among the commands.
 */
#include "maintenance/consolelink.h"

#include <QObject>

#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "maintenance/errorlog.h"
#include "platform/busycue.h"

namespace quorvel::maintenance {

QString NoSocketLine(std::string_view operation) {
    return QStringLiteral("No socket usable for \"%1\" function")
        .arg(QString::fromLatin1(operation.data(), static_cast<qsizetype>(operation.size())));
}

QString DescribeError(core::ConnectionPool& pool, std::int32_t code) {
    // A second socket when the failed call's command still holds its own; if the pool has none
    // left, the line gives the bare code.
    const core::SocketLease socket(pool);
    if (!socket) {
        return NoSocketLine("ErrorStringGet") + QStringLiteral(" (error code %1)").arg(code);
    }
    char buffer[kXpsTextSize] = {};
    const int result = ErrorStringGet(socket.Id(), code, buffer, sizeof buffer);
    if (result != 0) {
        return QStringLiteral("Error code %1 (no text: ErrorStringGet returned %2)")
            .arg(code)
            .arg(result);
    }
    return QString::fromLatin1(buffer);
}

bool TaskLink::Check(int result) {
    if (result == 0) return true;
    Log(DescribeError(pool_, result));
    return false;
}

struct ConsoleLink::Command {
    std::unique_ptr<platform::BusyCue> cue;
    std::function<void(TaskLink&)> work;
    std::function<void()> finish;
};

ConsoleLink::ConsoleLink(core::ConnectionPool& pool, ErrorLog& log)
    : pool_(pool), log_(log), context_(std::make_unique<QObject>()) {}

// Defined here because destroying context_ needs the complete QObject, which the header only
// declares.
ConsoleLink::~ConsoleLink() = default;

// A line of the window's thread waits for the commands started before it.
void ConsoleLink::Log(const QString& line) {
    if (queue_.empty() || finishing_) {
        log_.AddLine(line);
        return;
    }
    Enqueue({}, {}, [this, line] { log_.AddLine(line); });
}

void ConsoleLink::Enqueue(std::vector<QWidget*> busy, std::function<void(TaskLink&)> work,
                          std::function<void()> finish) {
    auto command = std::make_shared<Command>();
    // Made on queuing, not on starting, so the controls are already disabled while the command
    // waits.
    if (!busy.empty()) command->cue = std::make_unique<platform::BusyCue>(busy);
    command->work = std::move(work);
    command->finish = std::move(finish);
    queue_.push_back(std::move(command));
    StartNext();
}

void ConsoleLink::StartNext() {
    while (!running_ && !queue_.empty()) {
        const std::shared_ptr<Command> command = queue_.front();
        if (!command->work) {
            Finish();
            continue;
        }
        running_ = true;
        // Handed over as the task's end is, and before it: the lines are in when `done` runs.
        auto post = [poster = lines_.MakePoster(), log = &log_](const QString& line) {
            poster([log, line] { log->AddLine(line); });
        };
        // The task gets copies and the pool's address, not the link; `this` is used only in the
        // end handler, which is tied to context_.
        core::CurrentTasks().Run(
            context_.get(),
            [pool = &pool_, work = command->work, post] {
                TaskLink task(*pool, post);
                work(task);
            },
            [this] { Finish(); });
    }
}

// The controls are given back first, so the continuation has the last word on their state.
void ConsoleLink::Finish() {
    const std::shared_ptr<Command> command = queue_.front();
    command->cue.reset();
    finishing_ = true;
    if (command->finish) command->finish();
    finishing_ = false;
    // Removed only after the continuation, so Pending() still counts the command there and
    // running_ keeps a command it starts waiting its turn.
    queue_.pop_front();
    running_ = false;
    StartNext();
}

}  // namespace quorvel::maintenance
