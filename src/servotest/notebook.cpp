/*
 * Keeps servo test runs on disk in one folder per controller and positioner, each as a measures
 * file and a sidecar under the same id, and turns runs into summaries and CSV tables. Add writes
 * the measures first and the sidecar last, since the sidecar is what makes an entry. List reads
 * the sidecars on several threads, sorts the runs newest first and leaves their dates and ids in
 * listed_, which Add extends and ApplyBound trims from its old end. Writer and reader of the
 * sidecar walk the same key tables. Add and Remove leave the reason of a failure in error_.
 */
#include "servotest/notebook.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/csvwriter.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/wholefile.h"
#include "servotest/loopanalysis.h"

namespace quorvel::servotest {

namespace {

// The band is this share on either side of the final setpoint: a step of 10 settles within ±0.1.
constexpr double kSettlingBand = 0.01;  // of the step
constexpr const char* kMeasures = "MES";
constexpr const char* kSidecar = "ini";
// Fixed-width fields from year down to millisecond, so that sorting the ids as text sorts them by
// time. List relies on this to get nearly sorted runs from sorted names.
const QString kIdFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");

// Sections and keys of the sidecar.
const QString kRun = QStringLiteral("Run");
const QString kCorrector = QStringLiteral("Corrector");
const QString kProfile = QStringLiteral("Profile");
const QString kNotch = QStringLiteral("Notch");
const QString kTest = QStringLiteral("Test");
const QString kSummary = QStringLiteral("Summary");

// Keys as static text: a listing looks up thousands of them.
struct TestKey {
    QString key;
    QString MeasuresFields::*field;
};
// WriteSidecar and ReadSidecar both loop over this table, so a key cannot be written under one
// name and read under another. A row added here becomes mandatory: the reader takes these with
// String, and a sidecar without the key would then count as damaged.
const std::array<TestKey, 6> kTestKeys = {{
    {QStringLiteral("Axis"), &MeasuresFields::axis},
    {QStringLiteral("Start"), &MeasuresFields::start},
    {QStringLiteral("Period"), &MeasuresFields::period},
    {QStringLiteral("Speed"), &MeasuresFields::speed},
    {QStringLiteral("Duration"), &MeasuresFields::duration},
    {QStringLiteral("Length"), &MeasuresFields::length},
}};

struct SummaryKey {
    QString key;
    double RunSummary::*field;
};
// Mandatory numbers, as the test keys are mandatory texts. The settling time stays out of the
// table because it may be absent, which the reader accepts only through Optional.
const std::array<SummaryKey, 5> kSummaryKeys = {{
    {QStringLiteral("PeakError"), &RunSummary::peakError},
    {QStringLiteral("RmsError"), &RunSummary::rmsError},
    {QStringLiteral("Overshoot"), &RunSummary::overshoot},
    {QStringLiteral("PeakFrequency"), &RunSummary::peakFrequency},
    {QStringLiteral("PeakMagnitude"), &RunSummary::peakMagnitude},
}};
const QString kSettlingKey = QStringLiteral("SettlingTime");
const QString kLoop = QStringLiteral("Loop");

// Each loop figure as two keys, its value and where it was found; absent when not measured.
struct LoopKey {
    QString key;
    QString at;  // where it was found
    LoopFigure LoopFigures::*figure;
};
// Both keys of a row are read with Optional, so a row can be added here without making the
// existing sidecars damaged.
const std::array<LoopKey, 4> kLoopKeys = {{
    {QStringLiteral("Bandwidth"), QStringLiteral("BandwidthAt"), &LoopFigures::bandwidth},
    {QStringLiteral("Ms"), QStringLiteral("MsAt"), &LoopFigures::peakSensitivity},
    {QStringLiteral("PhaseMargin"), QStringLiteral("PhaseMarginAt"), &LoopFigures::phaseMargin},
    {QStringLiteral("GainMargin"), QStringLiteral("GainMarginAt"), &LoopFigures::gainMargin},
}};
const QString kLoadedFromKey = QStringLiteral("LoadedFrom");  // only in the runs of a loaded file

// Keys count from 1 while the index counts from 0: index 0 gives Value1, index 16 gives Value17.
// The first 16 are built once and shared by the reading threads, which is sound because a local
// static is initialised by one thread and only read afterwards.
QString ValueKey(std::size_t i) {
    static const std::vector<QString> kFirst = [] {
        std::vector<QString> keys;
        for (int n = 1; n <= 16; ++n) keys.push_back(QStringLiteral("Value") + QString::number(n));
        return keys;
    }();
    return i < kFirst.size() ? kFirst[i] : QStringLiteral("Value") + QString::number(i + 1);
}

// Writes the sidecar's numbers; the first that is not finite is not written and is kept as the
// reason the sidecar cannot be kept, since no reading could take it back.
class SidecarWriter {
public:
    explicit SidecarWriter(platform::IniFile& ini) : ini_(ini) {}

