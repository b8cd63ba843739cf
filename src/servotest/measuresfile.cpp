/*
 * Writes a test series as text, ten header lines and then one row of four numbers per measure, and
 * reads such a file back. WriteMeasures refuses a series with a non-finite value before it builds
 * any output. ReadMeasures takes the header line by line, finds the row count in its last line and
 * passes the remaining bytes to ReadRows, which reads number by number. A read error goes into the
 * result's message, and what was read before it is kept. Numbers are written and parsed
 * independently of the locale.
 */
#include "servotest/measuresfile.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/numbers.h"

namespace quorvel::servotest {

namespace {

// The last header line holds the row count, so WriteMeasures must append exactly this many lines
// before the first row.
constexpr int kHeaderLines = 10;
constexpr int kExponentDigits = 4;
// With the digit before the point this makes 15 significant digits.
constexpr int kMantissaDecimals = 14;
constexpr const char* kLineEnd = "\r\n";

// Room for any finite double in fixed notation with 6 decimals: sign, 309 digits, ".", 6 digits.
constexpr std::size_t kLongestField = 1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + 6;

// The buffer holds the longest double at 6 fixed decimals with 8 characters to spare. to_chars
// writes no terminating zero, so result.ptr gives the end.
std::string ToChars(double value, std::chars_format format, int precision) {
    std::array<char, kLongestField + 8> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    return std::string(buffer.data(), result.ptr);
}

// One byte per character, matching fromLatin1 in ReadMeasures; characters outside Latin-1 do not
// survive the trip.
void AppendLine(QByteArray& out, const QString& text) {
    out += text.toLatin1();
    out += kLineEnd;
}

// Reads lines of the bytes one after the other; CR LF or LF ends a line.
class LineReader {
public:
    // Holds a view only, so the bytes must outlive the reader.
    explicit LineReader(QByteArrayView bytes) : rest_(bytes) {}

