/*
 * Shows the kept runs of one positioner as rows of a list, lays ticked runs over the charts, and
 * reverts, deletes or exports what is picked. Rows stand for `runs_` in order, then for
 * `damaged_`, and a row's number is the only link to its run, so list and vectors have to change
 * together. Show rebuilds everything from the folder, while Keep patches single rows if the run's
 * notebook is the one on show. ApplyOverlays then hands the ticked runs to the charts and the
 * listener. Texts and ticks of listed rows are changed with the list's signals blocked, since
 * itemChanged leads to Ticked.
 */
#include "servotest/notebookpanel.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/connectionpool.h"
#include "core/tasks.h"
#include "platform/busycue.h"
#include "platform/dialogs.h"
#include "platform/wholefile.h"
#include "servotest/testcharts.h"

namespace quorvel::servotest {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kDateFormatWithMs = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kNoGains = QStringLiteral("— (loaded file)");
// In the order in which RowOf fills its cells; a column added or moved here has to be added or
// moved there too.
const QStringList kColumns = {"Date",           "Gains",         "Peak error",    "RMS error",
                              "Overshoot %",    "Settling s",    "Error peak Hz", "Bandwidth Hz",
                              "Phase margin °", "Gain margin dB"};

// Four significant digits, with an exponent for large or tiny values: 0.0123456 gives "0.01235",
// 12345.6 gives "1.235e+04".
QString Figure(double value) {
    return QString::number(value, 'g', 4);
}

// A loop figure, "-" when it was not measured.
QString Figure(const LoopFigure& figure) {
    return figure.value ? Figure(*figure.value) : QStringLiteral("-");
}

// "KP: 1.5 → 0.15", one line per value.
QString Changes(const RunSettings& now, const RunSettings& stored) {
    const QStringList names = CorrectorValueNames(stored);
    QStringList lines;
    // Runs over the stored values, as these are what would be written. A present value that is
    // missing shows as "?": with 1.5 read and 0.15 and 2 stored, the second line ends in "? → 2".
    // `names` is indexed alike, so it needs a name for each stored value.
    for (std::size_t i = 0; i < stored.correctorValues.size(); ++i) {
        const QString old =
            i < now.correctorValues.size()
                ? QString::number(now.correctorValues[i], 'g', QLocale::FloatingPointShortest)
                : QStringLiteral("?");
        // The shortest text that reads back as the same double, not Figure's four digits, so that
        // two gains differing only in a late digit don't look equal in the question.
        lines << QStringLiteral("%1: %2 → %3")
                     .arg(names[static_cast<qsizetype>(i)], old,
                          QString::number(stored.correctorValues[i], 'g',
                                          QLocale::FloatingPointShortest));
    }
    return lines.join('\n');
}

// Tells the user the reason of a failure itself, so a caller only has to stop on false.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QString reason;
    if (platform::WriteWholeFile(path, bytes, &reason)) return true;
    platform::CurrentDialogs().Message(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    return false;
}

}  // namespace

