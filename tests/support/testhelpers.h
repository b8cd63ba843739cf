// Small helpers for tests: waiting with a deadline, whole-file bytes, a scoped C locale.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

namespace quorvel::test {

// Handles Qt events of the calling thread until `done` holds or `timeoutMs` has passed;
// returns whether it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

QByteArray ReadFileBytes(const QString& path);
bool WriteFileBytes(const QString& path, const QByteArray& bytes);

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

}  // namespace quorvel::test
