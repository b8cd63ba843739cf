// The "Test P.I.D." tab's run against an in-process emulator: what reaches the controller (its
// journal), the series charted from the gathering file it saved, and how the following error
// answers a change of KP.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "emulator/parameters.h"
#include "ftp/ftpservice.h"
#include "maintenance/correctortypes.h"
#include "motion/motioncommands.h"
#include "platform/inifile.h"
#include "platform/stallmeter.h"
#include "servotest/notebook.h"
#include "servotest/testpid.h"
#include "tests/integration/servotest/steptestrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::servotest {
namespace {

const char* const kPositioner = test::kStepTestPositioner;

#if defined(__SANITIZE_THREAD__)
// Qt paints and scales images on threads of its own pool, which the thread sanitizer cannot
// follow; the drawing is checked in the other builds.
constexpr bool kDrawingChecked = false;
#else
constexpr bool kDrawingChecked = true;
#endif

class StepTestEmulatorTest : public testing::Test {
protected:
    // The page as drawn now, kept as testpid-<name>.png when QUORVEL_SCREENSHOT_DIR names a
    // folder.
    void ExpectDrawn(const char* name) {
        if (!kDrawingChecked) return;
        const QImage image = page_->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(image.save(folder + "/testpid-" + name + ".png"));
        }
    }

    void SetUp() override {
        rig_.Start(dir_);
        if (HasFatalFailure()) return;
        auto* list = new QComboBox;
        list->setObjectName("ComboBox5");
        list->setEditable(true);
        list->addItem(kPositioner);
        Console console{[this](const QString& line) { log_ += line.split('\n'); },
                        [this] { log_.clear(); },
                        [](int code) { return QStringLiteral("error %1").arg(code); },
                        [](std::string_view) { return QStringLiteral("no socket"); }};
        page_ = std::make_unique<TestPidPage>(list, state_, pool_, console, nullptr);
        page_->Connect(&motion_, &ftp_, nullptr, nullptr);
    }

    void TearDown() override {
        page_.reset();
        rig_.Stop();
    }

    void UseNotebook() {
        page_->SetNotebookFolder(dir_.filePath("notebook"));
        page_->SetCorrector(maintenance::ReadRunSettings, maintenance::WriteCorrector);
    }

    void SetKp(double kp) {
        emulator::ControllerModel& model = emulator_->Model();
        std::string type;
        ASSERT_EQ(model.CorrectorType(kPositioner, &type), 0);
        const auto families = emulator::CorrectorFamilies();
        const auto family = std::find_if(families.begin(), families.end(),
                                         [&type](const auto& f) { return type == f.type; });
        ASSERT_NE(family, families.end()) << type;
        emulator::CorrectorParameters values;
        ASSERT_EQ(model.Corrector(kPositioner, *family, &values), 0);
        values.kp = kp;
        ASSERT_EQ(model.SetCorrector(kPositioner, *family, values), 0);
    }

    QStringList Sent(const QString& operation) const { return rig_.Sent(operation); }

    template <typename Widget = QLineEdit>
    Widget& Find(const char* name) {
        auto* widget = page_->findChild<Widget*>(name);
        if (widget == nullptr) throw std::runtime_error(std::string("no ") + name);
        return *widget;
    }
    void Type(const char* edit, const QString& text) { Find(edit).setText(text); }
    std::vector<double> Values(Series series) {
        std::vector<double> values;
        for (const QCPGraphData& point : *page_->Charts().Graph(series)->data()) {
            values.push_back(point.value);
        }
        return values;
    }
    double PeakError() {
        double peak = 0;
        for (double e : Values(Series::kError)) peak = std::max(peak, std::abs(e));
        return peak;
    }

    // A step of 1 from 0 at speed 2, recorded for 1 s every 10 ms: 101 measures.
    void RunStep() {
        Type("Edit_startposition", "0");
        Type("Edit_period", "0.01");
        Type("Edit_duration", "1");
        Type("Edit_speed", "2");
        Type("Edit_lenght", "1");
        ClickTest();
    }

