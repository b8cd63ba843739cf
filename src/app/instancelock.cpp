/*
 * Keeps a second copy off a settings file through a QLockFile: one function names the lock, one
 * takes it, and the last tells the operator why the copy ends.
 */
#include "app/instancelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <cstdio>

#include "app/shutdownsignals.h"
#include "platform/dialogs.h"
#include "platform/logging.h"

namespace quorvel::app {

QString LockFileFor(const QString& settingsFile) {
    return settingsFile + QStringLiteral(".lock");
}

bool ClaimSettingsFile(QLockFile& lock) {
    // QLockFile does not create missing folders, so without this a settings folder that is not
    // there yet would make the lock fail.
    QDir().mkpath(QFileInfo(lock.fileName()).absolutePath());
    // Stale only once its process is gone, however old it is: a copy may run for weeks.
    lock.setStaleLockTime(0);
    // Zero milliseconds: one try, without waiting for the other copy to end.
    if (lock.tryLock(0)) return true;
    if (lock.error() == QLockFile::LockFailedError) return false;
    qCWarning(platform::LogApp) << "No lock file" << lock.fileName() << "error" << lock.error();
    return true;
}

QString AlreadyRunningText(const QString& settingsFile) {
    return QStringLiteral("QUORVEL already runs with the settings file %1").arg(settingsFile);
}

int RefuseSecondCopy(const QString& settingsFile) {
    const QString text = AlreadyRunningText(settingsFile);
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(text));
    // Made before the box opens, so that a signal can dismiss it and let Message return.
    const ShutdownSignals shutdown;
    QObject::connect(&shutdown, &ShutdownSignals::Requested,
                     [] { platform::CurrentDialogs().DismissAll(); });
    platform::CurrentDialogs().Message(text);
    return 1;
}

}  // namespace quorvel::app