    // Only the first refusal is kept, and the later values are still handed to the INI object. The
    // caller therefore has to look at reason() before it keeps the result.
    void Float(const QString& section, const QString& key, double value) {
        if (std::isfinite(value)) {
            ini_.WriteFloat(section, key, value);
        } else if (reason_.isEmpty()) {
            reason_ = QStringLiteral("[%1] %2 is not a finite number").arg(section, key);
        }
    }
    // Count is written even for an empty list. The reader demands it, and a loaded file's run,
    // whose lists are empty, would otherwise read as damaged.
    void Values(const QString& section, const std::vector<double>& values) {
        ini_.WriteInteger(section, QStringLiteral("Count"), static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) Float(section, ValueKey(i), values[i]);
    }
    const QString& reason() const { return reason_; }

private:
    // A reference, not a copy: the INI object has to outlive the writer.
    platform::IniFile& ini_;
    QString reason_;
};

// A loop figure that is not finite is written as not measured.
void WriteLoopFigure(platform::IniFile& ini, const LoopKey& key, const LoopFigure& figure) {
    if (!figure.value || !std::isfinite(*figure.value)) return;
    ini.WriteFloat(kLoop, key.key, *figure.value);
    // The place is written only beside its value, so no sidecar gets a BandwidthAt without a
    // Bandwidth.
    if (figure.frequency && std::isfinite(*figure.frequency)) {
        ini.WriteFloat(kLoop, key.at, *figure.frequency);
    }
}

// False with `reason` set when a number cannot be written; empty when the file refused.
bool WriteSidecar(platform::IniFile& ini, const NotebookRun& run, QString* reason) {
    SidecarWriter out(ini);
    ini.WriteString(kRun, QStringLiteral("Date"), run.date.toUTC().toString(Qt::ISODateWithMs));
    ini.WriteString(kRun, QStringLiteral("Controller"), run.controller);
    ini.WriteString(kRun, QStringLiteral("Positioner"), run.positioner);
    out.Float(kRun, QStringLiteral("SamplePeriod"), run.samplePeriod);
    ini.WriteInteger(kRun, QStringLiteral("MeasureCount"), run.measureCount);
    // A loaded file's run names its file instead of a corrector; its value lists are empty.
    if (!run.Loaded()) {
        ini.WriteString(kCorrector, QStringLiteral("Type"), run.settings.correctorType);
        ini.WriteInteger(kCorrector, QStringLiteral("ClosedLoopStatus"),
                         run.settings.closedLoopStatus);
    } else {
        ini.WriteString(kRun, kLoadedFromKey, run.loadedFrom);
    }
    out.Values(kCorrector, run.settings.correctorValues);
    out.Values(kProfile, run.settings.profile);
    out.Values(kNotch, run.settings.notch);
    for (const TestKey& k : kTestKeys) ini.WriteString(kTest, k.key, run.test.*k.field);
    for (const SummaryKey& k : kSummaryKeys) out.Float(kSummary, k.key, run.summary.*k.field);
    if (run.summary.settlingTime) out.Float(kSummary, kSettlingKey, *run.summary.settlingTime);
    // Unlike the figures, the band's edges go through the strict writer: a NaN here refuses the
    // whole run, while a NaN phase margin is merely left out.
    out.Float(kLoop, QStringLiteral("BandLow"), run.loop.bandLow);
    out.Float(kLoop, QStringLiteral("BandHigh"), run.loop.bandHigh);
    for (const LoopKey& k : kLoopKeys) WriteLoopFigure(ini, k, run.loop.*k.figure);
    *reason = out.reason();
    // Flush is not reached once a number was refused. Add tells the two failures apart by whether
    // the reason is empty.
    return reason->isEmpty() && ini.Flush();
}

// Reads the sidecar's values strictly; the first key that is missing or not a number is kept
// as the reason the entry is damaged.
class SidecarReader {
public:
    explicit SidecarReader(const QString& path) : ini_(path, platform::IniFile::Mode::kSnapshot) {}