    bool AtEnd() const { return rest_.isEmpty(); }
    // "a\r\nb" gives "a" and then "b": a last line without a line end is returned whole.
    QByteArrayView Next() {
        const qsizetype end = rest_.indexOf('\n');
        QByteArrayView line = end < 0 ? rest_ : rest_.first(end);
        rest_ = end < 0 ? QByteArrayView() : rest_.sliced(end + 1);
        if (line.endsWith('\r')) line.chop(1);
        return line;
    }
    // A reference to the reader's own position, so ReadRows goes on exactly where the header
    // stopped.
    QByteArrayView& Rest() { return rest_; }

private:
    QByteArrayView rest_;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Blanks, tabs and line ends skipped, then a number up to the next of them; false when the
// bytes end first or the piece is not a number.
void SkipBlanks(QByteArrayView& rest) {
    qsizetype start = 0;
    while (start < rest.size() && IsBlank(rest[start])) ++start;
    rest = rest.sliced(start);
}

bool ReadNumber(QByteArrayView& rest, double* value) {
    SkipBlanks(rest);
    // The piece is consumed even when it is not a number, so the position moves on either way.
    qsizetype end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const char* last = rest.data() + end;
    const auto result = std::from_chars(rest.data(), last, *value);
    rest = rest.sliced(end);
    // The parse must reach the end of the piece: "12x" fails although 12 was read. An empty piece
    // and a value beyond double's range fail as well, but "nan" and "inf" pass and are left to the
    // caller.
    return end > 0 && result.ec == std::errc() && result.ptr == last;
}

void SkipLine(QByteArrayView& rest) {
    const qsizetype end = rest.indexOf('\n');
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
}

// Lines 1 to 6 into the fields, in their order.
void SetField(MeasuresFields& fields, int line, const QString& value) {
    // Must follow the order in which WriteMeasures appends these lines. Other header lines match
    // no field and are ignored here.
    QString* const targets[] = {&fields.axis,  &fields.start,    &fields.period,
                                &fields.speed, &fields.duration, &fields.length};
    if (line >= 1 && line <= 6) *targets[line - 1] = value;
}

void ReadRows(QByteArrayView& rest, MeasuresRead& read) {
    for (int k = 1; k <= read.measureCount; ++k) {
        SkipBlanks(rest);
        // Checked after the blanks, so trailing blank lines count as the end of the file. A count
        // of 0 never enters the loop.
        if (rest.isEmpty()) {
            read.message = QStringLiteral("The file ends after %1 of its %2 measures")
                               .arg(k - 1)
                               .arg(read.measureCount);
            return;
        }
        std::array<double, 4> values{};
        for (int field = 0; field < 4; ++field) {
            const bool number = ReadNumber(rest, &values[field]);
            // "abc" is reported as not a number, "nan" as not a finite number. The rows before the
            // bad one stay in the result.
            if (number && std::isfinite(values[field])) continue;
            read.badRow = true;
            read.message = QStringLiteral("Measure %1: field %2 is not a %3")
                               .arg(k)
                               .arg(field + 1)
                               .arg(number ? "finite number" : "number");
            return;
        }
        // Anything after the fourth field on the line is ignored.
        SkipLine(rest);
        read.rows.push_back({values[0], values[1], values[2], values[3]});
    }
}

}  // namespace

std::string FixedField(double value) {
    return ToChars(value, std::chars_format::fixed, 6);
}

// A positive value gets a blank where the sign would be, so widths agree: 0.00123 becomes "
// 1.23000000000000E-0003". The sign is read with signbit, which keeps it for -0.0 too.
std::string ExponentField(double value) {
    // Rounded to 15 digits, the largest doubles would read back as beyond the largest one.
    constexpr double kLargest = 1.79769313486231e308;
    const std::string digits = ToChars(std::min(std::abs(value), kLargest),
                                       std::chars_format::scientific, kMantissaDecimals);
    const std::size_t e = digits.find('e');
    const int exponent = std::atoi(digits.c_str() + e + 1);
    std::string exponentDigits = std::to_string(std::abs(exponent));
    // Pads to four digits, "3" to "0003". The min keeps the unsigned subtraction from wrapping if
    // the text were longer.
    exponentDigits.insert(
        0, kExponentDigits - std::min<std::size_t>(exponentDigits.size(), kExponentDigits), '0');
    return (std::signbit(value) ? "-" : " ") + digits.substr(0, e) + "E" +
           (exponent < 0 ? "-" : "+") + exponentDigits;
}

// Follows the system's locale, so the text differs between machines; ReadMeasures keeps the line
// as text and does not parse it.
QString SavedDateLine(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + ' ' +
           locale.toString(when.time(), QLocale::LongFormat);
}

// An empty result means that all values are finite. The measured and error series must be at least
// as long as the theoretical one, whose size sets the loop. Measures and fields count from 1, as
// in the messages of ReadRows.
QString NonFiniteMeasure(const TestSeries& series) {
    for (std::size_t i = 0; i < series.theoretical.size(); ++i) {
        const std::array<double, 4> row = {series.theoretical.x[i], series.theoretical.y[i],
                                           series.measured.y[i], series.error.y[i]};
        for (std::size_t field = 0; field < row.size(); ++field) {
            if (std::isfinite(row[field])) continue;
            return QStringLiteral("Measure %1: field %2 is not a finite number")
                .arg(i + 1)
                .arg(field + 1);
        }
    }
    return QString();
}

std::optional<QByteArray> WriteMeasures(const MeasuresFields& fields, const TestSeries& series,
                                        const QString& dateLine, QString* refusal) {
    if (const QString nonFinite = NonFiniteMeasure(series); !nonFinite.isEmpty()) {
        if (refusal != nullptr) *refusal = nonFinite;
        return std::nullopt;
    }
    QByteArray out;
    // Each label ends in a colon and one blank, which CutKey relies on to find the value.
    AppendLine(out, "AXIS NAME : " + fields.axis);
    AppendLine(out, "START POSITION : " + fields.start);
    AppendLine(out, "PERIOD : " + fields.period);
    AppendLine(out, "SPEED : " + fields.speed);
    AppendLine(out, "DURATION : " + fields.duration);
    AppendLine(out, "LENGTH : " + fields.length);
    AppendLine(out, QString());
    AppendLine(out, dateLine);
    AppendLine(out, QString());
    const std::size_t rows = series.theoretical.size();
    AppendLine(out, QStringLiteral("NB MEASURES : %1").arg(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        // The field order is the one ReadRows stores. A positive error is preceded by two blanks,
        // the separator and its sign place, which the reader skips.
        out += FixedField(series.theoretical.x[i]) + ' ' + FixedField(series.theoretical.y[i]) +
               ' ' + FixedField(series.measured.y[i]) + ' ' + ExponentField(series.error.y[i]) +
               kLineEnd;
    }
    return out;
}

QString CutKey(const QString& line) {
    const qsizetype colon = line.indexOf(':');
    // In "AXIS NAME : X" the colon is at 10, so the value starts at 12. Only the first colon
    // counts, so a value may contain others. Without a colon only the first character is dropped.
    return line.mid(colon < 0 ? 1 : colon + 2);
}

MeasuresRead ReadMeasures(QByteArrayView bytes) {
    MeasuresRead read;
    LineReader lines(bytes);
    for (int number = 1; number <= kHeaderLines; ++number) {
        if (lines.AtEnd()) {
            read.message = QStringLiteral("The file ends at line %1 of its %2 header lines")
                               .arg(number - 1)
                               .arg(kHeaderLines);
            return read;
        }
        const QString line = QString::fromLatin1(lines.Next());
        read.headerLines << line;
        SetField(read.fields, number, CutKey(line));
        if (number == kHeaderLines) {
            read.measureCount = platform::LeadingDigits(CutKey(line).toStdString());
        }
    }
    // Set before the limit is checked, so a caller can tell a file with too many measures from one
    // with a broken header.
    read.headerComplete = true;
    if (read.measureCount > kMaximumLoadedMeasures) {
        read.message = QStringLiteral("%1 measures: at most %2 can be loaded")
                           .arg(read.measureCount)
                           .arg(kMaximumLoadedMeasures);
        return read;
    }
    ReadRows(lines.Rest(), read);
    return read;
}

}  // namespace quorvel::servotest
