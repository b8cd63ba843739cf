/*
 * Words a byte limit in the largest unit that divides it exactly: 1536 gives "1536 bytes", not
 * "1.5 KiB".
 */
#include "ftp/readlimits.h"

namespace quorvel::ftp {

QString LimitText(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    if (bytes > 0 && bytes % kMiB == 0) return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes > 0 && bytes % kKiB == 0) return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace quorvel::ftp
