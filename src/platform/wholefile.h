// Files written whole or not at all: the bytes go to a temporary file beside the target ("<name>."
// and six letters), are synced to disk, then renamed over it, so a crash leaves the old file or
// the new one. A program killed before the rename leaves the temporary behind; the next write of
// the same file removes it.
#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::platform {

// Removes the temporaries that writes of `path` cut short left beside it; not the file itself.
void RemoveWriteLeftovers(const QString& path);

// True when `name` is the temporary of a cut-short write of `target` (both file names).
bool IsWriteLeftover(const QString& name, const QString& target);

// Whether a write first removes the leftovers of earlier writes of the same file, which lists
// the whole folder: a folder of thousands of files whose owner removes them at its own times
// leaves them.
enum class Leftovers { kRemove, kLeave };

// Writes `bytes` as the whole file, folder included, after removing the leftovers of earlier
// writes; false with the system's `reason` when any step fails, and the file is then as it was.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* reason,
                    Leftovers leftovers = Leftovers::kRemove);

}  // namespace quorvel::platform
