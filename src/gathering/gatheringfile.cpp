#include "gathering/gatheringfile.h"

#include <QFile>
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <numeric>
#include <system_error>
#include <thread>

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

// A text shorter than this is read on the calling thread alone: threads cost more than they save.
constexpr std::size_t kLeastPieceBytes = std::size_t{1} << 20;
constexpr unsigned kMostPieces = 8;

// How many threads reading `bytes` is worth.
std::size_t PieceCount(std::size_t bytes) {
    return std::clamp<std::size_t>(
        bytes / kLeastPieceBytes, 1,
        std::min(kMostPieces, std::max(1u, std::thread::hardware_concurrency())));
}

// The text cut into pieces of whole lines, one per thread that reading it is worth.
std::vector<std::string_view> LinePieces(std::string_view text) {
    const std::size_t wanted = PieceCount(text.size());
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < wanted && !text.empty()) {
        const std::size_t cut = text.find('\n', text.size() / (wanted - pieces.size()));
        if (cut == std::string_view::npos) break;
        pieces.push_back(text.substr(0, cut + 1));
        text.remove_prefix(cut + 1);
    }
    pieces.push_back(text);
    return pieces;
}

// work(0) … work(count − 1), each on a thread of its own but the first, which runs on the
// calling thread (as does any the system gives no thread for); returns once all have.
template <typename Work>
void InParallel(std::size_t count, const Work& work) {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            work(i);
        }
    }
    if (count > 0) work(0);
}

// TakeLine's count: a last line without its line end is a line too.
qsizetype LineCount(std::string_view text) {
    const auto ends = static_cast<qsizetype>(std::count(text.begin(), text.end(), '\n'));
    return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The global number of each piece's first line, and after the last the number of all lines.
std::vector<qsizetype> FirstLines(const std::vector<std::string_view>& pieces) {
    std::vector<qsizetype> first(pieces.size() + 1, 0);
    InParallel(pieces.size(), [&](std::size_t i) { first[i + 1] = LineCount(pieces[i]); });
    std::partial_sum(first.begin(), first.end(), first.begin());
    return first;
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

const char* FileName(bool reference) {
    return reference ? "Gathering.ref" : "Gathering.dat";
}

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

PreparedRead NothingCharted(QString message) {
    PreparedRead read;
    read.update.message = std::move(message);
    return read;
}

// Entries first … first + count − 1 take the names and their setup; the samples follow.
// Of the header's `named` columns, the first `count`, named in `names`.
PreparedRead Prepared(const GatheringText& parts, double period, qsizetype named,
                      const QStringList& names, int first, int count, bool reference,
                      const platform::IniFile& settings, ColumnTable& table) {
    PreparedRead read;
    read.update.usable = true;
    if (count < named) read.update.message = TooManyColumns(FileName(reference), named, count);
    read.columns = FillEntries(names, first, count, settings, table);
    read.first = first;
    read.period = period;
    read.reference = reference;
    read.samples = parts.samples;
    return read;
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

qsizetype ColumnCount(std::string_view headerLine) {
    return static_cast<qsizetype>(std::count(headerLine.begin(), headerLine.end(), '\t'));
}

QStringList ColumnNames(std::string_view headerLine, qsizetype most) {
    QStringList names;
    for (std::size_t tab = headerLine.find('\t');
         tab != std::string_view::npos && names.size() < most; tab = headerLine.find('\t')) {
        names.append(QString::fromUtf8(headerLine.data(), static_cast<qsizetype>(tab)));
        headerLine.remove_prefix(tab + 1);
    }
    return names;
}

std::vector<qsizetype> LineStarts(std::string_view text) {
    const std::vector<std::string_view> pieces = LinePieces(text);
    const std::vector<qsizetype> first = FirstLines(pieces);
    std::vector<qsizetype> starts(static_cast<std::size_t>(first.back()));
    InParallel(pieces.size(), [&](std::size_t i) {
        const char* const base = text.data();
        auto out = starts.begin() + first[i];
        for (std::string_view rest = pieces[i]; !rest.empty(); TakeLine(rest)) {
            *out++ = rest.data() - base;
        }
    });
    return starts;
}

namespace {

// The file's bytes from `start` on into `out`; its error text when they could not all be read.
QString ReadFilePiece(const QString& path, qint64 start, qint64 size, char* out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(start)) {
        return file.errorString();
    }
    for (qint64 done = 0; done < size;) {
        const qint64 read = file.read(out + done, size - done);
        if (read <= 0)
            return read < 0 ? file.errorString() : QStringLiteral("the file got shorter");
        done += read;
    }
    return QString();
}

}  // namespace

std::optional<QByteArray> ReadWholeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes(file.size(), Qt::Uninitialized);
    const std::size_t count = PieceCount(static_cast<std::size_t>(bytes.size()));
    const qint64 pieceSize = bytes.size() / static_cast<qint64>(count);
    std::vector<QString> errors(count);
    char* const out = bytes.data();
    InParallel(count, [&](std::size_t i) {
        const qint64 start = static_cast<qint64>(i) * pieceSize;
        const qint64 size = i + 1 < count ? pieceSize : bytes.size() - start;
        errors[i] = ReadFilePiece(path, start, size, out + start);
    });
    for (const QString& reason : errors) {
        if (!reason.isEmpty()) {
            *error = QStringLiteral("Cannot read %1: %2").arg(path, reason);
            return std::nullopt;
        }
    }
    return bytes;
}

namespace {

// Where one piece of the sample lines puts its points: from its first line's slot on, each
// series with no more points than lines.
struct PieceOutput {
    qsizetype firstLine = 0;
    std::vector<qsizetype> counts;  // per series, the points written
};

void ReadPiece(std::string_view piece, double period, const std::vector<Tconfigmesure>& columns,
               const std::vector<QCPGraphData*>& out, PieceOutput& written) {
    written.counts.assign(columns.size(), 0);
    for (qsizetype k = written.firstLine; !piece.empty(); ++k) {
        LineNumbers numbers(TakeLine(piece));
        const double x = static_cast<double>(k) * period + 0.0;  // -0 for a negative period
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const std::optional<double> value = numbers.Next();
            if (!value) continue;
            out[j][written.firstLine + written.counts[j]++] =
                QCPGraphData(x, *value * columns[j].multiplier + columns[j].offset);
        }
    }
}

// The pieces' points moved together, in order, where lines gave fewer points than slots.
void CloseGaps(const std::vector<PieceOutput>& pieces, std::size_t series, SeriesPoints& points) {
    qsizetype end = 0;
    for (const PieceOutput& piece : pieces) {
        const qsizetype count = piece.counts[series];
        if (end != piece.firstLine) {
            std::copy_n(points.cbegin() + piece.firstLine, count, points.begin() + end);
        }
        end += count;
    }
    points.resize(end);
}

}  // namespace

