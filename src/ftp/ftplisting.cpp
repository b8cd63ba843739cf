#include "ftp/ftplisting.h"

#include <QRegularExpression>
#include <array>
#include <optional>

namespace quorvel::ftp {

namespace {

struct Token {
    qsizetype start = 0;
    qsizetype end = 0;  // one past the last character
};

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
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

// "Mon dd hh:mm" (this year, or last year when that is still to come) or "Mon dd yyyy".
std::optional<QDateTime> ReadDate(const QString& month, const QString& day,
                                  const QString& timeOrYear, const QDateTime& now) {
    static const QRegularExpression kDay(QStringLiteral("^[0-9]{1,2}$"));
    static const QRegularExpression kTime(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    static const QRegularExpression kYear(QStringLiteral("^[0-9]{4}$"));
    const int monthNumber = MonthOf(month);
    if (monthNumber == 0 || !kDay.match(day).hasMatch()) {
        return std::nullopt;
    }
    if (kYear.match(timeOrYear).hasMatch()) {
        const QDate date(timeOrYear.toInt(), monthNumber, day.toInt());
        return date.isValid() ? std::optional(QDateTime(date, QTime(0, 0))) : std::nullopt;
    }
    const QRegularExpressionMatch time = kTime.match(timeOrYear);
    if (!time.hasMatch()) {
        return std::nullopt;
    }
    const QTime clock(time.captured(1).toInt(), time.captured(2).toInt());
    QDate date(now.date().year(), monthNumber, day.toInt());
    if (!date.isValid() || date > now.date()) {
        date = QDate(now.date().year() - 1, monthNumber, day.toInt());
    }
    if (!clock.isValid() || !date.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, clock);
}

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
    static const QRegularExpression kSize(QStringLiteral("^[0-9]{1,18}$"));
    const auto text = [&](qsizetype i) {
        return line.mid(tokens[i].start, tokens[i].end - tokens[i].start);
    };
    if (tokens.size() < month + 3 || !kSize.match(text(month - 1)).hasMatch()) {
        return false;
    }
    const std::optional<QDateTime> modified =
        ReadDate(text(month), text(month + 1), text(month + 2), now);
    // The name starts after the one blank that follows the date.
    const qsizetype nameStart = tokens[month + 2].end + 1;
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
    static const QRegularExpression kPermissions(
        QStringLiteral("^[-dlbcps]([-rwxsStTlL]{9})[+.@]?$"));
    FtpListEntry entry;
    entry.line = line;
    const QList<Token> tokens = Tokenize(line);
    if (tokens.size() < 8) {
        return entry;
    }
    const QString permissions = line.mid(tokens[0].start, tokens[0].end - tokens[0].start);
    const QRegularExpressionMatch letters = kPermissions.match(permissions);
    if (!letters.hasMatch() ||
        !(ReadFields(line, tokens, 5, now, &entry) || ReadFields(line, tokens, 4, now, &entry))) {
        FtpListEntry unparsed;
        unparsed.line = line;
        return unparsed;
    }
    entry.kind = KindOf(permissions[0]);
    entry.ownerPermissions = letters.captured(1).mid(0, 3);
    entry.groupPermissions = letters.captured(1).mid(3, 3);
    entry.otherPermissions = letters.captured(1).mid(6, 3);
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
        const qsizetype end = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
        lines << QString::fromUtf8(bytes.constData() + start, end - start);
        start = next;
    }
    return lines;
}

}  // namespace quorvel::ftp