    // "Test", then the run's end.
    void ClickTest() {
        Find<QPushButton>("BitBtn2").click();
        EXPECT_FALSE(Find<QPushButton>("BitBtn2").isEnabled()) << "Test stays enabled in a run";
        ASSERT_TRUE(test::RunEnds(Find<QPushButton>("BitBtn2")));
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    test::StepTestRig rig_;
    emulator::Emulator*& emulator_ = rig_.emulator;
    core::AppState& state_ = rig_.state;
    core::ConnectionPool& pool_ = rig_.pool;
    motion::MotionCommands& motion_ = rig_.motion;
    ftp::FtpService& ftp_ = rig_.ftp;
    std::unique_ptr<TestPidPage> page_;
    QStringList log_;
};

TEST_F(StepTestEmulatorTest, SimpleStepChartsEveryMeasureAndEndsAtStartPlusLength) {
    log_ = QStringList{"earlier"};
    RunStep();
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    EXPECT_EQ(Sent("GatheringConfigurationSet"),
              QStringList{"3 \"GROUP1.POSITIONER.SetpointPosition "
                          "GROUP1.POSITIONER.CurrentPosition GROUP1.POSITIONER.FollowingError\""});
    EXPECT_EQ(Sent("EventAdd"),
              QStringList{R"("GROUP1.POSITIONER" "Immediate" "0" "GatheringRun" "101" "100" "0")"});
    // The speed goes into the profile; the rest of the profile as it was read.
    EXPECT_EQ(Sent("PositionerSGammaParametersSet"),
              QStringList{"\"GROUP1.POSITIONER\" 2.0 80.0 0.005 0.05"});
    EXPECT_EQ(Sent("GroupMoveAbsolute").size(), 1);
    EXPECT_EQ(Sent("GroupMoveRelative"), QStringList{"\"GROUP1\" 1 1.0"});
    EXPECT_EQ(Sent("GatheringStopAndSave").size(), 1);

    // The log holds the gathering file: the period, the header, one line per sample.
    ASSERT_EQ(log_.size(), 2 + 101) << log_.last().toStdString();
    EXPECT_TRUE(log_[0].startsWith("0.01")) << log_[0].toStdString();
    EXPECT_TRUE(log_[1].startsWith("GROUP1.POSITIONER.SetpointPosition\t"));
    const std::vector<double> setpoint = Values(Series::kTheoretical);
    ASSERT_EQ(setpoint.size(), 101u);
    EXPECT_EQ(Values(Series::kMeasured).size(), 101u);
    EXPECT_EQ(Values(Series::kError).size(), 101u);
    EXPECT_EQ(Values(Series::kMeasuredSpeed).size(), 100u);
    EXPECT_NEAR(setpoint.front(), 0, 1e-9);
    EXPECT_NEAR(setpoint.back(), 1, 1e-9);
    EXPECT_GT(PeakError(), 0);
    EXPECT_EQ(page_->Data().MeasureCount, 101);
    EXPECT_DOUBLE_EQ(page_->Data().SamplePeriod, 0.01);
    EXPECT_EQ(page_->Charts().Graph(Series::kFftMeasured)->data()->size(), 50);
    EXPECT_TRUE(QFile::exists(state_.TempFolder + "Gathering.datPID"));
}

TEST_F(StepTestEmulatorTest, ALowerKpGivesALargerPeakFollowingError) {
    RunStep();
    const double stiff = PeakError();

    SetKp(0.15);
    RunStep();
    const double soft = PeakError();

    EXPECT_GT(soft, 1.5 * stiff) << "KP 1.5: " << stiff << ", KP 0.15: " << soft;
}

// After a test, the tab in each view is drawn; saved as PNG when QUORVEL_SCREENSHOT_DIR names a
// folder, to look at.
TEST_F(StepTestEmulatorTest, EachViewIsDrawnAfterATest) {
    if (!kDrawingChecked) GTEST_SKIP() << "Qt's drawing threads are opaque to the thread sanitizer";
    page_->resize(780, 600);
    page_->show();
    RunStep();
    const std::vector<std::pair<const char*, std::vector<const char*>>> views = {
        {"initial", {}},
        {"speed", {"SB_valid_speed"}},
        {"all", {"SB_valid_theorical", "SB_valid_error"}},
        {"positions", {"SB_valid_speed"}},
        {"fftUp", {"SB_valid_FFT"}},
    };
    for (const auto& [name, clicks] : views) {
        for (const char* button : clicks) Find<QPushButton>(button).click();
        ExpectDrawn(name);
    }
}

TEST_F(StepTestEmulatorTest, ComplexModeRunsTheTrajectoryOfTheGroup) {
    Find<QRadioButton>("RadioGroup1Complex").click();
    Type("Edit_startposition", "0");
    Type("Edit_period", "0.02");
    Type("Edit_duration", "1.6");
    Type("Edit_lenght", "not read");
    ClickTest();
    EXPECT_EQ(Sent("MultipleAxesPVTExecution"), QStringList{R"("GROUP1" "TRAJECTORY.XPS" 1)"});
    EXPECT_TRUE(Sent("GroupMoveRelative").isEmpty());
    const std::vector<double> setpoint = Values(Series::kTheoretical);
    ASSERT_EQ(setpoint.size(), 81u);
    EXPECT_NEAR(*std::max_element(setpoint.begin(), setpoint.end()), 1, 1e-6);
}

TEST_F(StepTestEmulatorTest, ARefusalStopsTheRunAtItsStep) {
    Type("Edit_speed", "fast");
    ClickTest();
    EXPECT_EQ(log_, QStringList{"Speed not usable"});
    EXPECT_EQ(Sent("GatheringConfigurationSet").size(), 1);
    EXPECT_EQ(Sent("PositionerSGammaParametersGet").size(), 1);
    EXPECT_TRUE(Sent("PositionerSGammaParametersSet").isEmpty());

    log_.clear();
    emulator_->FailNextCall("GatheringConfigurationSet", -17);
    ClickTest();
    ASSERT_EQ(log_.size(), 1);
    EXPECT_TRUE(log_[0].startsWith("error -")) << log_[0].toStdString();
    EXPECT_EQ(Sent("GatheringConfigurationSet").size(), 2);
    EXPECT_EQ(Sent("PositionerSGammaParametersGet").size(), 1);
    // Every socket the pool lends is back: the run held one and gave it back at the stop.
    std::vector<std::unique_ptr<core::SocketLease>> all;
    for (int i = 0; i < core::ConnectionPool::kStopSocket; ++i) {
        all.push_back(std::make_unique<core::SocketLease>(pool_));
        EXPECT_TRUE(*all.back()) << i;
    }
}

// A name typed over the list that is not one of its entries: nothing is gathered or moved, where
// the run would have gathered the typed name and moved the entry picked before it.
TEST_F(StepTestEmulatorTest, ATypedNameThatIsNoEntryStartsNothing) {
    Find<QComboBox>("ComboBox5").setEditText("GROUP9.NONE");
    Find<QPushButton>("BitBtn2").click();
    EXPECT_EQ(log_, QStringList{"No axis selected: \"GROUP9.NONE\" is not an entry of the list"});
    EXPECT_TRUE(Sent("GatheringConfigurationSet").isEmpty());
    EXPECT_TRUE(Sent("GroupMoveRelative").isEmpty());
}

// A refused motion ends the run at its step: the refusal in the log and on the strip at once,
// nothing after it sent, nothing charted, nothing kept in the notebook, no box.
TEST_F(StepTestEmulatorTest, ARefusedMotionEndsTheRunUnchartedAndUnkept) {
    struct Case {
        const char* operation;
        const char* mode;
        const char* text;     // the start of the refusal's line
        const char* notSent;  // the run's next call
    };
    const Case cases[] = {
        {"GroupMoveAbsolute", "RadioGroup1Simple", "Move absolute : ", "EventAdd"},
        {"GroupMoveRelative", "RadioGroup1Simple", "Move relative : ", "GatheringStopAndSave"},
        {"MultipleAxesPVTExecution", "RadioGroup1Complex", "error -8012", "GatheringStopAndSave"},
    };
    UseNotebook();
    Type("Edit_duration", "3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        log_.clear();
        Find<QRadioButton>(c.mode).click();
        const qsizetype sentBefore = Sent(c.notSent).size();
        const qsizetype noticesBefore = dialogs_->Notices().size();
        emulator_->FailNextCall(c.operation, -8012);
        ClickTest();
        ASSERT_EQ(log_.size(), 1) << log_.join('|').toStdString();
        EXPECT_TRUE(log_[0].startsWith(c.text)) << log_[0].toStdString();
        EXPECT_EQ(dialogs_->Notices().mid(noticesBefore), QStringList{log_[0]});
        EXPECT_EQ(Sent(c.notSent).size(), sentBefore);
        EXPECT_TRUE(Values(Series::kMeasured).empty());
        EXPECT_TRUE(Notebook(dir_.filePath("notebook"), "127.0.0.1", kPositioner).List().empty());
        EXPECT_EQ(page_->NotebookRuns().List()->topLevelItemCount(), 0);
    }
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
}

// A slow controller holds the tasks of a run and of "Revert gains", not the window's thread;
// both still complete.
TEST_F(StepTestEmulatorTest, ASlowControllerLeavesTheWindowsThreadResponsive) {
    // Each call of the slowed kinds: well above what charting the run's end takes on a busy
    // two-core machine (over 200 ms), so only a wait on the controller stalls that long.
    constexpr int kSlowMs = 1500;
    UseNotebook();  // its reader calls the controller before the run
    for (const char* operation :
         {"PositionerCorrectorTypeGet", "PositionerSGammaParametersGet", "GatheringStopAndSave"}) {
        emulator_->SetDelay(operation, std::chrono::milliseconds(kSlowMs));
    }
    platform::StallMeter meter;
    RunStep();
    EXPECT_TRUE(test::StayedLive(meter, kSlowMs)) << "during the run";
    EXPECT_EQ(Values(Series::kMeasured).size(), 101u);

    meter.Reset();
    QTreeWidget* list = page_->NotebookRuns().List();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->setCurrentItem(list->topLevelItem(0));
    dialogs_->QueueConfirm(true);
    Find<QPushButton>("NotebookRevert").click();
    EXPECT_FALSE(Find<QPushButton>("NotebookRevert").isEnabled());
    ASSERT_TRUE(test::WaitUntil([&] { return Find<QPushButton>("NotebookRevert").isEnabled(); }))
        << "the end of Revert gains' calls";
    EXPECT_TRUE(test::StayedLive(meter, kSlowMs)) << "during Revert gains";
    EXPECT_TRUE(log_.join('\n').contains("set to the run of")) << log_.join('\n').toStdString();
}

// What feeds a run, "Load" included, is off while it runs and back afterwards.
TEST_F(StepTestEmulatorTest, TheRunsInputsAreOffWhileItRuns) {
    const char* const inputs[] = {
        "BitBtn2",    "BitBtn_load",   "ComboBox5",   "Edit_startposition", "Edit_period",
        "Edit_speed", "Edit_duration", "Edit_lenght", "RadioGroup1Simple",  "RadioGroup1Complex"};
    const auto enabled = [&] {
        QStringList on;
        for (const char* name : inputs) {
            if (Find<QWidget>(name).isEnabled()) on << name;
        }
        return on;
    };
    Find<QPushButton>("BitBtn2").click();
    EXPECT_EQ(enabled(), QStringList());
    ASSERT_TRUE(test::RunEnds(Find<QPushButton>("BitBtn2")));
    EXPECT_EQ(enabled().size(), std::size(inputs));
    EXPECT_FALSE(Values(Series::kMeasured).empty());
}

// Each run is kept with the gains read just before it; "Revert gains" on the first run, once
// confirmed, puts exactly its corrector values back with the type's Set.
TEST_F(StepTestEmulatorTest, EveryRunIsKeptWithItsGainsAndRevertPutsTheFirstBack) {
    UseNotebook();
    SetKp(1.5);
    RunStep();
    SetKp(0.15);
    RunStep();
    EXPECT_FALSE(log_.join('\n').contains("Notebook")) << log_.join('\n').toStdString();

    Notebook notebook(dir_.filePath("notebook"), "127.0.0.1", kPositioner);
    QStringList skipped;
    const std::vector<NotebookRun> runs = notebook.List(&skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[1].settings.correctorValues.size(), 11u);
    EXPECT_EQ(runs[1].settings.correctorValues[0], 1.5);  // the oldest last
    EXPECT_EQ(runs[0].settings.correctorValues[0], 0.15);
    EXPECT_EQ(runs[1].settings.profile.size(), 4u);
    EXPECT_EQ(runs[1].settings.notch.size(), 6u);
    EXPECT_EQ(runs[1].measureCount, 101);
    EXPECT_GT(runs[0].summary.peakError, runs[1].summary.peakError);
    EXPECT_NEAR(runs[0].summary.peakError, PeakError(), 1e-9);

    QTreeWidget* list = page_->NotebookRuns().List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_TRUE(list->topLevelItem(1)->text(1).startsWith("KP=1.5 "))
        << list->topLevelItem(1)->text(1).toStdString();
    list->setCurrentItem(list->topLevelItem(1));
    dialogs_->QueueConfirm(true);
    Find<QPushButton>("NotebookRevert").click();
    ASSERT_TRUE(test::WaitUntil([&] { return Find<QPushButton>("NotebookRevert").isEnabled(); }))
        << "the end of Revert gains' calls";
    QStringList asked;
    for (const auto& step : dialogs_->Interactions()) {
        if (step.kind == test::ScriptedDialogs::Kind::kConfirmOkCancel) asked << step.text;
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("KP: 0.15 → 1.5")) << asked[0].toStdString();
    const QStringList set = Sent("PositionerCorrectorPIDFFVelocitySet");
    ASSERT_EQ(set.size(), 1);
    EXPECT_TRUE(set[0].startsWith("\"GROUP1.POSITIONER\" 1 ")) << set[0].toStdString();
    const core::SocketLease socket(pool_);
    const std::optional<RunSettings> now = maintenance::ReadRunSettings(socket.Id(), kPositioner);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->correctorValues, runs[1].settings.correctorValues);
    EXPECT_TRUE(log_.join('\n').contains("set to the run of")) << log_.join('\n').toStdString();
}

