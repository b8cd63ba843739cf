// Tuning through the maintenance window against an in-process emulator whose positioner has a
// resonance: step tests on "Test P.I.D." kept in the notebook, the notch proposed after a run put
// on the controller from "Axis parameters", and a kept run's gains put back and read on "P.I.D.".
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "emulator/emulator.h"
#include "ftp/ftpservice.h"
#include "maintenance/errorlog.h"
#include "maintenance/maintenance.h"
#include "motion/motioncommands.h"
#include "platform/inifile.h"
#include "servotest/testcharts.h"
#include "servotest/testpid.h"
#include "tests/integration/servotest/maintenanceonrig.h"
#include "tests/integration/servotest/steptestrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::maintenance {
namespace {

const char* const kPositioner = test::kStepTestPositioner;
constexpr double kResonance = 60;  // Hz

// One axis with a mode at 60 Hz, damped 0.02, and a profile sharp enough to ring it.
const char* const kSystemIni =
    "[GROUPS]\nSingleAxisInUse = GROUP1\n"
    "[GROUP1]\nPositionerInUse = POSITIONER\n"
    "[GROUP1.POSITIONER]\nPlugNumber = 1\nStageName = QV-LIN\n"
    "ProfileAcceleration = 400\nResonanceFrequency = 60\nResonanceDamping = 0.02\n";

class TuningEmulatorTest : public test::MaintenanceOnRigTest {
protected:
    void SetUp() override {
        StartWindow(kSystemIni);
        if (HasFatalFailure()) return;
        window_->TestPage().SetNotebookFolder(dir_.filePath("notebook"));
    }
    // The window's commands call the controller in tasks: each step waits for them.
    static void TasksEnd() {
        ASSERT_TRUE(test::WaitUntil([] { return core::CurrentTasks().Running() == 0; }))
            << "the tasks of the window's last command";
    }
    void Click(const QString& name) {
        Find<QPushButton>(name)->click();
        TasksEnd();
    }
    void Type(const QString& edit, const QString& text) { Find<QLineEdit>(edit)->setText(text); }
    void ChooseAxis(const QString& list, const QString& positioner) {
        Find<QComboBox>(list)->setEditText(positioner);
        TasksEnd();
    }
    void SelectTab(const QString& name, void (TFMaintenance::*shown)()) {
        Find<QTabWidget>("PageControl1")->setCurrentWidget(Find(name));
        (window_.get()->*shown)();
        TasksEnd();
    }
    QStringList Sent(const QString& operation) const { return rig_.Sent(operation); }

    // A short, sharp step of 0.01 (broadband up to about 200 Hz), recorded for 2 s every 2 ms.
    void RunStep() {
        SelectTab("TabSheet5", &TFMaintenance::TabSheet5Show);
        ASSERT_EQ(Find<QComboBox>("ComboBox5")->currentText().toStdString(), kPositioner);
        Type("Edit_startposition", "0");
        Type("Edit_period", "0.002");
        Type("Edit_duration", "2");
        Type("Edit_speed", "2");
        Type("Edit_lenght", "0.01");
        Click("BitBtn2");
        ASSERT_TRUE(test::RunEnds(*Find<QPushButton>("BitBtn2")));
        ASSERT_EQ(window_->TestPage().Charts().Graph(servotest::Series::kError)->data()->size(),
                  1001)
            << window_->Log().Lines().join('\n').toStdString();
    }

    // The largest bin of the following error's spectrum within ±10 % of the resonance.
    double ErrorPeakNearResonance() {
        double peak = 0;
        const QCPGraph* spectrum = window_->TestPage().Charts().Graph(servotest::Series::kFftError);
        for (const QCPGraphData& bin : *spectrum->data()) {
            if (std::abs(bin.key - kResonance) <= 0.1 * kResonance)
                peak = std::max(peak, bin.value);
        }
        return peak;
    }

    // The proposal's line of the error log, empty when there is none.
    QString ProposalLine() {
        const QStringList lines = window_->Log().Lines().filter("proposed notch");
        return lines.isEmpty() ? QString() : lines.last();
    }

