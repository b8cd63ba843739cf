// The most the program reads of each file it fetches from the controller. A download stops as
// soon as the server announces more or sends more, so that no controller can take the
// program's memory: the readers after it hold the whole file.
#pragma once

#include <QString>
#include <QtGlobal>

namespace quorvel::ftp {

inline constexpr qint64 kMiB = 1024 * 1024;

// Gathering.dat: a million lines of ten columns take 40 to 160 MB; this holds three million
// and more, and the viewer's copies of it stay within the memory of a workstation.
inline constexpr qint64 kGatheringFileMaxBytes = 512 * kMiB;
// system.ini: a few KB for eight axes; the check and the editor hold it whole.
inline constexpr qint64 kSystemIniMaxBytes = 4 * kMiB;
// The FTP window's editor lays its whole text out on the window's thread: a file of this size
// kept it from events for 38 to 84 ms, one of 1 MiB for up to 104 ms, one of 57 MB for 5 s.
inline constexpr qint64 kEditorFileMaxBytes = 512 * 1024;

// "512 MiB", "64 KiB" or "1000 bytes": a limit as a message names it.
QString LimitText(qint64 bytes);

}  // namespace quorvel::ftp
