/*
 * Lets tests wait for asynchronous work without hanging, and changes process or thread settings
 * for the length of a scope. The waits rest on QTest::qWaitFor, which handles the calling thread's
 * events between checks, so work that needs this thread can go on; each reports a timeout as a
 * failed assertion. The scoped classes save the old setting in the constructor and restore it in
 * the destructor. The journal readers turn the emulator's text file into requests, reading it anew
 * on each call.
 */
#include "tests/support/testhelpers.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QtGlobal>
#include <clocale>
#include <csignal>
#include <memory>

#include "core/tasks.h"
#include "platform/stallmeter.h"

namespace quorvel::test {

testing::AssertionResult WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (QTest::qWaitFor(done, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the condition did not hold within " << timeoutMs << " ms";
}

testing::AssertionResult AwaitEnd(const std::function<void(std::function<void()>)>& start,
                                  int timeoutMs) {
    // Shared with the callback, so a `done` that comes after the timeout still writes to a live
    // flag. It is a plain bool: `done` has to be called on the waiting thread.
    auto ended = std::make_shared<bool>(false);
    start([ended] { *ended = true; });
    if (QTest::qWaitFor([&ended] { return *ended; }, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the end did not come within " << timeoutMs << " ms";
}

testing::AssertionResult TasksEnded(core::Tasks& tasks, int timeoutMs) {
    // The suffix is added to a success as well; it shows only when the assertion fails.
    return AwaitEnd([&tasks](auto done) { tasks.WhenAllEnded(qApp, done); }, timeoutMs)
           << " (the tasks)";
}

testing::AssertionResult TasksEnded(int timeoutMs) {
    return TasksEnded(core::CurrentTasks(), timeoutMs);
}

testing::AssertionResult StayedLive(const platform::StallMeter& meter, int waitMs) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A sanitizer slows painting and charting by as much as the waits: its runs look for races
    // and memory faults, the plain run for stalls.
    static_cast<void>(meter);
    static_cast<void>(waitMs);
    return testing::AssertionSuccess() << "not judged under a sanitizer";
#else
    QCoreApplication::processEvents();  // the meter's late tick, if the thread was held up
    const qint64 longest = meter.LongestMs();
    // With a wait of 400 ms, a longest stall of 199 ms passes and one of 200 ms fails.
    if (longest < waitMs / 2) return testing::AssertionSuccess() << longest << " ms";
    return testing::AssertionFailure() << "the window's thread stalled " << longest
                                       << " ms during a wait of " << waitMs << " ms: it waited";
#endif
}

// The thread starts within this initialiser, so `ended_` has to be declared before `thread_`. An
// exception leaving `body` would end the process, as in any std::thread.
TestWorker::TestWorker(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
          body();
          ended_ = true;
      }) {}

TestWorker::~TestWorker() {
    if (!thread_.joinable()) return;
    // Returning with the thread still joinable would call std::terminate without a word; qFatal
    // names the cause first.
    if (!Finish()) qFatal("A test's worker thread did not end within 5000 ms of the test's end");
}

// May be called again: after a join it succeeds at once, after a timeout the thread stays joinable
// and is waited for anew.
testing::AssertionResult TestWorker::Finish(int timeoutMs) {
    if (!thread_.joinable()) return testing::AssertionSuccess();
    if (!QTest::qWaitFor([this] { return Ended(); }, timeoutMs)) {
        return testing::AssertionFailure()
               << "the worker thread did not end within " << timeoutMs << " ms";
    }
    // Cannot block for long: `ended_` is the last thing the thread's function sets.
    thread_.join();
    return testing::AssertionSuccess();
}

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The flush brings out errors that buffering would hide until the file is closed, such as a
    // full disk.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// setlocale returns a pointer that the next call may overwrite, so the old name is copied into a
// string first; the member order guarantees this. When `name` is refused the locale stays as it
// was.
ScopedLocale::ScopedLocale(const char* name)
    : previous_(std::setlocale(LC_ALL, nullptr)),
      available_(std::setlocale(LC_ALL, name) != nullptr) {}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

namespace {

// The bits 1, 2 and 3, which make the mask 14: all in the first of the two 32-bit words.
constexpr std::uint32_t kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The calling thread's capability sets; glibc has no wrapper for the calls.
bool GetCapabilities(std::array<__user_cap_data_struct, 2>& data) {
    // The 0 is the thread id and means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data.data()) == 0;
}

bool SetCapabilities(std::array<__user_cap_data_struct, 2>& data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data.data()) == 0;
}

}  // namespace

ScopedPermissionChecks::ScopedPermissionChecks() : available_(false) {
    std::array<__user_cap_data_struct, 2> data{};
    if (!GetCapabilities(data)) return;
    effective_ = {data[0].effective, data[1].effective};
    // Only the effective set shrinks. The permitted set keeps the bits, which is what allows the
    // destructor to raise them again.
    data[0].effective &= ~kOverrides;
    available_ = SetCapabilities(data);
}

ScopedPermissionChecks::~ScopedPermissionChecks() {
    std::array<__user_cap_data_struct, 2> data{};
    // Has to run on the constructor's thread, since capabilities belong to a thread. The sets are
    // read again so that only the effective words change.
    if (!available_ || !GetCapabilities(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    SetCapabilities(data);
}

std::vector<JournalRequest> ReadJournal(const QString& path, const QString& operation) {
    std::vector<JournalRequest> requests;
    const QString text = QString::fromUtf8(ReadFileBytes(path));
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(' ');
        if (fields.size() < 2) continue;
        fields.removeFirst();  // the connection
        // Braced initialisers run left to right, so the operation is gone from `fields` before the
        // rest is copied: "1 Op a b" gives Op with the arguments a and b.
        JournalRequest request{fields.takeFirst(), fields};
        if (operation.isEmpty() || request.operation == operation) requests.push_back(request);
    }
    return requests;
}

QStringList SentArguments(const QString& path, const QString& operation) {
    QStringList sent;
    for (const JournalRequest& request : ReadJournal(path, operation)) {
        sent.append(request.arguments.join(' '));
    }
    return sent;
}

// The signal is ignored before the limit drops; otherwise the first write beyond it would kill the
// process instead of failing with EFBIG.
ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes)
    : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    previousCurrent_ = limit.rlim_cur;
    // Only the soft limit moves. The hard limit stays, so even an ordinary user can raise the soft
    // one again.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previousCurrent_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Last, once the old limit is back: the default action must not meet the lowered limit.
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace quorvel::test