    // A missing key records its failure and still returns an empty text, so that ReadSidecar can
    // run straight through without a test after each key. The values are worth something only if
    // reason() is empty at the end.
    QString String(const QString& section, const QString& key) {
        const QString value = ini_.ReadString(section, key, kAbsent);
        if (value != kAbsent) return value;
        Fail(section, key, "missing");
        return QString();
    }
    QString OptionalString(const QString& section, const QString& key) {
        return ini_.ReadString(section, key, QString());
    }
    // Absence is no failure here, but a key that is present has to hold a finite number like the
    // mandatory ones.
    std::optional<double> Optional(const QString& section, const QString& key) {
        const QString text = ini_.ReadString(section, key, kAbsent);
        if (text == kAbsent) return std::nullopt;
        return Number(section, key, text);
    }
    // For a missing key String fails first; whatever Number then makes of the empty text cannot
    // replace that reason, because Fail keeps the first.
    double Float(const QString& section, const QString& key) {
        return Number(section, key, String(section, key));
    }
    double Number(const QString& section, const QString& key, const QString& text) {
        const auto value = platform::ParseStrict(text.toStdString());
        if (!value) Fail(section, key, "not a number");
        if (value && !std::isfinite(*value)) Fail(section, key, "not a finite number");
        return value.value_or(0);
    }
    int Integer(const QString& section, const QString& key) {
        bool ok = false;
        const int value = String(section, key).toInt(&ok);
        if (!ok) Fail(section, key, "not a whole number");
        return value;
    }
    // The loop stops at the first failure, so a damaged Count of a million ends at the first
    // absent key instead of trying them all. After an earlier failure no value is read; a Count of
    // zero or less gives an empty list.
    std::vector<double> Values(const QString& section) {
        const int count = Integer(section, QStringLiteral("Count"));
        std::vector<double> values;
        for (int i = 0; i < count && reason_.isEmpty(); ++i)
            values.push_back(Float(section, ValueKey(i)));
        return values;
    }
    // The first failure wins, as the later ones are often only its consequence, such as an empty
    // text that is not a number.
    void Fail(const QString& section, const QString& key, const char* what) {
        if (reason_.isEmpty()) reason_ = QStringLiteral("[%1] %2 %3").arg(section, key, what);
    }
    const QString& reason() const { return reason_; }

private:
    static inline const QString kAbsent = QStringLiteral("\n");  // no value can hold it

