// Unix long-listing lines ("drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name") into entries.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::ftp {

enum class EntryKind { File, Directory, Link };

struct FtpListEntry {
    bool parsed = false;  // false: the line was kept as it came, nothing else is set
    QString line;         // the listing line itself
    QString name;         // blanks kept; for a link the part before " -> "
    QString linkTarget;   // the part after " -> " of a link, else empty
    qint64 size = 0;      // bytes
    EntryKind kind = EntryKind::File;
    QDateTime modified;  // as listed, in local time; minute precision at best
    QString owner;
    QString group;             // empty when the listing has no group column
    QString ownerPermissions;  // three letters, e.g. "rwx"
    QString groupPermissions;
    QString otherPermissions;
};

// Parses one line. `now` decides the year of the "Mon dd hh:mm" form: the current one, or the
// year before when that date would lie in the future.
FtpListEntry ParseListingLine(const QString& line, const QDateTime& now);

// One entry per line, in the same order; unparsed lines give unparsed entries.
QList<FtpListEntry> ParseListing(const QStringList& lines, const QDateTime& now);

// Removes the server's block-count summary ("total 24") when it is the first line: a first
// line that holds "total" and does not read as an entry, so that a file named "totals.csv"
// in first place stays listed.
void DropTotalLine(QStringList* lines, const QDateTime& now);

// Splits listing bytes into lines at LF, dropping a CR before it and an empty last piece; names
// that are not UTF-8 keep their bytes (DecodeKeepingBytes).
QStringList SplitListing(const QByteArray& bytes);

}  // namespace quorvel::ftp