    test::ScopedScriptedDialogs dialogs_;
};

TEST_F(TuningEmulatorTest, TheResonanceIsProposedAndItsNotchFromAxisParametersDampsIt) {
    RunStep();
    const double before = ErrorPeakNearResonance();
    const QString line = ProposalLine();
    const QRegularExpressionMatch proposal =
        QRegularExpression("proposed notch frequency ([0-9.]+) Hz").match(line);
    ASSERT_TRUE(proposal.hasMatch()) << window_->Log().Lines().join('\n').toStdString();
    EXPECT_NEAR(proposal.captured(1).toDouble(), kResonance, 0.1 * kResonance)
        << line.toStdString();

    SelectTab("TabSheet1", &TFMaintenance::TabSheet1Show);
    Click("Button57");  // the filters as they are: both unused
    auto* use = Find<QPushButton>("ButtonUseNotch");
    ASSERT_TRUE(use->isVisibleTo(window_.get()));
    EXPECT_TRUE(Sent("PositionerCorrectorNotchFiltersSet").isEmpty()) << "sent before Change";
    Click("ButtonUseNotch");  // reads the filters, then fills the first unused one
    const QStringList filled = Texts(test::kNotchFilterEdits);
    EXPECT_NEAR(filled[0].toDouble(), proposal.captured(1).toDouble(), 1e-3);
    Click("Button56");
    EXPECT_EQ(Find<QComboBox>("ComboBox7")->currentText().toStdString(), kPositioner);
    const QStringList sent = Sent("PositionerCorrectorNotchFiltersSet");
    ASSERT_EQ(sent.size(), 1) << window_->Log().Lines().join('\n').toStdString();
    EXPECT_TRUE(sent[0].startsWith("\"GROUP1.POSITIONER\" " + filled[0])) << sent[0].toStdString();

    RunStep();
    const double after = ErrorPeakNearResonance();
    EXPECT_LT(after, before) << "the error's peak near " << kResonance << " Hz: " << before
                             << " before the notch, " << after << " after";
}

// KP set and read back on "P.I.D." (TabSheet4); the kept run's "Revert gains", once confirmed,
// puts the first run's KP back, as the tab reads it.
TEST_F(TuningEmulatorTest, RevertingToTheFirstRunPutsItsKpBackAsThePidTabReadsIt) {
    const auto setKp = [this](const QString& kp) {
        SelectTab("TabSheet4", &TFMaintenance::TabSheet4Show);
        ChooseAxis("ComboBox6", kPositioner);
        Type("Edit77", kp);
        Click("Button53");
    };
    setKp("1.5");
    RunStep();
    setKp("0.6");
    RunStep();

    QTreeWidget* runs = window_->TestPage().NotebookRuns().List();
    ASSERT_EQ(runs->topLevelItemCount(), 2);
    runs->setCurrentItem(runs->topLevelItem(1));  // the oldest last
    dialogs_->QueueConfirm(true);
    Click("NotebookRevert");

    SelectTab("TabSheet4", &TFMaintenance::TabSheet4Show);
    ChooseAxis("ComboBox6", QString());
    ChooseAxis("ComboBox6", kPositioner);  // a change of the list reads
    EXPECT_EQ(Find<QLineEdit>("Edit77")->text().toStdString(), "1.5000");
}

// A run whose corrector could not be read before it says so, is listed without gains, and its
// "Revert gains" says why there is nothing to put back instead of asking.
TEST_F(TuningEmulatorTest, ARunWhoseGainsWereNotReadIsKeptWithoutThemAndSaysSo) {
    rig_.emulator->FailNextCall("PositionerCorrectorTypeGet", -8001);
    RunStep();
    EXPECT_EQ(window_->Log().Lines().filter("could not be read before the test").size(), 1)
        << window_->Log().Lines().join('\n').toStdString();
    QTreeWidget* runs = window_->TestPage().NotebookRuns().List();
    ASSERT_EQ(runs->topLevelItemCount(), 1);
    runs->setCurrentItem(runs->topLevelItem(0));
    Click("NotebookRevert");
    EXPECT_TRUE(dialogs_->Interactions().empty()) << "a confirmation of nothing";
    EXPECT_EQ(window_->Log().Lines().filter("holds no gains: they could not be read").size(), 1);
}

}  // namespace
}  // namespace quorvel::maintenance