    platform::IniFile ini_;
    QString reason_;
};

// Reads the keys WriteSidecar writes, with the same choice between a corrector and a loaded file.
// One failure anywhere gives nullopt: a run is never handed out half read.
std::optional<NotebookRun> ReadSidecar(const QString& path, QString* reason) {
    SidecarReader in(path);
    NotebookRun run;
    run.date = QDateTime::fromString(in.String(kRun, QStringLiteral("Date")), Qt::ISODateWithMs);
    if (!run.date.isValid()) in.Fail(kRun, QStringLiteral("Date"), "not a date");
    run.controller = in.String(kRun, QStringLiteral("Controller"));
    run.positioner = in.String(kRun, QStringLiteral("Positioner"));
    run.samplePeriod = in.Float(kRun, QStringLiteral("SamplePeriod"));
    run.measureCount = in.Integer(kRun, QStringLiteral("MeasureCount"));
    // Has to be read before Loaded() is asked: it is the one thing read from the sidecar that
    // tells a loaded file's run, which has no corrector type or loop status to look for.
    run.loadedFrom = in.OptionalString(kRun, kLoadedFromKey);
    if (!run.Loaded()) {
        run.settings.correctorType = in.String(kCorrector, QStringLiteral("Type"));
        run.settings.closedLoopStatus = in.Integer(kCorrector, QStringLiteral("ClosedLoopStatus"));
    }
    run.settings.correctorValues = in.Values(kCorrector);
    run.settings.profile = in.Values(kProfile);
    run.settings.notch = in.Values(kNotch);
    for (const TestKey& k : kTestKeys) run.test.*k.field = in.String(kTest, k.key);
    for (const SummaryKey& k : kSummaryKeys) run.summary.*k.field = in.Float(kSummary, k.key);
    run.summary.settlingTime = in.Optional(kSummary, kSettlingKey);
    // Runs kept before the loop was measured have no such section: their figures are unknown.
    run.loop.bandLow = in.Optional(kLoop, QStringLiteral("BandLow")).value_or(0);
    run.loop.bandHigh = in.Optional(kLoop, QStringLiteral("BandHigh")).value_or(0);
    for (const LoopKey& k : kLoopKeys) {
        // A figure whose keys are absent becomes a pair of empty optionals, which SummaryCsv turns
        // into an empty cell.
        run.loop.*k.figure = {in.Optional(kLoop, k.key), in.Optional(kLoop, k.at)};
    }
    *reason = in.reason();
    if (!reason->isEmpty()) return std::nullopt;
    return run;
}

// What an Add cut short leaves: the temporaries of the whole-file writes, a measures file whose
// sidecar never came, and a sidecar still under the temporary name earlier versions wrote it as.
bool IsLeftover(const QString& name, const QSet<QString>& names) {
    const QString measures = QStringLiteral(".") + kMeasures;
    const QString sidecar = QStringLiteral(".") + kSidecar;
    const QString part = sidecar + QStringLiteral(".part");
    // Seven characters are cut to find the file a temporary was meant for: "a.MES.Ab12Cd" gives
    // "a.MES", whose ending is one of the notebook's. A shorter name is cut to nothing, and the
    // min keeps the count within the name.
    const QString target = name.chopped(std::min<qsizetype>(7, name.size()));
    const bool temporary =
        (target.endsWith(measures) || target.endsWith(sidecar) || target.endsWith(part)) &&
        platform::IsWriteLeftover(name, target);
    // Only this direction is a leftover. A sidecar without its measures stays on disk, and List
    // reports it as damaged.
    const bool orphan =
        name.endsWith(measures) && !names.contains(name.chopped(measures.size()) + sidecar);
    return name.endsWith(part) || temporary || orphan;
}

// The folder's file names, hidden ones included, in one pass; a folder that cannot be read gives
// what was read before the failure. Without the file information a Qt listing builds for each.
QSet<QString> FileNames(const QString& folder) {
    namespace fs = std::filesystem;
    // The error code overloads keep the walk free of exceptions: a folder that is not there gives
    // an empty set. A failed increment sets the code and ends the loop.
    QSet<QString> names;
    std::error_code failure;
    for (fs::directory_iterator entry(QFile::encodeName(folder).toStdString(), failure), end;
         !failure && entry != end; entry.increment(failure)) {
        std::error_code unknown;  // a file that cannot be looked at is not listed
        if (entry->is_regular_file(unknown))
            names.insert(QFile::decodeName(entry->path().filename().c_str()));
    }
    return names;
}

// Calls read(i) once for each i below `count`, on as many threads as the machine runs at once,
// and returns when every call has. Plain threads: the thread sanitizer sees what they share.
template <typename Read>
void ReadOnAllCores(std::size_t count, const Read& read) {
    // Each next++ hands out one index to one thread, so no index is read twice and a slow entry
    // holds up only its own thread. Calls of read for different indexes run at the same time and
    // must not write anything they share.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) read(i);
    };
    // hardware_concurrency may return 0 when the number is unknown; the calling thread then does
    // all the work.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Declared after the counter and the lambda, which the threads use: destruction goes in
    // reverse order, so the helpers are joined before either is gone. That join is also what makes
    // the function wait for every call.
    std::vector<std::jthread> helpers;
    try {
        // Starts at 1 because the calling thread is one of the readers: 3 entries on 8 cores get 2
        // helpers, and 0 entries get none.
        for (std::size_t n = 1; n < std::min(cores, count); ++n) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one read it all.
    }
    work();
}

// The ids of the sidecars in name order; hidden files are none.
std::vector<QString> SidecarIds(const QSet<QString>& names) {
    const QString suffix = QStringLiteral(".") + kSidecar;
    std::vector<QString> ids;
    for (const QString& name : names) {
        if (name.endsWith(suffix, Qt::CaseInsensitive) && !name.startsWith('.'))
            ids.push_back(name.chopped(suffix.size()));
    }
    // A QSet has no order of its own. Sorting gives the skipped entries a stable order and List
    // its nearly sorted runs.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Time from the setpoint's first move to the first point after which the measured position stays
// within the band around the final setpoint. Summarize calls it with series that are not empty and
// of equal length. Setpoints 0, 0, 10, 10, 10 and measures 0, 0, 5, 9.95, 10 at 0 to 4 s: the band
// is 0.1, the walk back from the end stops behind the 5, so index 3 is settled, the move starts at
// index 2, and the result is 1 s.
std::optional<double> SettlingTime(const TestSeries& series, double step) {
    const std::vector<double>& setpoint = series.theoretical.y;
    const std::vector<double>& measured = series.measured.y;
    const double target = setpoint.back();
    const auto start = std::find_if(setpoint.begin(), setpoint.end(),
                                    [&](double y) { return y != setpoint.front(); });
    const double band = kSettlingBand * std::abs(step);
    std::size_t settled = measured.size();  // the first point of the last run inside the band
    while (settled > 0 && std::abs(measured[settled - 1] - target) <= band) --settled;
    // When the last point is already outside the band, the walk back never moves and the index is
    // still the size: the test ended unsettled, and there is no time to give.
    if (start == setpoint.end() || settled == measured.size()) return std::nullopt;
    const std::size_t startIndex = static_cast<std::size_t>(start - setpoint.begin());
    // A position that was inside the band before the setpoint moved would give a negative time; it
    // counts as 0.
    return std::max(0.0, series.measured.x[settled] - series.theoretical.x[startIndex]);
}

}  // namespace

// The error figures come from any series; overshoot and settling time need a step, that is a
// setpoint whose last value differs from its first. Without one, or when the measures differ in
// number, the function returns early and leaves these two as a fresh RunSummary has them.
RunSummary Summarize(const TestSeries& series, const SpectrumPoints& errorSpectrum) {
    RunSummary summary;
    const std::vector<double>& error = series.error.y;
    double squares = 0;
    for (double e : error) {
        summary.peakError = std::max(summary.peakError, std::abs(e));
        squares += e * e;
    }
    if (!error.empty()) summary.rmsError = std::sqrt(squares / static_cast<double>(error.size()));
    for (std::size_t i = 0; i < errorSpectrum.frequency.size(); ++i) {
        // The bin at 0 Hz is the constant part of the error, not an oscillation, and would hide
        // the peak after a lasting offset. Of equal bins the lowest in the list wins, as only a
        // larger one replaces it.
        if (errorSpectrum.frequency[i] > 0 && errorSpectrum.amplitude[i] > summary.peakMagnitude) {
            summary.peakFrequency = errorSpectrum.frequency[i];
            summary.peakMagnitude = errorSpectrum.amplitude[i];
        }
    }
    const std::vector<double>& setpoint = series.theoretical.y;
    if (setpoint.empty() || series.measured.size() != setpoint.size()) return summary;
    const double step = setpoint.back() - setpoint.front();
    if (step == 0) return summary;
    // The sign lets one formula serve both ways. A move from 10 to 0 that reaches -0.5 gives (-0.5
    // - 0) * -1 = 0.5 beyond the target, an overshoot of 5 %. As beyond starts at 0, a move that
    // falls short gives 0, not a negative figure.
    const double direction = step > 0 ? 1 : -1;
    double beyond = 0;
    for (double m : series.measured.y) beyond = std::max(beyond, (m - setpoint.back()) * direction);
    summary.overshoot = 100 * beyond / std::abs(step);
    summary.settlingTime = SettlingTime(series, step);
    return summary;
}

// Names go by position, so each list has to stay in the order of correctorValues. The result has
// exactly as many names as there are values: a list too long is cut, one too short is filled up,
// so that a fourth value of a PI position corrector is called "Value 4". Other corrector types
// take the PID names.
QStringList CorrectorValueNames(const RunSettings& settings) {
    static const QStringList kPid = {"KP",         "KI",   "KD",      "KS",  "Int. time",
                                     "C.O. freq.", "GKP",  "GKI",     "GKD", "KForm",
                                     "FFGV",       "FFGA", "Friction"};
    static const QStringList kPiPosition = {"KP", "KI", "Int. time"};
    const QStringList& names =
        settings.correctorType == "PositionerCorrectorPIPosition" ? kPiPosition : kPid;
    QStringList out = names.mid(0, static_cast<qsizetype>(settings.correctorValues.size()));
    while (out.size() < static_cast<qsizetype>(settings.correctorValues.size())) {
        out << QStringLiteral("Value %1").arg(out.size() + 1);
    }
    return out;
}

// At most the first three values, as in "KP=1.5 KI=0.2 KD=0"; empty for a run without corrector
// values. Indexing the values by the names is sound because both have the same length.
QString ShortGains(const RunSettings& settings) {
    const QStringList names = CorrectorValueNames(settings);
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, names.size()); ++i) {
        parts << QStringLiteral("%1=%2").arg(names[i]).arg(
            settings.correctorValues[static_cast<std::size_t>(i)], 0, 'g', 6);
    }
    return parts.join(' ');
}

