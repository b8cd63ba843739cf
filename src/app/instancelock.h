// One running copy per settings file: a lock file beside it, held for the whole run. A lock
// left by a copy that was killed does not count.
#pragma once

#include <QString>

class QLockFile;

namespace quorvel::app {

// "<settings file>.lock".
QString LockFileFor(const QString& settingsFile);

// Takes `lock` (made on LockFileFor) for as long as it lives. False only when another running
// copy holds it; a lock that cannot be made for another reason (a folder without write access)
// is logged and the run goes on, as it would have without the lock.
bool ClaimSettingsFile(QLockFile& lock);

// What a second copy says before it ends, in one line.
QString AlreadyRunningText(const QString& settingsFile);

// A second copy's end: the text on standard error and in a box (which SIGINT and SIGTERM
// close). Gives the exit code, 1.
int RefuseSecondCopy(const QString& settingsFile);

}  // namespace quorvel::app
