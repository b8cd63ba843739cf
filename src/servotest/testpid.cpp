/*
 * Builds the test page and takes measured and loaded runs along one path. StartStepTest launches a
 * run on the controller and LoadMeasures reads a saved one; a finished run or a file read whole
 * goes to ShowAndKeep, which charts it, updates the loop view, records it in the notebook and
 * looks for a notch to propose. The sample period and the measure count are not part of a series:
 * they sit in data_, which has to describe the same run before any spectrum is computed. The
 * notebook, the parameter dialog and the re-init action are supplied after construction, and the
 * page does without those that are not.
 */
#include "servotest/testpid.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "platform/busycue.h"
#include "platform/dialogs.h"
#include "platform/numbers.h"
#include "platform/wholefile.h"
#include "platform/widgetfactory.h"
#include "servotest/measuresfile.h"
#include "servotest/notchproposal.h"
#include "servotest/paramfft.h"

namespace quorvel::servotest {

namespace {

using platform::MakeButton;
using platform::Named;

constexpr int kFieldsWidth = 180;  // px, the test parameter edits and the axis list

// Indexes views_, which BuildViewButtons fills in the order of kViewButtons. The two orders must
// agree, or ApplyViewToggles would read one button's state for another.
enum View { kTheorical, kMeasured, kError, kFft, kSpeed };

struct ViewButtonLook {
    const char* name;
    const char* caption;
    // The state at start; together the five show the measured position and its spectrum.
    bool down;
};

const std::array<ViewButtonLook, 5> kViewButtons = {{
    {"SB_valid_theorical", "Theorical", false},
    {"SB_valid_mesured", "Measured", true},
    {"SB_valid_error", "Error", false},
    {"SB_valid_FFT", "FFT", true},
    {"SB_valid_speed", "Speed", false},
}};

double Lax(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

}  // namespace

// test_ receives data_ by reference: the run and the spectra work on the same period and count, so
// data_ has to outlive test_.
TestPidPage::TestPidPage(QComboBox* axisList, core::AppState& state, core::ConnectionPool& pool,
                         Console console, QWidget* parent)
    : QWidget(parent),
      state_(state),
      pool_(pool),
      console_(console),
      test_(state, pool, console, data_),
      charts_(std::make_unique<TestCharts>(this)),
      notebook_(new NotebookPanel(pool, console, *charts_, this)),
      loop_(new LoopView(this)),
      axisList_(axisList) {
    auto* top = new QHBoxLayout;
    top->addWidget(BuildFields());
    top->addWidget(BuildMode());
    top->addWidget(BuildViewButtons());
    top->addWidget(BuildButtons());
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    auto* chartsAndNotebook = new QHBoxLayout;
    auto* step = new QWidget(this);
    auto* charts = new QVBoxLayout(step);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->addWidget(charts_->Chart1());
    charts->addWidget(charts_->Chart2(), 1);
    charts->addStretch(0);
    auto* views = Named(new QTabWidget(this), "TestViews", "Step and loop views");
    views->addTab(Named(step, "StepView", "Step response"), QStringLiteral("Step response"));
    views->addTab(loop_, QStringLiteral("Loop"));
    chartsAndNotebook->addWidget(views, 3);
    chartsAndNotebook->addWidget(notebook_, 2);
    layout->addLayout(chartsAndNotebook, 1);
    connect(axisList_, &QComboBox::currentTextChanged, this, [this] { ShowNotebook(); });
    // The panel got the charts in its constructor but not the loop view, so the ticked runs reach
    // that view through this listener, which computes their loops with the page's own transform_.
    notebook_->SetOverlayListener([this](const std::vector<TickedRun>& runs) {
        loop_->SetOverlays(LoopOverlaysOf(transform_, runs));
    });
}

TestPidPage::~TestPidPage() = default;

// The dialog may be null and the function empty; ShowFftParameters and ReinitAllAxes then do
// nothing. The dialog's pointer is used at each later click, so it must stay valid.
void TestPidPage::Connect(motion::MotionCommands* motion, ftp::FtpService* ftp,
                          Tfparamfft* parameters, std::function<void()> reinitAll) {
    test_.Connect(motion, ftp);
    parameters_ = parameters;
    reinitAll_ = std::move(reinitAll);
}

// An empty root turns the notebook off: NotebookOf then gives none, so runs are charted but not
// recorded.
void TestPidPage::SetNotebookFolder(QString root, int bound) {
    notebookRoot_ = std::move(root);
    notebookBound_ = bound;
    ShowNotebook();
}

void TestPidPage::SetCorrector(SettingsReader reader, CorrectorWriter writer) {
    // The copy is taken before the move on the next line, which may leave `reader` empty;
    // StartStepTest needs its own to read the gains.
    readSettings_ = reader;
    notebook_->SetCorrector(std::move(reader), std::move(writer));
}

// A notebook belongs to one controller address and one positioner, so the same axis name on
// another controller has a separate one.
std::optional<Notebook> TestPidPage::NotebookOf(const QString& positioner) const {
    if (notebookRoot_.isEmpty()) return std::nullopt;
    return servotest::Notebook(notebookRoot_, state_.settings.address, positioner, notebookBound_);
}

void TestPidPage::ShowNotebook() {
    notebook_->Show(NotebookOf(axisList_->currentText()));
}

QWidget* TestPidPage::BuildFields() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto add = [this, box, grid](int row, const QString& name, const QString& label,
                                 const QString& text) {
        QLineEdit* edit = platform::MakeEdit(box, name, label);
        edit->setText(text);
        edit->setFixedWidth(kFieldsWidth);
        auto* caption = new QLabel(label, box);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        return std::pair{edit, caption};
    };
    auto* axisLabel = new QLabel("Axis", box);
    axisLabel->setBuddy(axisList_);
    axisList_->setParent(box);
    axisList_->setFixedWidth(kFieldsWidth);
    grid->addWidget(axisLabel, 0, 0);
    grid->addWidget(axisList_, 0, 1);
    start_ = add(1, "Edit_startposition", "Start", "0000.000000").first;
    period_ = add(2, "Edit_period", "Periodicity", "0.0500").first;
    duration_ = add(3, "Edit_duration", "Duration", "1.2").first;
    // Only these two captions are kept, because EnableStepFields greys them together with their
    // edits.
    std::tie(speed_, speedLabel_) = add(4, "Edit_speed", "Speed", "1.000000");
    std::tie(length_, lengthLabel_) = add(5, "Edit_lenght", "Lenght", "1.00000");
    speedLabel_->setObjectName("Label_speed");
    lengthLabel_->setObjectName("Label_lenght");
    return box;
}

QWidget* TestPidPage::BuildMode() {
    auto* group = Named(new QGroupBox("Mode", this), "RadioGroup1", "Mode");
    simple_ = Named(new QRadioButton("Simple", group), "RadioGroup1Simple", "Simple");
    complex_ = Named(new QRadioButton("Complex", group), "RadioGroup1Complex", "Complex");
    simple_->setChecked(true);
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(simple_);
    layout->addWidget(complex_);
    // The two buttons exclude each other within their group, so this one's signal covers a change
    // either way and comes once per change. It is connected after the initial setChecked, which
    // therefore does not call the handler.
    connect(simple_, &QRadioButton::toggled, this, [this] { RadioGroup1Click(); });
    return group;
}

QWidget* TestPidPage::BuildViewButtons() {
    auto* group = Named(new QGroupBox("Voir", this), "GroupBox17", "Voir");
    auto* layout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < kViewButtons.size(); ++i) {
        QPushButton* button = MakeButton(group, kViewButtons[i].name, kViewButtons[i].caption);
        button->setCheckable(true);
        button->setChecked(kViewButtons[i].down);
        // Reacts to clicks, not to changes made by code. A click shows or hides what the graphs
        // already hold; no spectrum is computed again.
        connect(button, &QPushButton::clicked, this, [this] { ApplyViewToggles(); });
        layout->addWidget(button);
        views_[i] = button;
    }
    return group;
}