namespace {

// Every text quoted, so that a label cannot add a column.
constexpr platform::CsvWriter::Quoting kCsvQuoting = platform::CsvWriter::Quoting::kAlways;

// Empty when not finite: no reader takes "nan" or "inf" as a number.
void CsvNumber(platform::CsvWriter& out, double value) {
    // The empty cell is still written: leaving it out would shift the rest of the row one column
    // to the left.
    if (!std::isfinite(value)) return out.Plain({});
    // The shortest text that reads back as the same double, with "." whatever the system's locale.
    out.Plain(QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1());
}

// Empty when not measured.
void CsvFigure(platform::CsvWriter& out, const std::optional<double>& value) {
    if (!value) return out.Plain({});
    CsvNumber(out, *value);
}

}  // namespace

// The runs stand side by side, four columns each, matched by row number and not by time. The
// series pointers must not be null, and measured and error need at least as many points as
// theoretical, which alone sets the length.
QByteArray SeriesCsv(const std::vector<LabelledSeries>& runs) {
    static const QStringList kNames = {"time", "setpoint", "measured", "error"};
    platform::CsvWriter out(kCsvQuoting);
    std::size_t rows = 0;
    for (const LabelledSeries& run : runs) {
        for (const QString& name : kNames) out.Text(run.label + ' ' + name);
        rows = std::max(rows, run.series->theoretical.size());
    }
    out.EndRow();
    for (std::size_t i = 0; i < rows; ++i) {
        for (const LabelledSeries& run : runs) {
            const TestSeries& s = *run.series;
            // A shorter run is padded: beside one of 100 points, a run of 80 gets four empty cells
            // in each of the last 20 rows, so that the columns of the runs after it stay in place.
            if (i >= s.theoretical.size()) {
                for (qsizetype cell = 0; cell < kNames.size(); ++cell) out.Plain({});
                continue;
            }
            for (double value :
                 {s.theoretical.x[i], s.theoretical.y[i], s.measured.y[i], s.error.y[i]}) {
                CsvNumber(out, value);
            }
        }
        out.EndRow();
    }
    return out.Bytes();
}

