/*
 * Reads raw LIST bytes into entries by position: the permissions come first, and the date's place
 * tells where the size and the name are. SplitListing makes the lines, DropTotalLine takes off a
 * leading summary, and ParseListing hands each line to ParseListingLine. That one cuts the line
 * into tokens and tries the layout with a group column, then the one without. A line that fits
 * neither comes back unparsed, with its text kept. Dates without a year depend on the caller's
 * `now`, so one value should serve a whole listing.
 */
#include "ftp/ftplisting.h"

#include <QTimeZone>
#include <algorithm>
#include <array>
#include <optional>

#include "ftp/textcodec.h"

namespace quorvel::ftp {

namespace {

// A word's place in the line, not a copy of it: ReadFields needs the offset where the date ends to
// take the name with its blanks.
struct Token {
    qsizetype start = 0;
    qsizetype end = 0;  // one past the last character
};

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Plain character tests: a listing of thousands of lines is read on the window's thread.
bool IsDigits(QStringView text, qsizetype fewest, qsizetype most) {
    return text.size() >= fewest && text.size() <= most &&
           std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// "-rwxr-xr-x", a type letter and nine permission letters, maybe one mark of an access list.
bool IsPermissions(QStringView text) {
    const auto oneOf = [](QChar c, QLatin1StringView set) { return set.contains(c); };
    const QStringView letters = text.mid(1, 9);
    // The length is tested first, which makes the reads of text[0] and text[10] valid. An empty or
    // short word ends here.
    return (text.size() == 10 ||
            (text.size() == 11 && oneOf(text[10], QLatin1StringView("+.@")))) &&
           oneOf(text[0], QLatin1StringView("-dlbcps")) &&
           std::all_of(letters.begin(), letters.end(),
                       [&](QChar c) { return oneOf(c, QLatin1StringView("-rwxsStTlL")); });
}

QList<Token> Tokenize(const QString& line) {
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        if (i > start) {
            tokens << Token{start, i};
        }
    }
    return tokens;
}

// Matches the English abbreviations whatever the system's language is; 0 means that the word is no
// month.
int MonthOf(const QString& text) {
    static const std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Through the system's zone as Qt reads it once: the C library's local time checks the zone
// file again at each call, a system call for each line of a listing.
QDateTime LocalTime(QDate date, QTime time) {
    static const QTimeZone kSystemZone = QTimeZone::systemTimeZone();
    return QDateTime(date, time, kSystemZone);
}

// "Mon dd hh:mm" (this year, or last year when that is still to come) or "Mon dd yyyy".
std::optional<QDateTime> ReadDate(const QString& month, const QString& day,
                                  const QString& timeOrYear, const QDateTime& now) {
    const int monthNumber = MonthOf(month);
    if (monthNumber == 0 || !IsDigits(day, 1, 2)) {
        return std::nullopt;
    }
    // Four digits without a colon are a year; such a line has no time of day, so midnight stands
    // in for it.
    if (IsDigits(timeOrYear, 4, 4)) {
        const QDate date(timeOrYear.toInt(), monthNumber, day.toInt());
        return date.isValid() ? std::optional(LocalTime(date, QTime(0, 0))) : std::nullopt;
    }
    const qsizetype colon = timeOrYear.indexOf(QLatin1Char(':'));
    // Without a colon, indexOf gives -1 and both views hold the whole text; the test of `colon`
    // below then refuses it.
    const QStringView hours = QStringView(timeOrYear).left(colon);
    const QStringView minutes = QStringView(timeOrYear).mid(colon + 1);
    if (colon < 0 || !IsDigits(hours, 1, 2) || !IsDigits(minutes, 2, 2)) {
        return std::nullopt;
    }
    const QTime clock(hours.toInt(), minutes.toInt());
    QDate date(now.date().year(), monthNumber, day.toInt());
    // Whole days are compared, so a time later today stays in this year. With `now` at 5 Jan 2025,
    // "Dec 31 23:10" would be 31 Dec 2025 and becomes 31 Dec 2024. The validity test serves "Feb
    // 29": read in March 2025 it does not exist in that year and is taken as 29 Feb 2024.
    if (!date.isValid() || date > now.date()) {
        date = QDate(now.date().year() - 1, monthNumber, day.toInt());
    }
    if (!clock.isValid() || !date.isValid()) {
        return std::nullopt;
    }
    return LocalTime(date, clock);
}

// Devices, pipes and sockets count as files here; only "d" and "l" are told apart.
EntryKind KindOf(QChar type) {
    if (type == QLatin1Char('d')) {
        return EntryKind::Directory;
    }
    return type == QLatin1Char('l') ? EntryKind::Link : EntryKind::File;
}

// Fills the fields after the permissions when the month sits at token `month` (5 with a
// group column, 4 without).
bool ReadFields(const QString& line, const QList<Token>& tokens, qsizetype month,
                const QDateTime& now, FtpListEntry* entry) {
    const auto text = [&](qsizetype i) {
        return line.mid(tokens[i].start, tokens[i].end - tokens[i].start);
    };
    // The size stands just before the month, and day and time follow it, hence month + 3 tokens at
    // least: 8 with a group column, 7 without. Eighteen digits are the most that surely fit a
    // qint64.
    if (tokens.size() < month + 3 || !IsDigits(text(month - 1), 1, 18)) {
        return false;
    }
    const std::optional<QDateTime> modified =
        ReadDate(text(month), text(month + 1), text(month + 2), now);
    // The name starts after the one blank that follows the date.
    const qsizetype nameStart = tokens[month + 2].end + 1;
    // Nothing is written to *entry before this last test, so a failed try leaves it untouched for
    // the other layout.
    if (!modified || nameStart >= line.size()) {
        return false;
    }
    entry->owner = text(2);
    entry->group = month == 5 ? text(3) : QString();
    entry->size = text(month - 1).toLongLong();
    entry->modified = *modified;
    entry->name = line.mid(nameStart);
    return true;
}

}  // namespace

FtpListEntry ParseListingLine(const QString& line, const QDateTime& now) {
    FtpListEntry entry;
    entry.line = line;
    const QList<Token> tokens = Tokenize(line);
    if (tokens.size() < 8) {
        return entry;
    }
    const QString permissions = line.mid(tokens[0].start, tokens[0].end - tokens[0].start);
    // At most one layout can fit: token 4 must be the size, all digits, in the first and the
    // month's name in the second. In "drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name" it is 4096,
    // so the month is token 5.
    if (!IsPermissions(permissions) ||
        !(ReadFields(line, tokens, 5, now, &entry) || ReadFields(line, tokens, 4, now, &entry))) {
        FtpListEntry unparsed;
        unparsed.line = line;
        return unparsed;
    }
    entry.kind = KindOf(permissions[0]);
    entry.ownerPermissions = permissions.mid(1, 3);
    entry.groupPermissions = permissions.mid(4, 3);
    entry.otherPermissions = permissions.mid(7, 3);
    // The first arrow divides the name: "lib -> usr/lib" has it at 3, so the target starts at 7.
    // An arrow at 0 would leave the link without a name and is not split; a plain file keeps an
    // arrow as part of its name.
    const qsizetype arrow = entry.name.indexOf(QLatin1String(" -> "));
    if (entry.kind == EntryKind::Link && arrow > 0) {
        entry.linkTarget = entry.name.mid(arrow + 4);
        entry.name.truncate(arrow);
    }
    entry.parsed = true;
    return entry;
}

QList<FtpListEntry> ParseListing(const QStringList& lines, const QDateTime& now) {
    QList<FtpListEntry> entries;
    entries.reserve(lines.size());
    for (const QString& line : lines) {
        entries << ParseListingLine(line, now);
    }
    return entries;
}

void DropTotalLine(QStringList* lines, const QDateTime& now) {
    // The cheap text search comes first, so that a listing without the word costs no extra parse.
    // "total 24" has two tokens, too few for an entry, and goes.
    if (!lines->isEmpty() && lines->first().contains(QLatin1String("total")) &&
        !ParseListingLine(lines->first(), now).parsed) {
        lines->removeFirst();
    }
}

QStringList SplitListing(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype next = lf < 0 ? bytes.size() : lf + 1;
        if (lf < 0) {
            lf = bytes.size();
        }
        // The test lf > start keeps the look back inside this line: for a blank line at the very
        // start, lf - 1 would be -1. "a\r\nb" gives "a" (end 1, next 3) and then "b", which has no
        // LF and ends at the size.
        const qsizetype end = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
        lines << DecodeKeepingBytes(QByteArrayView(bytes).sliced(start, end - start));
        start = next;
    }
    return lines;
}

}  // namespace quorvel::ftp
