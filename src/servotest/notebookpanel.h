// The "Notebook" panel beside the test charts: the kept runs of the selected positioner, newest
// first, with their gains and summary figures; up to four ticked runs laid over the current
// charts; "Revert gains" and "Delete" on the selected run, each after a confirmation. An entry
// that cannot be read is listed last, with why, so that "Delete" can remove it. The run of
// a loaded file holds no gains: its gains column says so and "Revert gains" only logs why.
#pragma once

#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servotest/notebook.h"
#include "servotest/steptest.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel::core {
class ConnectionPool;
}
namespace quorvel::platform {
class BusyCue;
}

namespace quorvel::servotest {

class TestCharts;

// Writes a run's corrector values back with its type's Set; the driver's code.
using CorrectorWriter =
    std::function<int(int socket, const std::string& positioner, const RunSettings& settings)>;
using SettingsReader =
    std::function<std::optional<RunSettings>(int socket, const std::string& positioner)>;

// A ticked run laid over the charts, while it is.
struct TickedRun {
    QString label;  // its date
    const NotebookRun* run;
    const TestSeries* series;
};
using OverlayListener = std::function<void(const std::vector<TickedRun>&)>;

class NotebookPanel : public QWidget {
public:
    NotebookPanel(core::ConnectionPool& pool, Console console, TestCharts& charts, QWidget* parent);

    void SetCorrector(SettingsReader reader, CorrectorWriter writer);
    // The runs of this notebook listed again; nullopt empties the list.
    void Show(std::optional<Notebook> notebook);
    // The run added to `notebook`, errors to the log. When it is the notebook shown (its folder
    // and bound), through the one shown: only the run's row is added and the rows of the runs
    // dropped for the bound removed, whatever the runs' number; else that notebook is shown.
    void Keep(Notebook notebook, NotebookRun& run, const TestSeries& series);

    QTreeWidget* List() const { return list_; }
    void RevertClick();  // "Revert gains"; its calls in tasks, the button off meanwhile
    void DeleteClick();  // "Delete"
    // "Export": the ticked runs (the selected one when none is ticked) as CSV into the chosen
    // file, their summary table beside it as "<name>-summary.csv".
    void ExportClick();
    // The ticked runs' overlays set on the charts and drawn, and handed to the listener.
    void ApplyOverlays();
    void SetOverlayListener(OverlayListener listener) { overlayListener_ = std::move(listener); }

private:
    void ConfirmAndWrite(const NotebookRun& run, const RunSettings& now,
                         std::shared_ptr<platform::BusyCue> cue);
    // Runs dated in the same second are told apart by their milliseconds, in the list, the
    // legend and the questions.
    void NoteSharedSeconds();
    QString DateOf(const NotebookRun& run) const;
    QTreeWidgetItem* RowOf(const NotebookRun& run) const;
    void InsertRow(NotebookRun run);
    void RemoveRow(const QString& id);
    void AddDamagedRow(const DamagedEntry& entry);
    // Each damaged entry's line, at each listing and each run kept.
    void LogDamaged();
    const NotebookRun* Selected() const;
    const DamagedEntry* SelectedDamaged() const;
    void DeleteDamaged(const DamagedEntry& entry);
    std::vector<const NotebookRun*> ToExport() const;
    void Ticked(QTreeWidgetItem* item);

    core::ConnectionPool& pool_;
    Console console_;
    TestCharts& charts_;
    SettingsReader readSettings_;
    CorrectorWriter writeCorrector_;
    std::optional<Notebook> notebook_;
    std::vector<NotebookRun> runs_;          // in the list's order
    std::vector<DamagedEntry> damaged_;      // listed after the runs, in this order
    QSet<qint64> sharedSeconds_;             // seconds since the epoch two runs or more share
    std::vector<TestSeries> overlaySeries_;  // of the ticked runs, while they are laid over
    std::vector<NotebookRun> overlayRuns_;   // the same runs
    OverlayListener overlayListener_;
    QTreeWidget* list_;
    QPushButton* revert_;
    QPushButton* delete_;
    QPushButton* export_;
};

}  // namespace quorvel::servotest