// Ticked runs lie over the charts, four at most, each with its date in the legend; saved as PNG
// when QUORVEL_SCREENSHOT_DIR names a folder, to look at.
TEST_F(StepTestEmulatorTest, TickedRunsAreLaidOverTheCharts) {
    UseNotebook();
    page_->resize(1200, 700);
    if (kDrawingChecked) page_->show();
    for (double kp : {1.5, 0.6, 0.3, 0.2, 0.15}) {
        SetKp(kp);
        RunStep();
    }
    QTreeWidget* list = page_->NotebookRuns().List();
    ASSERT_EQ(list->topLevelItemCount(), 5);
    // The error shown too, so that the runs' errors are laid over as well.
    page_->findChild<QPushButton*>("SB_valid_error")->click();
    for (int i = 0; i < 5; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Unchecked) << "a fifth run ticked";
    for (int i = 0; i < kMaximumOverlays; ++i) {
        const QCPGraph* measured = page_->Charts().OverlayGraph(i, Series::kMeasured);
        EXPECT_EQ(measured->data()->size(), 101) << i;
        EXPECT_TRUE(measured->visible()) << i;
        EXPECT_EQ(measured->pen().style(), Qt::DotLine);
        EXPECT_TRUE(measured->name().startsWith(list->topLevelItem(i)->text(0))) << i;
        EXPECT_EQ(page_->Charts().OverlayGraph(i, Series::kError)->data()->size(), 101) << i;
    }
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(page_->Charts().OverlayGraph(3, Series::kMeasured)->visible());
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);

    dialogs_->QueueFileName(dir_.filePath("runs.csv"));
    Find<QPushButton>("NotebookExport").click();
    const QList<QByteArray> rows = test::ReadFileBytes(dir_.filePath("runs.csv")).split('\n');
    EXPECT_EQ(rows.size(), 1 + 101 + 1);  // the header, the points, the empty end
    EXPECT_EQ(rows[0].count(',') + 1, 4 * kMaximumOverlays);
    EXPECT_EQ(test::ReadFileBytes(dir_.filePath("runs-summary.csv")).count('\n'),
              1 + kMaximumOverlays);
    ExpectDrawn("notebook");
}

}  // namespace
}  // namespace quorvel::servotest