QByteArray SummaryCsv(const std::vector<NotebookRun>& runs) {
    // The headings and the cells below are matched by order alone: 3 texts, 3 error numbers, the
    // settling time, 4 peak and band numbers, 4 loop figures, 15 in all. A column added to one has
    // to be added at the same place in the other.
    static const std::array<const char*, 15> kHeadings = {
        "date",        "corrector",      "gains",
        "peak error",  "rms error",      "overshoot %",
        "settling s",  "error peak Hz",  "error peak magnitude",
        "band low Hz", "band high Hz",   "bandwidth Hz",
        "Ms",          "phase margin °", "gain margin dB"};
    platform::CsvWriter out(kCsvQuoting);
    for (const char* heading : kHeadings) out.Plain(heading);
    out.EndRow();
    for (const NotebookRun& run : runs) {
        const RunSummary& s = run.summary;
        out.Plain(run.date.toUTC().toString(Qt::ISODateWithMs).toLatin1());
        out.Text(run.settings.correctorType);
        out.Text(ShortGains(run.settings));
        for (double value : {s.peakError, s.rmsError, s.overshoot}) CsvNumber(out, value);
        CsvFigure(out, s.settlingTime);
        for (double value :
             {s.peakFrequency, s.peakMagnitude, run.loop.bandLow, run.loop.bandHigh}) {
            CsvNumber(out, value);
        }
        for (const LoopFigure* figure : {&run.loop.bandwidth, &run.loop.peakSensitivity,
                                         &run.loop.phaseMargin, &run.loop.gainMargin}) {
            CsvFigure(out, figure->value);
        }
        out.EndRow();
    }
    return out.Bytes();
}

// Turns any label into one folder name: "Axis 1/X" becomes "Axis_1_X". A name of dots alone would
// mean the folder itself or its parent, so ".." becomes "_.."; an empty one becomes "_", as it
// would otherwise drop a level of the path.
QString SafeFolderName(const QString& text) {
    static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = text;
    name.replace(kUnsafe, QStringLiteral("_"));
    if (name.isEmpty() || name.count('.') == name.size()) name.prepend('_');
    return name;
}

// A bound below 1 in the settings, like the 0 asked for as fallback, means the default; the
// settings cannot switch the keeping of runs off.
int ReadNotebookBound(const platform::IniFile& settings) {
    const int bound =
        settings.ReadInteger(QStringLiteral("NOTEBOOK"), QStringLiteral("RUNS KEPT"), 0);
    return bound >= 1 ? bound : kDefaultNotebookBound;
}

// The folder's name is built from controller and positioner before they are moved from. Members
// are initialised in the order of their declaration, so folder_ has to stay declared ahead of
// controller_ and positioner_.
Notebook::Notebook(QString root, QString controller, QString positioner, int bound)
    : folder_(root + '/' + SafeFolderName(controller) + '/' + SafeFolderName(positioner)),
      controller_(std::move(controller)),
      positioner_(std::move(positioner)),
      bound_(bound) {}

QString Notebook::PathOf(const QString& id, const char* extension) const {
    return folder_ + '/' + id + '.' + extension;
}