QWidget* TestPidPage::BuildButtons() {
    auto* panel = Named(new QWidget(this), "Panel23", QString());
    auto* layout = new QVBoxLayout(panel);
    auto add = [this, panel, layout](const QString& name, const QString& caption,
                                     void (TestPidPage::*handler)()) {
        QPushButton* button = MakeButton(panel, name, caption);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        layout->addWidget(button);
        return button;
    };
    add("BitBtn4", "Parameters", &TestPidPage::BitBtn4Click);
    // This button and "Load" are kept because RunControls lists them; LoadMeasures also colours
    // the latter.
    testButton_ = add("BitBtn2", "Test", &TestPidPage::BitBtn2Click);
    load_ = add("BitBtn_load", "Load", &TestPidPage::BitBtn_loadClick);
    add("BitBtn5", "Save", &TestPidPage::BitBtn5Click);
    add("BitBtn7", "Re-init", &TestPidPage::BitBtn7Click);
    layout->addStretch(1);
    return panel;
}

// The slot counts from 1: the third entry has index 2 and gives 3. A text that matches no entry
// gives 0, from findText's -1.
StepTestInputs TestPidPage::Inputs() const {
    StepTestInputs in;
    in.axis = axisList_->currentText();
    // The entry shown, not the last one picked: the group moved is the one recorded.
    in.slot = axisList_->findText(in.axis, Qt::MatchExactly | Qt::MatchCaseSensitive) + 1;
    in.start = start_->text();
    in.period = period_->text();
    in.speed = speed_->text();
    in.duration = duration_->text();
    in.length = length_->text();
    in.complex = complex_->isChecked();
    return in;
}