NotebookPanel::NotebookPanel(core::ConnectionPool& pool, Console console, TestCharts& charts,
                             QWidget* parent)
    : QWidget(parent),
      pool_(pool),
      console_(std::move(console)),
      charts_(charts),
      list_(new QTreeWidget(this)),
      revert_(new QPushButton("Revert gains", this)),
      delete_(new QPushButton("Delete", this)),
      export_(new QPushButton("Export", this)) {
    setObjectName("NotebookPanel");
    setAccessibleName("Notebook");
    list_->setObjectName("NotebookList");
    list_->setAccessibleName("Notebook runs");
    list_->setHeaderLabels(kColumns);
    // The list is flat and sorting stays off: a sorted view would break the match between row
    // numbers and `runs_`.
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    revert_->setObjectName("NotebookRevert");
    revert_->setAccessibleName(revert_->text());
    delete_->setObjectName("NotebookDelete");
    delete_->setAccessibleName(delete_->text());
    export_->setObjectName("NotebookExport");
    export_->setAccessibleName(export_->text());
    auto* title = new QLabel("Notebook", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(revert_);
    buttons->addWidget(delete_);
    buttons->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    // itemChanged comes for a new text as well as for a tick, and for changes made by code as well
    // as by the user.
    connect(list_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { Ticked(item); });
    connect(revert_, &QPushButton::clicked, this, [this] { RevertClick(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(export_, &QPushButton::clicked, this, [this] { ExportClick(); });
}

// Until both functions are set, RevertClick ends before it starts a task.
void NotebookPanel::SetCorrector(SettingsReader reader, CorrectorWriter writer) {
    readSettings_ = std::move(reader);
    writeCorrector_ = std::move(writer);
}

// Taken by value, so that callers can pass `notebook_` itself, moved, to have the same notebook
// listed afresh. Without a notebook the list and the overlays are emptied.
void NotebookPanel::Show(std::optional<Notebook> notebook) {
    notebook_ = std::move(notebook);
    if (notebook_) notebook_->RemoveLeftovers();
    damaged_.clear();
    runs_ = notebook_ ? notebook_->List(nullptr, &damaged_) : std::vector<NotebookRun>{};
    // Has to come before the rows are made, as RowOf gets its date text through DateOf, which
    // looks up the shared seconds.
    NoteSharedSeconds();
    LogDamaged();
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const NotebookRun& run : runs_) list_->addTopLevelItem(RowOf(run));
    // After all runs, since SelectedDamaged counts the damaged rows from `runs_.size()`.
    for (const DamagedEntry& entry : damaged_) AddDamagedRow(entry);
    ApplyOverlays();
}

void NotebookPanel::Keep(Notebook notebook, NotebookRun& run, const TestSeries& series) {
    // A different bound counts as another notebook, because Add drops runs by the bound of the
    // object it is called on.
    const bool shown = notebook_ && notebook_->folder() == notebook.folder() &&
                       notebook_->bound() == notebook.bound();
    // The panel's own object is preferred, as it already holds the listing that Add applies the
    // bound to.
    Notebook& target = shown ? *notebook_ : notebook;
    std::vector<QString> dropped;
    const bool added = target.Add(run, series, &dropped);
    if (!added) console_.log("Notebook: " + target.errorString());
    // A notebook not on show replaces the one that is, even if the run could not be added; the
    // error is logged above, before the move.
    if (!shown) return Show(std::move(notebook));
    if (!added) return;
    for (const QString& id : dropped) RemoveRow(id);
    // Read back from its files under the id that Add has set, so the row shows what a listing
    // would. An entry that cannot be read back leads to a full listing instead.
    std::optional<NotebookRun> kept = notebook_->Run(run.id);
    if (!kept) return Show(std::move(notebook_));
    InsertRow(std::move(*kept));
    LogDamaged();
    // As a new listing of the notebook would show it.
    const QSignalBlocker blocker(list_);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Only ticked rows are touched: setting a state on a damaged row, even Unchecked, would
        // give it a check box.
        if (item->checkState(0) == Qt::Checked) item->setCheckState(0, Qt::Unchecked);
    }
    ApplyOverlays();
}

void NotebookPanel::LogDamaged() {
    for (const DamagedEntry& entry : damaged_) console_.log(notebook_->SkippedLine(entry));
}

void NotebookPanel::RemoveRow(const QString& id) {
    const auto run = std::find_if(runs_.begin(), runs_.end(),
                                  [&](const NotebookRun& listed) { return listed.id == id; });
    if (run == runs_.end()) return;
    // takeTopLevelItem hands the item over to the caller, hence the delete. The row is worked out
    // from `run` before the erase makes that iterator invalid.
    delete list_->takeTopLevelItem(static_cast<int>(run - runs_.begin()));
    runs_.erase(run);
}

// The rows of runs dated in its second show their milliseconds from now on.
void NotebookPanel::InsertRow(NotebookRun run) {
    // The binary search relies on `runs_` being sorted by ListedBefore, newest first, as List
    // gives it.
    const auto at = std::lower_bound(runs_.begin(), runs_.end(), run, ListedBefore);
    const int row = static_cast<int>(at - runs_.begin());
    // Row and second are taken first: the insert below invalidates `at` and moves `run` away.
    const qint64 second = run.date.toSecsSinceEpoch();
    runs_.insert(at, std::move(run));
    NoteSharedSeconds();
    const QSignalBlocker blocker(list_);
    list_->insertTopLevelItem(row, RowOf(runs_[static_cast<std::size_t>(row)]));
    // A run at 10:15:30.250 was listed without milliseconds; when one at 10:15:30.900 comes in,
    // their second becomes shared and both rows get the longer text.
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].date.toSecsSinceEpoch() == second)
            list_->topLevelItem(static_cast<int>(i))->setText(0, DateOf(runs_[i]));
    }
}