// The date names the run; two runs in the same millisecond get a counter.
QString Notebook::NewId(const QDateTime& date) const {
    // UTC, so that a change to or from summer time neither repeats an hour nor puts ids out of
    // order.
    const QString base = date.toUTC().toString(kIdFormat);
    QString id = base;
    // The sidecar alone decides whether an id is taken. The second run of a millisecond gets "-2",
    // the third "-3".
    for (int n = 2; QFile::exists(PathOf(id, kSidecar)); ++n)
        id = base + QStringLiteral("-%1").arg(n);
    return id;
}

namespace {

// Anything with a date and an id: newest first, the same date by id.
template <typename Entry>
bool Newer(const Entry& a, const Entry& b) {
    // A strict order, as the sorting and the binary search in Add need. Comparing the ids as well
    // gives runs of the same date one fixed place.
    return a.date != b.date ? a.date > b.date : a.id > b.id;
}

}  // namespace

// The same comparison as for the entries of listed_, so that the list shown and the one Add
// inserts into cannot disagree.
bool ListedBefore(const NotebookRun& a, const NotebookRun& b) {
    return Newer(a, b);
}

// Fills in the run's controller, positioner, id and loop figures, replacing what the caller had
// there. On false no new entry is listed and error_ says why. The ids that had to make room are
// appended to dropped.
bool Notebook::Add(NotebookRun& run, const TestSeries& series, std::vector<QString>* dropped) {
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("Cannot create folder \"%1\"").arg(folder_);
        return false;
    }
    // The insertion and the bound below need the list, so an Add that comes before any listing
    // takes one first. Cleaning has to happen before the writes: between them the new measures
    // file has no sidecar yet and would itself count as an orphan.
    if (!listed_) {
        RemoveLeftovers();
        List();
    }
    run.controller = controller_;
    run.positioner = positioner_;
    run.id = NewId(run.date);
    SpectrumTransform transform;
    run.loop = FiguresOf(MeasureLoop(transform, series, run.samplePeriod, run.settings));
    QString refusal;
    // Formatted in memory first, so that a value that is not finite refuses the run before any
    // file is written.
    const std::optional<QByteArray> bytes =
        WriteMeasures(run.test, series, SavedDateLine(run.date), &refusal);
    if (!bytes) {
        error_ = QStringLiteral("Cannot keep the run: %1").arg(refusal);
        return false;
    }
    // The leftovers were removed above, once: looking for them at each write would list the
    // whole folder.
    const QString measures = PathOf(run.id, kMeasures);
    if (QString reason;
        !platform::WriteWholeFile(measures, *bytes, &reason, platform::Leftovers::kLeave)) {
        error_ = QStringLiteral("Cannot create file \"%1\". %2").arg(measures, reason);
        return false;
    }
    // Written last: List goes by the sidecars, so a run cut short before this point never shows up
    // as an entry.
    platform::IniFile ini(PathOf(run.id, kSidecar), platform::IniFile::Mode::kBatch);
    if (!WriteSidecar(ini, run, &refusal)) {
        error_ = !refusal.isEmpty() ? QStringLiteral("Cannot keep the run: %1").arg(refusal)
                 : ini.errorString().isEmpty()
                     ? QStringLiteral("Cannot create file \"%1\"").arg(PathOf(run.id, kSidecar))
                     : ini.errorString();
        // A refused value leaves the others written.
        QFile::remove(PathOf(run.id, kSidecar));
        QFile::remove(measures);
        return false;
    }
    const Listed added{run.date, run.id};
    // Placed by date rather than put in front, as a run may be older than those listed. If it is
    // the oldest and the list was full, ApplyBound removes it again at once and reports its id in
    // dropped.
    listed_->insert(std::lower_bound(listed_->begin(), listed_->end(), added, Newer<Listed>),
                    added);
    ApplyBound(dropped);
    return true;
}

QString Notebook::SkippedLine(const DamagedEntry& entry) const {
    return QStringLiteral("Notebook: %1 skipped: %2").arg(PathOf(entry.id, kSidecar), entry.reason);
}

std::optional<NotebookRun> Notebook::ReadEntry(const QString& id, bool measuresExist,
                                               QString* reason) const {
    // A sidecar's own failure is the reason kept; the missing measures file is reported only when
    // the sidecar reads well. List calls this from several threads at once, so it must not change
    // any member.
    std::optional<NotebookRun> run = ReadSidecar(PathOf(id, kSidecar), reason);
    if (run && !measuresExist) *reason = QStringLiteral("no measures file");
    if (!reason->isEmpty()) return std::nullopt;
    run->id = id;
    return run;
}