// The run's inputs and "Load", which would change them, are off while it runs. The settings
// are read in the run's first task: the run changes the profile's velocity.
void TestPidPage::StartStepTest() {
    // Read once, here: the run and the record made of it afterwards use the same texts, whatever
    // the edits hold by then.
    const StepTestInputs inputs = Inputs();
    const MeasuresFields fields{inputs.axis,  inputs.start,    inputs.period,
                                inputs.speed, inputs.duration, inputs.length};
    // Shared by two hooks on different threads. beforeCalls writes it on a task's thread before
    // the run's first call, and done reads it on the window's thread after every call has ended,
    // so no lock is needed.
    auto settings = std::make_shared<RunSettings>();
    StepTestHooks hooks;
    // Without a notebook or a reader the gains are not read, and the loop view then gets default
    // settings too.
    const bool readsGains = !notebookRoot_.isEmpty() && readSettings_;
    if (readsGains) {
        // Captures copies of the reader and the name and not the page, since it runs on a task's
        // thread where the widgets must not be touched. A failed read leaves default settings
        // instead of stopping the run.
        hooks.beforeCalls = [read = readSettings_, positioner = inputs.axis.toStdString(),
                             settings](int socketId) {
            *settings = read(socketId, positioner).value_or(RunSettings{});
        };
    }
    hooks.emptyCharts = [this] { charts_->Clear(); };
    // The cue is held by this hook alone, so it lasts as long as the hook does. It sits in a
    // shared_ptr because std::function accepts only callables that can be copied.
    hooks.done = [this, fields, settings, readsGains,
                  cue = std::make_shared<platform::BusyCue>(RunControls())](
                     const std::optional<TestSeries>& series) {
        // The run stopped early and its reason is already in the log; nothing is charted or
        // recorded.
        if (!series) return;
        if (readsGains && settings->correctorType.isEmpty()) {
            console_.log(QStringLiteral("Notebook: the gains of %1 could not be read before the "
                                        "test; the run is kept without them")
                             .arg(fields.axis));
        }
        ShowAndKeep(*series, *settings, fields, QString());
    };
    test_.Start(inputs, std::move(hooks));
}

std::vector<QWidget*> TestPidPage::RunControls() const {
    return {testButton_, load_,     axisList_, start_,  period_,
            speed_,      duration_, length_,   simple_, complex_};
}

// The caller must have data_ set for this run. ShowSeries comes first because it returns the
// error's spectrum, which the summary and the notch search both use without computing it again.
void TestPidPage::ShowAndKeep(const TestSeries& series, const RunSettings& settings,
                              const MeasuresFields& fields, const QString& loadedFrom) {
    const SpectrumPoints errorSpectrum =
        ShowSeries(series, platform::ParseLax(fields.start.toStdString()));
    loop_->Show(MeasureLoop(transform_, series, data_.SamplePeriod, settings), settings,
                fields.axis);
    KeepRun(series, errorSpectrum, settings, fields, loadedFrom);
    ProposeNotchFor(series, errorSpectrum, fields.axis);
}

// A loaded file's run is dated when it is loaded: the file's date line is in the saving
// system's locale and cannot be read back reliably.
void TestPidPage::KeepRun(const TestSeries& series, const SpectrumPoints& errorSpectrum,
                          const RunSettings& settings, const MeasuresFields& fields,
                          const QString& loadedFrom) {
    // The notebook is that of the run's axis, which need not be the one selected now.
    std::optional<servotest::Notebook> notebook = NotebookOf(fields.axis);
    if (!notebook) return;
    NotebookRun run;
    run.date = QDateTime::currentDateTime();
    run.settings = settings;
    run.loadedFrom = loadedFrom;
    run.test = fields;
    // Both values come from data_, so this must run before another test or load changes them.
    run.samplePeriod = data_.SamplePeriod;
    run.measureCount = data_.MeasureCount;
    run.summary = Summarize(series, errorSpectrum);
    notebook_->Keep(std::move(*notebook), run, series);
}

