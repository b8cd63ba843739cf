// Listing lines come from the FTP server. Any bytes give one entry per line, in step, and a
// parsed entry's fields come from its own line; names the temp folder cannot hold are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ftp/ftpfiles.h"
#include "ftp/ftplisting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::ftp;
    static const QDateTime kNow(QDate(2024, 2, 29), QTime(12, 0));
    QStringList lines =
        SplitListing(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    DropTotalLine(&lines, kNow);
    const QList<FtpListEntry> entries = ParseListing(lines, kNow);
    if (entries.size() != lines.size()) {
        std::abort();
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FtpListEntry& entry = entries[i];
        if (entry.line != lines[i]) {
            std::abort();
        }
        if (!entry.parsed) {
            continue;
        }
        const QString shown =
            entry.linkTarget.isEmpty() ? entry.name : entry.name + " -> " + entry.linkTarget;
        if (entry.name.isEmpty() || entry.size < 0 || !entry.line.endsWith(shown) ||
            entry.ownerPermissions.size() != 3 || entry.groupPermissions.size() != 3 ||
            entry.otherPermissions.size() != 3 || !entry.modified.isValid()) {
            std::abort();
        }
        QString error;
        const QString local = LocalCopyPath("/tmp/fuzz/", entry.name, &error);
        if (!local.isEmpty() && (local != "/tmp/fuzz/" + entry.name || entry.name.contains('/') ||
                                 entry.name.contains('\\') || entry.name == "..")) {
            std::abort();
        }
    }
    return 0;
}
