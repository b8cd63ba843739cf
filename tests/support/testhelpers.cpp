#include "testhelpers.h"

#include <QFile>
#include <QTest>
#include <clocale>

namespace quorvel::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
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