void TestPidPage::ProposeNotchFor(const TestSeries& series, const SpectrumPoints& errorSpectrum,
                                  const QString& positioner) {
    // Either value at zero would make the division below fail to give a frequency step.
    if (data_.MeasureCount <= 0 || data_.SamplePeriod <= 0) return;
    // Computed with offset 0: a speed, unlike a position, does not contain the start position.
    const SpectrumPoints setpointSpeed = ComputeSpectrum(transform_, series.theoreticalSpeed.y, 0,
                                                         data_.MeasureCount, data_.SamplePeriod);
    const std::optional<NotchProposal> notch =
        ProposeNotch(errorSpectrum, 1 / (data_.MeasureCount * data_.SamplePeriod),
                     {&setpointSpeed, data_.SamplePeriod});
    if (!notch) return;
    console_.log(NotchProposalLine(*notch));
    // The line is logged even when nobody has asked to be offered the notch.
    if (offerNotch_) offerNotch_(positioner, *notch);
}

SpectrumPoints TestPidPage::ShowSeries(const TestSeries& series) {
    return ShowSeries(series, Lax(start_));
}

SpectrumPoints TestPidPage::ShowSeries(const TestSeries& series, double startPosition) {
    charts_->SetPoints(Series::kTheoretical, series.theoretical);
    charts_->SetPoints(Series::kMeasured, series.measured);
    charts_->SetPoints(Series::kError, series.error);
    charts_->SetPoints(Series::kTheoreticalSpeed, series.theoreticalSpeed);
    charts_->SetPoints(Series::kMeasuredSpeed, series.measuredSpeed);
    charts_->SetPoints(Series::kErrorSpeed, series.errorSpeed);
    // The spectra must be in their graphs before ApplyViewToggles, whose Replot fits the axes to
    // the points present; this way all nine series cost one redraw.
    SpectrumPoints errorSpectrum = ComputeSpectra(series, startPosition);
    ApplyViewToggles();
    return errorSpectrum;
}

// The error series is not offset: it is already a difference.
SpectrumPoints TestPidPage::ComputeSpectra(const TestSeries& series, double offset) {
    // The error has to stay last: the loop overwrites `points` at each turn, and the callers take
    // what remains as the error's spectrum.
    const std::array<std::tuple<Series, const SeriesPoints*, double>, 3> spectra = {{
        {Series::kFftTheoretical, &series.theoretical, offset},
        {Series::kFftMeasured, &series.measured, offset},
        {Series::kFftError, &series.error, 0.0},
    }};
    SpectrumPoints points;
    for (const auto& [target, source, shift] : spectra) {
        points =
            ComputeSpectrum(transform_, source->y, shift, data_.MeasureCount, data_.SamplePeriod);
        charts_->SetPoints(target, points.frequency, points.amplitude);
    }
    return points;  // the error's, the last
}

void TestPidPage::ApplyViewToggles() {
    ViewToggles toggles;
    toggles.theoretical = views_[kTheorical]->isChecked();
    toggles.measured = views_[kMeasured]->isChecked();
    toggles.error = views_[kError]->isChecked();
    toggles.fft = views_[kFft]->isChecked();
    toggles.speed = views_[kSpeed]->isChecked();
    // Apply changes only what is visible, so the Replot after it is what brings the new view to
    // the screen, refitted to the series now shown.
    charts_->Apply(ViewFor(toggles));
    charts_->Replot();
}

// A step's speed and length are entered in simple mode only; the start, the period and the
// duration are left as they are in both modes.
void TestPidPage::EnableStepFields() {
    const bool simple = simple_->isChecked();
    for (QWidget* widget : std::array<QWidget*, 4>{lengthLabel_, speedLabel_, speed_, length_}) {
        widget->setEnabled(simple);
    }
}

void TestPidPage::ShowFftParameters() {
    if (parameters_ != nullptr) platform::CurrentDialogs().ShowModal(parameters_);
}

void TestPidPage::ReinitAllAxes() {
    if (reinitAll_) reinitAll_();
}

