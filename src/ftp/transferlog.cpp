/*
 * Builds the speed line of a running transfer; the speed itself lives with the caller, so it
 * carries over from call to call.
 */
#include "ftp/transferlog.h"

#include <cmath>

namespace quorvel::ftp {

QString SpeedLine(TransferDirection direction, qint64 bytesSoFar, qint64 maximum,
                  double elapsedSeconds, double* speed) {
    if (elapsedSeconds > 0) {
        *speed = static_cast<double>(bytesSoFar) / 1024.0 / elapsedSeconds;
    }
    QString remaining;
    if (*speed > 0 && maximum >= 1) {
        // Whole seconds, cut and not rounded: 3749888 bytes left at 1 KB/s give 3662 s, shown as "
        // 1: 1: 2", padded with spaces.
        const auto r = static_cast<qint64>(
            std::trunc(static_cast<double>(maximum - bytesSoFar) / 1024.0 / *speed));
        remaining = QStringLiteral("Time remaining ") +
                    QString::asprintf("%2d:%2d:%2d", static_cast<int>(r / 3600),
                                      static_cast<int>(r % 3600 / 60), static_cast<int>(r % 60));
    }
    // Without a time remaining the line still ends in "; ".
    const QString text = QString::number(*speed, 'f', 2) + QStringLiteral(" KB/s; ") + remaining;
    return (direction == TransferDirection::Download ? QStringLiteral("Download speed ")
                                                     : QStringLiteral("Uploade speed ")) +
           text;
}

}  // namespace quorvel::ftp
