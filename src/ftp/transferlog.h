// The lines of the FTP window's server-state log that are computed rather than copied: the
// transfer speed with the time remaining, and the log's automatic washing.
#pragma once

#include <QString>

#include "ftp/ftpconnection.h"

namespace quorvel::ftp {

// The log is emptied before a line is added once it holds this many lines.
inline constexpr int kAutoWashLines = 10;

// "Download speed 1.00 KB/s; Time remaining  0: 0: 2" (or "Uploade speed ..."). *speed, in
// KB/s, is updated when elapsed > 0 s and kept otherwise. maximum is the progress bar's maximum,
// in bytes; without a speed or a maximum (below 1) the time remaining is left out.
QString SpeedLine(TransferDirection direction, qint64 bytesSoFar, qint64 maximum,
                  double elapsedSeconds, double* speed);

}  // namespace quorvel::ftp