// Reads from disk and not from listed_, so it also works before any listing. Why a damaged entry
// cannot be read is not passed on.
std::optional<NotebookRun> Notebook::Run(const QString& id) const {
    QString reason;
    return ReadEntry(id, QFile::exists(PathOf(id, kMeasures)), &reason);
}

std::vector<NotebookRun> Notebook::List(QStringList* skipped,
                                        std::vector<DamagedEntry>* damaged) const {
    struct Entry {
        QString id;
        std::optional<NotebookRun> run;
        QString reason;
    };
    // One pass over the folder serves both the ids and the question whether each has its measures
    // file, which would otherwise cost a look at the disk per run.
    const QSet<QString> files = FileNames(folder_);
    std::vector<Entry> entries;
    for (QString& id : SidecarIds(files)) entries.push_back({std::move(id), std::nullopt, {}});
    // Thousands of small files: the reading, not the disk, is what takes the time.
    ReadOnAllCores(entries.size(), [&](std::size_t i) {
        // Each call writes to its own element and the vector no longer grows, so the threads need
        // no lock; the set of names is only read.
        Entry& entry = entries[i];
        entry.run = ReadEntry(entry.id, files.contains(entry.id + '.' + kMeasures), &entry.reason);
    });
    std::vector<NotebookRun> runs;
    for (Entry& entry : entries) {
        if (entry.run) {
            runs.push_back(std::move(*entry.run));
            continue;
        }
        const DamagedEntry found{entry.id, entry.reason};
        if (skipped != nullptr) *skipped << SkippedLine(found);
        if (damaged != nullptr) damaged->push_back(found);
    }
    // The ids are the dates: read in name order, the runs are mostly in the list's order reversed.
    std::reverse(runs.begin(), runs.end());
    if (!std::is_sorted(runs.begin(), runs.end(), ListedBefore))
        std::stable_sort(runs.begin(), runs.end(), ListedBefore);
    // Replaces the earlier list, also in a const call. Damaged entries are not in it, so they
    // neither count towards the bound nor get dropped by it.
    listed_.emplace();
    for (const NotebookRun& run : runs) listed_->push_back({run.date, run.id});
    return runs;
}

// All or nothing: a file that breaks off halfway gives nullopt, not the rows before the break. The
// sample period comes from the run, as the rows do not hold it.
std::optional<TestSeries> Notebook::Series(const NotebookRun& run) const {
    QFile file(PathOf(run.id, kMeasures));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const MeasuresRead read = ReadMeasures(file.readAll());
    if (!read.message.isEmpty()) return std::nullopt;
    TestSeries series;
    for (const MeasuresRow& row : read.rows) {
        series.Add(row.time, row.theoretical, row.measured, row.error, run.samplePeriod);
    }
    return series;
}

bool Notebook::Remove(const NotebookRun& run) {
    return RemoveFiles(run.id);
}

bool Notebook::Remove(const DamagedEntry& entry) {
    return RemoveFiles(entry.id);
}

bool Notebook::RemoveFiles(const QString& id) {
    // The sidecar first: without it the entry is gone, whatever happens to the measures.
    const bool removed = QFile::remove(PathOf(id, kSidecar));
    // A failure here does not count: the orphaned measures file is left for RemoveLeftovers.
    QFile::remove(PathOf(id, kMeasures));
    if (!removed) error_ = QStringLiteral("Cannot remove \"%1\"").arg(PathOf(id, kSidecar));
    // Taken off the list even when the file could not be removed, which is also what lets the loop
    // in ApplyBound end. Such a sidecar turns up again at the next listing.
    if (listed_) std::erase_if(*listed_, [&](const Listed& run) { return run.id == id; });
    return removed;
}

void Notebook::RemoveLeftovers() const {
    QDir folder(folder_);
    // The names are taken once before anything is removed, so each file is judged by the folder as
    // it was and not by what the loop has already deleted.
    const QSet<QString> names = FileNames(folder_);
    for (const QString& name : names) {
        if (IsLeftover(name, names)) folder.remove(name);
    }
}

void Notebook::ApplyBound(std::vector<QString>* dropped) {
    // A negative bound cast directly would become a huge number and keep everything; it is taken
    // as 0, which keeps nothing.
    const std::size_t bound = static_cast<std::size_t>(std::max(bound_, 0));
    while (listed_->size() > bound) {
        // A copy, because RemoveFiles erases the element from listed_ while still comparing with
        // the id, and dropped needs it afterwards.
        const QString id = listed_->back().id;
        RemoveFiles(id);  // out of listed_ too
        if (dropped != nullptr) dropped->push_back(id);
    }
}

}  // namespace quorvel::servotest
