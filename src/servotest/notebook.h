// The tuning notebook without widgets: every step test kept in a per-positioner folder as a
// measures file and an INI sidecar holding the date, the corrector and its values read just
// before the run, the SGamma profile, the notch filters, the test's fields and its summary
// figures. A loaded measures file is kept the same way, without settings: which ones it ran with
// is not known.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "servotest/loopfigures.h"
#include "servotest/measuresfile.h"
#include "servotest/spectrum.h"
#include "servotest/testseries.h"

namespace quorvel::platform {
class IniFile;
}

namespace quorvel::servotest {

constexpr int kDefaultNotebookBound = 500;  // runs kept per positioner

// What a run is judged by.
struct RunSummary {
    double peakError = 0;                // largest |following error|, units of the axis
    double rmsError = 0;                 // root mean square of the following error
    double overshoot = 0;                // % of the step, beyond the final setpoint
    std::optional<double> settlingTime;  // s from the setpoint's start to within 1 % for good
    double peakFrequency = 0;            // Hz, the largest error spectrum bin above 0 Hz
    double peakMagnitude = 0;            // of that bin

    bool operator==(const RunSummary&) const = default;
};

// The controller's settings a run ran with, read just before it.
struct RunSettings {
    QString correctorType;  // as PositionerCorrectorTypeGet gives it
    int closedLoopStatus = 0;
    std::vector<double> correctorValues;  // in driver order
    std::vector<double> profile;          // SGamma: velocity, acceleration, min and max jerk time
    std::vector<double> notch;            // frequency, bandwidth, gain of filter 1, then of 2

    bool operator==(const RunSettings&) const = default;
};

struct NotebookRun {
    QString id;  // the files' base name in the positioner's folder
    QDateTime date;
    QString controller;  // address
    QString positioner;  // full name
    RunSettings settings;
    MeasuresFields test;
    double samplePeriod = 0;  // s
    int measureCount = 0;
    RunSummary summary;
    LoopFigures loop;    // of the loop measured from the run, computed as it is added
    QString loadedFrom;  // the measures file a loaded run was read from; empty for a test run

    // A run of a measures file loaded whole; its sidecar names the file instead of a corrector.
    bool Loaded() const { return !loadedFrom.isEmpty(); }
    // Neither a loaded run nor a test whose corrector could not be read before it holds gains.
    bool HoldsGains() const { return !Loaded() && !settings.correctorType.isEmpty(); }
};

// Figures of a step response: `series` as the test gathers it, `errorSpectrum` the spectrum of
// its following error.
RunSummary Summarize(const TestSeries& series, const SpectrumPoints& errorSpectrum);

// The names of the corrector's values as the "P.I.D." tab labels them, in driver order.
QStringList CorrectorValueNames(const RunSettings& settings);
// "KP=… KI=… KD=…": the corrector's first three values in short form.
QString ShortGains(const RunSettings& settings);

// The runs' series as CSV: a header line, then one line per point; per run its time, setpoint,
// measured position and following error columns, headed by the run's label. A run shorter
// than the longest leaves its columns empty below its end.
struct LabelledSeries {
    QString label;
    const TestSeries* series;
};
QByteArray SeriesCsv(const std::vector<LabelledSeries>& runs);
// One line per run: its date (ISO 8601), gains in short form and the summary figures.
QByteArray SummaryCsv(const std::vector<NotebookRun>& runs);

// A folder name from an outside text (an address, a positioner name): any character but
// letters, digits, ".", "-" and "_" becomes "_", and a name of dots only is prefixed, so that no
// name can leave the notebook's folder.
QString SafeFolderName(const QString& text);

// The runs kept per positioner, "RUNS KEPT" of [NOTEBOOK] in the settings file: a whole number
// of 1 or more, else the default.
int ReadNotebookBound(const platform::IniFile& settings);

// A sidecar that cannot be read; kept listed so that it can be deleted.
struct DamagedEntry {
    QString id;
    QString reason;
};

// The list's order: newest first, runs of the same date by id.
bool ListedBefore(const NotebookRun& a, const NotebookRun& b);

// The runs of one positioner of one controller under `root`.
class Notebook {
public:
    Notebook(QString root, QString controller, QString positioner,
             int bound = kDefaultNotebookBound);

    const QString& folder() const { return folder_; }
    int bound() const { return bound_; }

    // Measures the run's loop (its figures into `run.loop`), writes the run's measures file then
    // its sidecar (each whole or not at all, so a run is there whole or not at all), then drops
    // the oldest runs beyond the bound, their ids into `dropped`. The run's id and
    // controller/positioner are set here; false and errorString() when a file could not be
    // written. The first Add of a notebook not listed yet removes the leftovers and lists it;
    // then each Add touches only its own files and those it drops, whatever the runs' number.
    bool Add(NotebookRun& run, const TestSeries& series, std::vector<QString>* dropped = nullptr);

    // The runs, newest first, their sidecars read on several threads at once. A damaged entry is
    // skipped, named in `skipped` (SkippedLine) and given in `damaged`, in file order.
    std::vector<NotebookRun> List(QStringList* skipped = nullptr,
                                  std::vector<DamagedEntry>* damaged = nullptr) const;
    // "Notebook: <sidecar> skipped: <reason>".
    QString SkippedLine(const DamagedEntry& entry) const;
    // The run of one id as List gives it; nullopt when its entry is damaged.
    std::optional<NotebookRun> Run(const QString& id) const;

    // The measures of a run, as Load reads them; nullopt when the file cannot be read whole.
    std::optional<TestSeries> Series(const NotebookRun& run) const;

    bool Remove(const NotebookRun& run);
    bool Remove(const DamagedEntry& entry);

    // Removes what an Add cut short by the program's death left (a measures file without its
    // sidecar, temporary files); Add does it first.
    void RemoveLeftovers() const;

    const QString& errorString() const { return error_; }

private:
    struct Listed {
        QDateTime date;
        QString id;
    };

    QString PathOf(const QString& id, const char* extension) const;
    QString NewId(const QDateTime& date) const;
    // The entry's run, or why it is damaged.
    std::optional<NotebookRun> ReadEntry(const QString& id, bool measuresExist,
                                         QString* reason) const;
    void ApplyBound(std::vector<QString>* dropped);
    bool RemoveFiles(const QString& id);

    QString folder_;
    QString controller_;
    QString positioner_;
    int bound_;
    QString error_;
    // The runs newest first, as the last List found them and the Adds and Removes since left
    // them; what the bound is applied to without reading every sidecar again.
    mutable std::optional<std::vector<Listed>> listed_;
};

}  // namespace quorvel::servotest
