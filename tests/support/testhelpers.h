// Small helpers for tests: waiting with a deadline, worker threads that cannot hang a test,
// whole-file bytes, a scoped C locale, file permissions that hold for root.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform {
class StallMeter;
}
namespace quorvel::core {
class Tasks;
}

namespace quorvel::test {

// Handles Qt events of the calling thread until `done` holds or `timeoutMs` has passed. True
// when it holds; in an assertion a timeout says that the condition did not hold in time.
testing::AssertionResult WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Starts an asynchronous end, `start(done)`, and handles events until `done` has been called or
// `timeoutMs` has passed.
testing::AssertionResult AwaitEnd(const std::function<void(std::function<void()>)>& start,
                                  int timeoutMs = 15000);

// Handles events until the window's closing sequence has run (its IsClosed holds).
template <typename Window>
testing::AssertionResult ClosingEnded(const Window& window, int timeoutMs = 15000) {
    return WaitUntil([&window] { return window.IsClosed(); }, timeoutMs)
           << " (the window's closing sequence)";
}

// Asks the window to close, then ClosingEnded.
template <typename Window>
testing::AssertionResult CloseWindow(Window& window, int timeoutMs = 15000) {
    window.close();
    return ClosingEnded(window, timeoutMs);
}

// Handles events until no task of `tasks` runs any more and every continuation has run.
testing::AssertionResult TasksEnded(core::Tasks& tasks, int timeoutMs = 15000);
testing::AssertionResult TasksEnded(int timeoutMs = 15000);  // the program's tasks

// Whether the window's thread stayed live while something it must not wait on took `waitMs` (a
// controller call slowed to that, a pause the old code made): a thread that waited stalls for
// all of it, a live one for a paint or two. Half the wait tells the two apart on a loaded
// machine; under a sanitizer it is not judged. The stall table test prints the figures.
testing::AssertionResult StayedLive(const platform::StallMeter& meter, int waitMs);

// A test's worker thread whose calls may wait on the GUI thread (dialog calls do). Finish
// handles the calling thread's events until the worker has ended, then joins it.
class TestWorker {
public:
    explicit TestWorker(std::function<void()> body);
    // Finishes a worker still running; one that does not end in time stops the process with a
    // message, since it still uses the test's state.
    ~TestWorker();
    TestWorker(const TestWorker&) = delete;
    TestWorker& operator=(const TestWorker&) = delete;

    testing::AssertionResult Finish(int timeoutMs = 5000);
    bool Ended() const { return ended_; }

private:
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The child `name` of `parent`, of the given kind; a missing one fails the test, naming it.
template <typename Widget = QObject>
Widget* FindChild(const QObject& parent, const QString& name) {
    auto* child = parent.findChild<Widget*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

// One request of the emulator's journal: the operation and its arguments as on the wire.
struct JournalRequest {
    QString operation;
    QStringList arguments;
};
// The requests of a journal file in order, the connection left out; a non-empty `operation`
// keeps those of that operation only.
std::vector<JournalRequest> ReadJournal(const QString& path, const QString& operation = {});
// The arguments of each request of the operation, joined by blanks.
QStringList SentArguments(const QString& path, const QString& operation);

// Switches the C locale (LC_ALL) for the scope, e.g. to "de_DE.UTF-8" whose decimal separator
// is ","; Available() is false when the system lacks that locale.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Available() const { return available_; }

private:
    std::string previous_;
    bool available_;
};

// Files the process writes are cut at `bytes` for the scope (RLIMIT_FSIZE, SIGXFSZ ignored), as
// a full disk cuts them; it holds for root too.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uint64_t previousCurrent_ = 0;  // bytes, the soft limit before
    void (*previousHandler_)(int);
};

// File permissions hold for the calling thread for the scope, also for root (as the tests run in
// CI): the capabilities that override them leave its effective set and come back after.
// Available() is false when that is refused.
class ScopedPermissionChecks {
public:
    ScopedPermissionChecks();
    ~ScopedPermissionChecks();
    ScopedPermissionChecks(const ScopedPermissionChecks&) = delete;
    ScopedPermissionChecks& operator=(const ScopedPermissionChecks&) = delete;

    bool Available() const { return available_; }

private:
    std::array<std::uint32_t, 2> effective_{};  // the thread's effective set before, two words
    bool available_;
};

}  // namespace quorvel::test