// A second goes into `seen` at its first run and into `sharedSeconds_` from its second run on. To
// be called after each change of `runs_` that is followed by DateOf.
void NotebookPanel::NoteSharedSeconds() {
    QSet<qint64> seen;
    sharedSeconds_.clear();
    for (const NotebookRun& run : runs_) {
        const qint64 second = run.date.toSecsSinceEpoch();
        if (seen.contains(second)) sharedSeconds_.insert(second);
        seen.insert(second);
    }
}

// Also labels the overlays and the exported columns, where runs of the same second could not be
// told apart without the milliseconds.
QString NotebookPanel::DateOf(const NotebookRun& run) const {
    const bool shared = sharedSeconds_.contains(run.date.toSecsSinceEpoch());
    return run.date.toLocalTime().toString(shared ? kDateFormatWithMs : kDateFormat);
}

QTreeWidgetItem* NotebookPanel::RowOf(const NotebookRun& run) const {
    const RunSummary& s = run.summary;
    auto* item = new QTreeWidgetItem(QStringList{
        DateOf(run), run.HoldsGains() ? ShortGains(run.settings) : kNoGains, Figure(s.peakError),
        Figure(s.rmsError), Figure(s.overshoot),
        s.settlingTime ? Figure(*s.settlingTime) : QStringLiteral("-"),
        QStringLiteral("%1 (%2)").arg(Figure(s.peakFrequency), Figure(s.peakMagnitude)),
        Figure(run.loop.bandwidth), Figure(run.loop.phaseMargin), Figure(run.loop.gainMargin)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The box appears only once a state is set. The item is in no list yet, so this emits no
    // signal.
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

// Not tickable: it has no measures to lay over the charts.
void NotebookPanel::AddDamagedRow(const DamagedEntry& entry) {
    auto* item = new QTreeWidgetItem(
        list_, QStringList{entry.id, QStringLiteral("damaged: %1").arg(entry.reason)});
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
}

// A fifth tick is taken back: four runs at most lie over the charts.
void NotebookPanel::Ticked(QTreeWidgetItem* item) {
    int ticked = 0;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        ticked += list_->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    // The count includes the tick just made. Taking it back leaves the overlays as they were, so
    // they are not read again, and the blocker keeps Ticked from being entered a second time.
    if (ticked > kMaximumOverlays) {
        const QSignalBlocker blocker(list_);
        item->setCheckState(0, Qt::Unchecked);
        return;
    }
    ApplyOverlays();
}

void NotebookPanel::ApplyOverlays() {
    overlaySeries_.clear();
    overlayRuns_.clear();
    std::vector<QString> labels;
    for (int i = 0; i < list_->topLevelItemCount() && notebook_; ++i) {
        if (list_->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
        // Row and run index agree here because only rows of runs can be ticked.
        const NotebookRun& run = runs_[static_cast<std::size_t>(i)];
        std::optional<TestSeries> series = notebook_->Series(run);
        if (!series) {
            console_.log(QStringLiteral("Notebook: the measures of the run of %1 cannot be read")
                             .arg(DateOf(run)));
            continue;
        }
        // The three vectors grow together, and only for a run whose measures were read, so one
        // index serves them all below.
        overlaySeries_.push_back(std::move(*series));
        overlayRuns_.push_back(run);
        labels.push_back(DateOf(run));
    }
    std::vector<Overlay> overlays;
    std::vector<TickedRun> ticked;
    // A separate loop, as the pointers are taken only when the vectors have stopped growing; a
    // push_back could move their elements. The pointers hold until the next ApplyOverlays clears
    // both members.
    for (std::size_t i = 0; i < overlaySeries_.size(); ++i) {
        overlays.push_back({labels[i], &overlaySeries_[i]});
        ticked.push_back({labels[i], &overlayRuns_[i], &overlaySeries_[i]});
    }
    charts_.SetOverlays(overlays);
    charts_.Replot();
    if (overlayListener_) overlayListener_(ticked);
}

const NotebookRun* NotebookPanel::Selected() const {
    // With no current item the row is -1, which gives nullptr, as does the row of a damaged entry.
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row < 0 || static_cast<std::size_t>(row) >= runs_.size()
               ? nullptr
               : &runs_[static_cast<std::size_t>(row)];
}

const DamagedEntry* NotebookPanel::SelectedDamaged() const {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // With 5 runs, row 6 gives `damaged_[1]`. Row 2 wraps round to a huge unsigned number, which
    // the size check turns away.
    const std::size_t index = static_cast<std::size_t>(row) - runs_.size();
    return row < 0 || index >= damaged_.size() ? nullptr : &damaged_[index];
}

// The present gains are read, shown for confirmation and the run's written, each call in a task;
// "Revert gains" is off until the last has ended.
void NotebookPanel::RevertClick() {
    const NotebookRun* run = Selected();
    if (run == nullptr) return;
    if (!run->HoldsGains()) {
        return console_.log(
            run->Loaded()
                ? QStringLiteral("Notebook: the run of %1 holds no gains: it was loaded from %2")
                      .arg(DateOf(*run), run->loadedFrom)
                : QStringLiteral("Notebook: the run of %1 holds no gains: they could not be read "
                                 "before it")
                      .arg(DateOf(*run)));
    }
    if (!writeCorrector_ || !readSettings_) return;
    auto cue = std::make_shared<platform::BusyCue>(std::initializer_list<QWidget*>{revert_});
    // The task works on copies and the pool, not on the panel's members. Its nullopt means that no
    // socket was free.
    core::CurrentTasks().Run<std::optional<RunSettings>>(
        this,
        [&pool = pool_, read = readSettings_,
         positioner = run->positioner.toStdString()]() -> std::optional<RunSettings> {
            const core::SocketLease socket(pool);
            if (!socket) return std::nullopt;
            // Settings that cannot be read become empty ones, so the question still comes, with
            // "?" for each present value.
            return read(socket.Id(), positioner).value_or(RunSettings{});
        },
        [this, run = *run, cue](const std::optional<RunSettings>& now) {
            if (!now) return console_.log(console_.noSocket("Revert gains"));
            // Passing the cue on keeps it alive over the second task; on Cancel the last holder
            // lets go and the button comes back.
            ConfirmAndWrite(run, *now, cue);
        });
}

void NotebookPanel::ConfirmAndWrite(const NotebookRun& run, const RunSettings& now,
                                    std::shared_ptr<platform::BusyCue> cue) {
    const QString changes = Changes(now, run.settings);
    const QString question = QStringLiteral("Put the corrector of the run of %1 back on %2?\n%3")
                                 .arg(DateOf(run), run.positioner, changes);
    if (!platform::CurrentDialogs().ConfirmOkCancel(question)) return;
    // Here nullopt means success, and a text is the failure to log.
    core::CurrentTasks().Run<std::optional<QString>>(
        this,
        [&pool = pool_, write = writeCorrector_, console = console_,
         positioner = run.positioner.toStdString(),
         settings = run.settings]() -> std::optional<QString> {
            const core::SocketLease socket(pool);
            if (!socket) return console.noSocket("Revert gains");
            const int result = write(socket.Id(), positioner, settings);
            if (result != 0) return console.describeError(result);
            return std::nullopt;
        },
        [this, changes, run, cue](const std::optional<QString>& failure) {
            if (failure) return console_.log(*failure);
            console_.log(
                QStringLiteral("Notebook: %1 %2 set to the run of %3:\n%4")
                    .arg(run.positioner, run.settings.correctorType, DateOf(run), changes));
        });
}

void NotebookPanel::DeleteClick() {
    if (!notebook_) return;
    if (const DamagedEntry* entry = SelectedDamaged()) return DeleteDamaged(*entry);
    const NotebookRun* run = Selected();
    if (run == nullptr) return;
    if (!platform::CurrentDialogs().ConfirmOkCancel(
            QStringLiteral("Delete the run of %1 from the notebook?").arg(DateOf(*run)))) {
        return;
    }
    // The list is read again even after a failed removal, so that it shows what the folder really
    // holds.
    if (!notebook_->Remove(*run)) console_.log("Notebook: " + notebook_->errorString());
    Show(std::move(notebook_));
}

void NotebookPanel::DeleteDamaged(const DamagedEntry& entry) {
    if (!platform::CurrentDialogs().ConfirmOkCancel(
            QStringLiteral("Delete the damaged entry %1 from the notebook?").arg(entry.id))) {
        return;
    }
    if (!notebook_->Remove(entry)) console_.log("Notebook: " + notebook_->errorString());
    // `entry` lies in `damaged_`, which Show clears, so it must not be used after this.
    Show(std::move(notebook_));
}

std::vector<const NotebookRun*> NotebookPanel::ToExport() const {
    std::vector<const NotebookRun*> runs;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->checkState(0) == Qt::Checked) {
            runs.push_back(&runs_[static_cast<std::size_t>(i)]);
        }
    }
    // Ticks go before the selection: the selected run is exported only when nothing is ticked.
    if (runs.empty() && Selected() != nullptr) runs.push_back(Selected());
    return runs;
}

void NotebookPanel::ExportClick() {
    const std::vector<const NotebookRun*> runs = ToExport();
    if (runs.empty() || !notebook_) return;
    const QString path = platform::CurrentDialogs().SaveFileName(
        "Export", QStringLiteral("CSV (*.csv);;All (*.*)"), "csv", QString());
    if (path.isEmpty()) return;
    std::vector<TestSeries> series;
    std::vector<NotebookRun> table;
    for (const NotebookRun* run : runs) {
        std::optional<TestSeries> read = notebook_->Series(*run);
        // A run whose measures cannot be read is left out of both files, which keeps `series` and
        // `table` in step.
        if (!read) continue;
        series.push_back(std::move(*read));
        table.push_back(*run);
    }
    std::vector<LabelledSeries> labelled;
    for (std::size_t i = 0; i < series.size(); ++i)
        labelled.push_back({DateOf(table[i]), &series[i]});
    const QFileInfo info(path);
    if (!WriteFile(path, SeriesCsv(labelled))) return;
    // completeBaseName cuts at the last dot only: "steps.v2.csv" gets "steps.v2-summary.csv"
    // beside it. Written only after the series file has succeeded.
    WriteFile(info.path() + '/' + info.completeBaseName() + "-summary.csv", SummaryCsv(table));
}

}  // namespace quorvel::servotest