std::vector<SeriesPoints> ReadSamples(std::string_view samples, double period,
                                      const std::vector<Tconfigmesure>& columns) {
    const std::vector<std::string_view> pieces = LinePieces(samples);
    const std::vector<qsizetype> first = FirstLines(pieces);
    std::vector<SeriesPoints> points(columns.size());
    std::vector<QCPGraphData*> out(columns.size());
    // Each on a thread of its own: the memory's first touch costs as much as the reading.
    InParallel(points.size(), [&](std::size_t j) {
        points[j].resize(first.back());
        out[j] = points[j].data();
    });
    std::vector<PieceOutput> written(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) written[i].firstLine = first[i];
    InParallel(pieces.size(),
               [&](std::size_t i) { ReadPiece(pieces[i], period, columns, out, written[i]); });
    for (std::size_t j = 0; j < points.size(); ++j) CloseGaps(written, j, points[j]);
    return points;
}

std::vector<SeriesContent> ReadSeries(const PreparedRead& read) {
    std::vector<SeriesPoints> points = ReadSamples(read.samples, read.period, read.columns);
    std::vector<SeriesContent> series;
    for (std::size_t i = 0; i < read.columns.size(); ++i) {
        series.push_back({read.first + static_cast<int>(i),
                          SeriesTitle(read.columns[i].name, read.reference),
                          read.columns[i].visible, read.reference, std::move(points[i])});
    }
    return series;
}

PreparedRead PrepareGathering(std::string_view text, const platform::IniFile& settings,
                              ColumnTable& table) {
    table.columnCount = 0;
    const GatheringText parts = SplitGatheringText(text);
    const qsizetype named = ColumnCount(parts.headerLine);
    if (named == 0) return NothingCharted(NoColumn(FileName(false)));
    const std::optional<double> period = platform::LeadingNumber(parts.periodLine);
    if (!period) {
        return NothingCharted(
            QStringLiteral("Gathering.dat: line 1 holds no sampling period, nothing charted"));
    }
    const int count = static_cast<int>(std::min<qsizetype>(named, kSeriesCount));
    table.columnCount = count;
    PreparedRead read = Prepared(parts, *period, named, ColumnNames(parts.headerLine, count), 1,
                                 count, false, settings, table);
    table.currentColumn = 1;
    return read;
}

PreparedRead PrepareReference(std::string_view text, const platform::IniFile& settings,
                              ColumnTable& table) {
    const GatheringText parts = SplitGatheringText(text);
    const std::optional<double> period = platform::LeadingNumber(parts.periodLine);
    if (!period || *period < kShortestReferencePeriod) {
        return NothingCharted(QString::fromLatin1(kReferenceNotUsable));
    }
    const qsizetype named = ColumnCount(parts.headerLine);
    if (named == 0) return NothingCharted(NoColumn(FileName(true)));
    const int room = kSeriesCount - table.columnCount;
    const int count = static_cast<int>(std::min<qsizetype>(named, room));
    return Prepared(parts, *period, named, ColumnNames(parts.headerLine, count),
                    table.columnCount + 1, count, true, settings, table);
}

namespace {

ChartUpdate Read(PreparedRead read) {
    if (read.update.usable) read.update.series = ReadSeries(read);
    return std::move(read.update);
}

}  // namespace

ChartUpdate ReadGathering(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table) {
    return Read(PrepareGathering(text, settings, table));
}

ChartUpdate ReadReference(std::string_view text, const platform::IniFile& settings,
                          ColumnTable& table) {
    return Read(PrepareReference(text, settings, table));
}

}  // namespace quorvel::gathering
