// The gathering viewer without widgets: the column table shared with the setup dialog, the
// column setup kept in XPS.INI, and the reading of a gathering file (or of the reference file)
// into the points of its series.
#pragma once

#include <qcustomplot.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::platform {
class IniFile;
}

namespace quorvel::gathering {

constexpr int kSeriesCount = 10;  // the chart's series, and so the column table's entries

// The display setup of one column: y = value × multiplier + offset.
struct Tconfigmesure {
    QString name;  // as the file's header gives it; also its section in XPS.INI
    double multiplier = 1;
    double offset = 0;
    bool visible = true;  // its series is shown
};

// Entries 1 … kSeriesCount, entry j belonging to series j: the current file's columns
// 1 … columnCount, then the reference columns when a reference is shown.
class ColumnTable {
public:
    Tconfigmesure& Entry(int j);
    const Tconfigmesure& Entry(int j) const;

    int columnCount = 0;    // C, the columns of the current file
    int currentColumn = 1;  // the entry the setup dialog edits

private:
    std::array<Tconfigmesure, kSeriesCount> entries_;
};

// MULTI, OFFSET and VISIBLE of the column's section, defaults 1, 0 and true.
void ReadColumnSetup(const platform::IniFile& settings, Tconfigmesure& column);
// False, with the file's errorString(), when a write failed.
bool WriteColumnSetup(platform::IniFile& settings, const Tconfigmesure& column);

// The title of a column's series: every "." replaced by "_", "_ref" after a reference's.
QString SeriesTitle(const QString& columnName, bool reference);

// The points of one series, one per sample line that gives it a value, in the lines' order:
// key the time (s), value the scaled value. The chart's own points, so that a million of them
// are made once and handed over as they are.
using SeriesPoints = QVector<QCPGraphData>;

// A gathering file split into its parts: line 1, line 2 and the sample lines after them.
struct GatheringText {
    std::string_view periodLine;
    std::string_view headerLine;
    std::string_view samples;  // from line 3 to the end of the text
};
GatheringText SplitGatheringText(std::string_view text);

// The whole file, read in pieces on several threads at once when it is long; nullopt, and
// `error` saying why ("Cannot read <path>: <reason>"), when it cannot be read whole.
std::optional<QByteArray> ReadWholeFile(const QString& path, QString* error);

// Where each line of the text starts, in order: a line runs to the next "\n", which it does not
// include, nor a "\r" before it; the text's last line end starts no line. A long text is
// looked through in pieces on several threads at once.
std::vector<qsizetype> LineStarts(std::string_view text);

// The texts of the header line that end at a tab, in order, the first `most` of them; text
// after the last tab is not a name. A header of millions of tabs names only what is read.
QStringList ColumnNames(std::string_view headerLine, qsizetype most = kSeriesCount);
// How many names the header line gives: its tabs.
qsizetype ColumnCount(std::string_view headerLine);

// One point per sample line and column: the k-th line (k = 0, 1, …) is at x = k × period, the
// first at 0 whatever the period's sign. Numbers
// are read as a chain; a field that is not a number, and every column after the end of a line,
// gives no point (no value is made up). A long text is read in pieces on several threads at once.
std::vector<SeriesPoints> ReadSamples(std::string_view samples, double period,
                                      const std::vector<Tconfigmesure>& columns);

// What a read gives for one series.
struct SeriesContent {
    int series = 0;  // 1 … kSeriesCount
    QString title;
    bool visible = false;
    bool dotted = false;  // a reference column
    SeriesPoints points;
};

struct ChartUpdate {
    std::vector<SeriesContent> series;
    // A clear text when columns had to be left out, or when nothing can be charted.
    QString message;
    bool usable = false;  // false: nothing to chart, `message` says why
};

// A read whose header, period and column setup are taken, its samples still to be read: the
// window's thread prepares it (the settings are read there), any thread may read its samples.
struct PreparedRead {
    ChartUpdate update;                  // what it gives, its series not yet read
    std::vector<Tconfigmesure> columns;  // of series first, first + 1, …
    int first = 1;
    double period = 0;  // s
    bool reference = false;
    std::string_view samples;  // within the text prepared, which must outlive it
};

// The series of the prepared read, with their points.
std::vector<SeriesContent> ReadSeries(const PreparedRead& read);

// A downloaded gathering file: its columns into entries 1 … C with their setup from the
// settings; columns beyond the tenth are left out with a message.
PreparedRead PrepareGathering(std::string_view text, const platform::IniFile& settings,
                              ColumnTable& table);
// PrepareGathering and its series read.
ChartUpdate ReadGathering(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table);

extern const char* const kReferenceNotUsable;  // "Gathering.ref file not usable"

// The reference file: its columns into the entries after the current columns, at most up to
// the tenth, and their series titled "_ref" and dotted. The current column is left as it was.
PreparedRead PrepareReference(std::string_view text, const platform::IniFile& settings,
                              ColumnTable& table);
// PrepareReference and its series read.
ChartUpdate ReadReference(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table);

}  // namespace quorvel::gathering
