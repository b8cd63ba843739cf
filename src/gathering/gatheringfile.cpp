#include "gathering/gatheringfile.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "platform/inifile.h"
#include "platform/numbers.h"

namespace quorvel::gathering {

const char* const kReferenceNotUsable = "Gathering.ref file not usable";

namespace {

const QString kMulti = QStringLiteral("MULTI");
const QString kOffset = QStringLiteral("OFFSET");
const QString kVisible = QStringLiteral("VISIBLE");
constexpr double kShortestReferencePeriod = 0.00009;  // s

// The next line of `rest` without its line end ("\n", or "\r\n"); `rest` goes past it.
std::string_view TakeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The number chain over one line, knowing when the line has run out: a remainder that is
// wholly a number is read and left as it is, and nothing follows it.
class LineNumbers {
public:
    explicit LineNumbers(std::string_view line) : rest_(line) {}

    std::optional<double> Next() {
        if (ended_) return std::nullopt;
        const std::size_t before = rest_.size();
        const std::optional<double> value = platform::NextNumber(rest_);
        ended_ = rest_.size() == before;
        return value;
    }

private:
    std::string_view rest_;
    bool ended_ = false;
};

QString TooManyColumns(const char* file, qsizetype names, int charted) {
    return QStringLiteral("%1 names %2 columns: %3 charted, the chart holds %4 series")
        .arg(QLatin1String(file))
        .arg(names)
        .arg(charted)
        .arg(kSeriesCount);
}

QString NoColumn(const char* file) {
    return QStringLiteral("%1 names no column: nothing charted").arg(QLatin1String(file));
}

// Entries first … first + count − 1 take the names, each with its setup from the settings.
std::vector<Tconfigmesure> FillEntries(const QStringList& names, int first, int count,
                                       const platform::IniFile& settings, ColumnTable& table) {
    std::vector<Tconfigmesure> columns;
    for (int i = 0; i < count; ++i) {
        Tconfigmesure& entry = table.Entry(first + i);
        entry.name = names[i];
        ReadColumnSetup(settings, entry);
        columns.push_back(entry);
    }
    return columns;
}

std::vector<SeriesContent> Contents(const std::vector<Tconfigmesure>& columns, int first,
                                    std::string_view samples, double period, bool reference) {
    std::vector<SeriesPoints> points = ReadSamples(samples, period, columns);
    std::vector<SeriesContent> series;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        series.push_back({first + static_cast<int>(i), SeriesTitle(columns[i].name, reference),
                          columns[i].visible, reference, std::move(points[i])});
    }
    return series;
}

ChartUpdate NothingCharted(QString message) {
    ChartUpdate update;
    update.message = std::move(message);
    return update;
}

}  // namespace

Tconfigmesure& ColumnTable::Entry(int j) {
    assert(j >= 1 && j <= kSeriesCount);
    return entries_[static_cast<std::size_t>(j - 1)];
}

const Tconfigmesure& ColumnTable::Entry(int j) const {
    assert(j >= 1 && j <= kSeriesCount);
    return entries_[static_cast<std::size_t>(j - 1)];
}

void ReadColumnSetup(const platform::IniFile& settings, Tconfigmesure& column) {
    column.multiplier = settings.ReadFloat(column.name, kMulti, 1);
    column.offset = settings.ReadFloat(column.name, kOffset, 0);
    column.visible = settings.ReadBool(column.name, kVisible, true);
}

bool WriteColumnSetup(platform::IniFile& settings, const Tconfigmesure& column) {
    return settings.WriteFloat(column.name, kMulti, column.multiplier) &&
           settings.WriteFloat(column.name, kOffset, column.offset) &&
           settings.WriteBool(column.name, kVisible, column.visible);
}

QString SeriesTitle(const QString& columnName, bool reference) {
    QString title = columnName;
    title.replace(QLatin1Char('.'), QLatin1Char('_'));
    return reference ? title + QStringLiteral("_ref") : title;
}

GatheringText SplitGatheringText(std::string_view text) {
    GatheringText parts;
    parts.periodLine = TakeLine(text);
    parts.headerLine = TakeLine(text);
    parts.samples = text;
    return parts;
}

QStringList ColumnNames(std::string_view headerLine) {
    QStringList names;
    for (std::size_t tab = headerLine.find('\t'); tab != std::string_view::npos;
         tab = headerLine.find('\t')) {
        names.append(QString::fromUtf8(headerLine.data(), static_cast<qsizetype>(tab)));
        headerLine.remove_prefix(tab + 1);
    }
    return names;
}

std::vector<SeriesPoints> ReadSamples(std::string_view samples, double period,
                                      const std::vector<Tconfigmesure>& columns) {
    std::vector<SeriesPoints> points(columns.size());
    // A line holds at least one character per field: a cheap upper bound for the reservation.
    const auto lineCount = static_cast<qsizetype>(std::count(samples.begin(), samples.end(), '\n'));
    for (SeriesPoints& series : points) {
        series.x.reserve(lineCount + 1);
        series.y.reserve(lineCount + 1);
    }
    for (qsizetype k = 0; !samples.empty(); ++k) {
        LineNumbers numbers(TakeLine(samples));
        const double x = static_cast<double>(k) * period;
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const std::optional<double> value = numbers.Next();
            if (!value) continue;
            points[j].x.append(x);
            points[j].y.append(*value * columns[j].multiplier + columns[j].offset);
        }
    }
    return points;
}

ChartUpdate ReadGathering(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table) {
    table.columnCount = 0;
    const GatheringText parts = SplitGatheringText(text);
    const QStringList names = ColumnNames(parts.headerLine);
    if (names.isEmpty()) return NothingCharted(NoColumn("Gathering.dat"));
    const std::optional<double> period = platform::LeadingNumber(parts.periodLine);
    if (!period) {
        return NothingCharted(
            QStringLiteral("Gathering.dat: line 1 holds no sampling period, nothing charted"));
    }
    const int count = static_cast<int>(std::min<qsizetype>(names.size(), kSeriesCount));
    ChartUpdate update;
    update.usable = true;
    if (count < names.size()) update.message = TooManyColumns("Gathering.dat", names.size(), count);
    table.columnCount = count;
    const std::vector<Tconfigmesure> columns = FillEntries(names, 1, count, settings, table);
    update.series = Contents(columns, 1, parts.samples, *period, false);
    table.currentColumn = 1;
    return update;
}

ChartUpdate ReadReference(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table) {
    const GatheringText parts = SplitGatheringText(text);
    const std::optional<double> period = platform::LeadingNumber(parts.periodLine);
    if (!period || *period < kShortestReferencePeriod) {
        return NothingCharted(QString::fromLatin1(kReferenceNotUsable));
    }
    const QStringList names = ColumnNames(parts.headerLine);
    if (names.isEmpty()) return NothingCharted(NoColumn("Gathering.ref"));
    const int first = table.columnCount + 1;
    const int room = kSeriesCount - table.columnCount;
    const int count = static_cast<int>(std::min<qsizetype>(names.size(), room));
    ChartUpdate update;
    update.usable = true;
    if (count < names.size()) update.message = TooManyColumns("Gathering.ref", names.size(), count);
    const std::vector<Tconfigmesure> columns = FillEntries(names, first, count, settings, table);
    update.series = Contents(columns, first, parts.samples, *period, true);
    return update;
}

}  // namespace quorvel::gathering