void TestPidPage::SaveMeasures() {
    const QString path = platform::CurrentDialogs().SaveFileName("Save As", kMeasuresFilter,
                                                                 kMeasuresExtension, QString());
    if (path.isEmpty()) return;
    TestSeries series;
    // Takes the points back out of the graphs, so what is saved is what is charted, whether it was
    // measured or loaded, and a series hidden by the view is saved as well.
    auto points = [this](Series s) {
        const QCPGraph* graph = charts_->Graph(s);
        SeriesPoints out;
        for (const QCPGraphData& point : *graph->data()) out.Add(point.key, point.value);
        return out;
    };
    series.theoretical = points(Series::kTheoretical);
    series.measured = points(Series::kMeasured);
    series.error = points(Series::kError);
    const MeasuresFields fields{axisList_->currentText(), start_->text(),    period_->text(),
                                speed_->text(),           duration_->text(), length_->text()};
    QString refusal;
    const std::optional<QByteArray> bytes =
        WriteMeasures(fields, series, SavedDateLine(QDateTime::currentDateTime()), &refusal);
    // Refused before the file is touched, so one already at that path stays as it was.
    if (!bytes) {
        platform::CurrentDialogs().Message(
            QStringLiteral("Cannot save \"%1\": %2").arg(path, refusal));
        return;
    }
    if (QString reason; !platform::WriteWholeFile(path, *bytes, &reason)) {
        platform::CurrentDialogs().Message(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    }
}

// A failure to read, or a row that is not numbers, leaves the caption red with what was read;
// a refusal of ours (a file too long, a period that is not a positive number) turns it black.
// A file read whole is kept in the notebook of the positioner it names, without gains: the
// controller's present ones are not those it ran with.
void TestPidPage::LoadMeasures() {
    const QString path =
        platform::CurrentDialogs().OpenFileName("Open", kMeasuresFilter, QString());
    if (path.isEmpty()) return;
    // Red from the outset: a return without EndLoad leaves it so, which is how a failed read stays
    // visible.
    load_->setStyleSheet("color: red");
    // Painted at once, because the rest of this method holds the window's thread and an ordinary
    // update would wait until it ends.
    load_->repaint();
    console_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::CurrentDialogs().Message(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
        return;
    }
    const MeasuresRead read = ReadMeasures(file.readAll());
    for (const QString& line : read.headerLines) console_.log(line);
    // The file's axis becomes the selected entry, so that a "Test" after it moves that axis.
    const int entry =
        axisList_->findText(read.fields.axis, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Decided before any edit is changed, so a file for an axis not listed leaves the page's
    // fields as they were.
    if (entry < 0) {
        platform::CurrentDialogs().Message(
            QStringLiteral("%1: the axis \"%2\" is not an entry of the list; nothing is charted")
                .arg(path, read.fields.axis));
        return EndLoad();
    }
    // When the entry changes, the list's signal runs ShowNotebook, so the panel already shows this
    // axis when the run is recorded.
    axisList_->setCurrentIndex(entry);
    start_->setText(read.fields.start);
    period_->setText(read.fields.period);
    speed_->setText(read.fields.speed);
    duration_->setText(read.fields.duration);
    length_->setText(read.fields.length);
    // The edits above already show what was read of the header. Returning without EndLoad keeps
    // the caption red.
    if (!read.headerComplete) {
        platform::CurrentDialogs().Message(path + ": " + read.message);
        return;
    }
    // This check and the next one come before data_ is written: a refused file leaves the charted
    // run with its own period and count, and a period of 0 never reaches the speeds or the
    // spectra.
    const auto period = platform::ParseStrict(read.fields.period.toStdString());
    if (!period || *period <= 0) {
        platform::CurrentDialogs().Message(
            QStringLiteral("%1: PERIOD \"%2\" is not a number above 0; nothing is charted")
                .arg(path, read.fields.period));
        return EndLoad();
    }
    if (read.measureCount > kMaximumLoadedMeasures) {
        platform::CurrentDialogs().Message(path + ": " + read.message);
        return EndLoad();
    }
    // Set before the series is shown, as ComputeSpectra, MeasureLoop and KeepRun all read them
    // from here.
    data_.SamplePeriod = *period;
    data_.MeasureCount = read.measureCount;
    TestSeries series;
    for (const MeasuresRow& row : read.rows) {
        series.Add(row.time, row.theoretical, row.measured, row.error, *period);
    }
    // Only a file read whole is kept: a part of a test would be judged as the test.
    if (read.message.isEmpty()) {
        ShowAndKeep(series, RunSettings{}, read.fields, path);
        return EndLoad();
    }
    // A file read in part is still charted, with its spectra, but not recorded and not searched
    // for a notch. The start comes from the edit, filled from the file above. The message follows,
    // so the charts are up to date behind it.
    ShowSeries(series);
    platform::CurrentDialogs().Message(path + ": " + read.message);
    // Of the files read in part, only one with a bad row leaves the caption red.
    if (!read.badRow) EndLoad();
}

// Dropping the style sheet gives the button its ordinary colour back.
void TestPidPage::EndLoad() {
    load_->setStyleSheet(QString());
}

}  // namespace quorvel::servotest
