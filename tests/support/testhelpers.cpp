#include "testhelpers.h"

#include <QFile>
#include <QTest>
#include <QtGlobal>
#include <clocale>

namespace quorvel::test {

testing::AssertionResult WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (QTest::qWaitFor(done, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the condition did not hold within " << timeoutMs << " ms";
}

TestWorker::TestWorker(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
          body();
          ended_ = true;
      }) {}

TestWorker::~TestWorker() {
    if (!thread_.joinable()) return;
    if (!Finish()) qFatal("A test's worker thread did not end within 5000 ms of the test's end");
}

testing::AssertionResult TestWorker::Finish(int timeoutMs) {
    if (!thread_.joinable()) return testing::AssertionSuccess();
    if (!QTest::qWaitFor([this] { return Ended(); }, timeoutMs)) {
        return testing::AssertionFailure()
               << "the worker thread did not end within " << timeoutMs << " ms";
    }
    thread_.join();
    return testing::AssertionSuccess();
}

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

ScopedLocale::ScopedLocale(const char* name)
    : previous_(std::setlocale(LC_ALL, nullptr)),
      available_(std::setlocale(LC_ALL, name) != nullptr) {}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace quorvel::test
