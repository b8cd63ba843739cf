// The notch proposal against an in-process emulator: which step tests propose a notch, and the
// "Axis parameters" tab's offer, which reads the positioner's filters before it fills them so
// that "Change" sends both, and keeps the proposal's axis over a tab switch until then.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "emulator/emulator.h"
#include "maintenance/axisparameters.h"
#include "maintenance/errorlog.h"
#include "maintenance/maintenance.h"
#include "servotest/testpid.h"
#include "tests/integration/maintenance/windowcommands.h"
#include "tests/integration/servotest/maintenanceonrig.h"
#include "tests/integration/servotest/steptestrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::maintenance {
namespace {

const char* const kGroup2 = "GROUP2.POSITIONER";
// GROUP1 with `group1` added to its positioner's section; GROUP2 with notch filter 1 in use.
QByteArray TwoGroupsIni(const char* group1) {
    return QByteArray(
               "[GROUPS]\nSingleAxisInUse = GROUP1,GROUP2\n"
               "[GROUP1]\nPositionerInUse = POSITIONER\n"
               "[GROUP1.POSITIONER]\nPlugNumber = 1\nStageName = QV-LIN\n") +
           group1 +
           "[GROUP2]\nPositionerInUse = POSITIONER\n"
           "[GROUP2.POSITIONER]\nPlugNumber = 2\nStageName = QV-LIN\n"
           "NotchFrequency1 = 150\nNotchBandwidth1 = 5\nNotchGain1 = 0.5\n";
}

class NotchEmulatorTest : public test::MaintenanceOnRigTest {
protected:
    void Start(const char* group1 = "") {
        StartWindow(TwoGroupsIni(group1));
        if (HasFatalFailure()) return;
        rig_.state.AxisCount = 2;
        rig_.state.GroupName[2].Assign("GROUP2");
        rig_.state.PositionerName[2].Assign(kGroup2);
    }
    // The window is never shown: the tab's handler runs as its showing would run it.
    void SelectTab(const QString& name, void (TFMaintenance::*shown)()) {
        Find<QTabWidget>("PageControl1")->setCurrentWidget(Find(name));
        (window_.get()->*shown)();
        test::SettleCommands(*window_);
    }
    void Click(const QString& name) { test::ClickAndSettle(*window_, name); }
    QStringList Filters() { return Texts(test::kNotchFilterEdits); }
    QString Log() { return window_->Log().Lines().join('\n'); }
    AxisParametersPage& AxisParameters() { return *Find<AxisParametersPage>("TabSheet1"); }
    QPushButton& Offer() { return *Find<QPushButton>("ButtonUseNotch"); }

    test::ScopedScriptedDialogs dialogs_;
};

// A step test on GROUP1: period, duration, speed and step length.
struct StepCase {
    const char* name;
    const char* group1;  // GROUP1's mechanics
    const char* period;
    const char* duration;
    const char* speed;
    const char* length;
    double resonance;  // Hz, 0 for none
};

class StepProposal : public NotchEmulatorTest, public testing::WithParamInterface<StepCase> {};

// A step's own spectrum, lobed and falling, may stand as high near the mode as the mode does in
// the error alone; relative to the setpoint the mode stands out. Where the error is little more
// than noise, nothing is proposed.
TEST_P(StepProposal, AResonanceIsProposedWithinItsNeighbourhoodAndACleanAxisGivesNothing) {
    const StepCase& c = GetParam();
    Start(c.group1);
    ASSERT_FALSE(HasFatalFailure());
    SelectTab("TabSheet5", &TFMaintenance::TabSheet5Show);
    const std::pair<const char*, const char*> fields[] = {{"Edit_startposition", "0"},
                                                          {"Edit_period", c.period},
                                                          {"Edit_duration", c.duration},
                                                          {"Edit_speed", c.speed},
                                                          {"Edit_lenght", c.length}};
    for (const auto& [edit, text] : fields) Find<QLineEdit>(edit)->setText(text);
    Find<QPushButton>("BitBtn2")->click();
    ASSERT_TRUE(test::RunEnds(*Find<QPushButton>("BitBtn2")));

    const QStringList lines = window_->Log().Lines().filter("proposed notch");
    if (c.resonance == 0) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        EXPECT_TRUE(Offer().isHidden());
        return;
    }
    ASSERT_EQ(lines.size(), 1) << Log().toStdString();
    const QRegularExpressionMatch proposal =
        QRegularExpression("frequency ([0-9.]+) Hz, bandwidth ([0-9.]+) Hz, gain ([0-9.e-]+)")
            .match(lines[0]);
    ASSERT_TRUE(proposal.hasMatch()) << lines[0].toStdString();
    const double frequency = proposal.captured(1).toDouble();
    EXPECT_NEAR(frequency, c.resonance, 0.05 * c.resonance) << lines[0].toStdString();
    EXPECT_GT(proposal.captured(2).toDouble(), 0);
    EXPECT_LE(proposal.captured(2).toDouble(), 0.4 * frequency) << "wider than its neighbourhood";
    EXPECT_GE(proposal.captured(3).toDouble(), servotest::kDeepestNotchGain);
    EXPECT_LE(proposal.captured(3).toDouble(), 0.5);
    EXPECT_FALSE(Offer().isHidden());
}

const char* const kMode60 = "ResonanceFrequency = 60\nResonanceDamping = 0.02\n";
const char* const kMode90 = "ResonanceFrequency = 90\nResonanceDamping = 0.02\n";

INSTANTIATE_TEST_SUITE_P(
    Steps, StepProposal,
    testing::Values(StepCase{"mode_60_under_a_long_step", kMode60, "0.002", "1.5", "1", "1", 60},
                    StepCase{"mode_90_under_a_long_step", kMode90, "0.002", "1.5", "1", "1", 90},
                    StepCase{"mode_60_under_a_short_step", kMode60, "0.001", "2", "5", "1", 60},
                    StepCase{"clean_axis", "", "0.002", "1.5", "1", "1", 0},
                    StepCase{"clean_axis_sampled_finely", "", "0.0005", "1", "2", "0.5", 0}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// The fields were never read: the offer reads GROUP2's filters, keeps filter 1 as the controller
// has it and fills filter 2. A tab switch keeps GROUP2, and the offer stays, until "Change" has
// sent them; then the tab selects its first axis again.
TEST_F(NotchEmulatorTest, TheOfferReadsTheFiltersAndKeepsItsAxisUntilChangeSendsThem) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    SelectTab("TabSheet1", &TFMaintenance::TabSheet1Show);
    AxisParameters().OfferNotch(kGroup2, {82.5, 4.25, 0.125});
    Click("ButtonUseNotch");
    EXPECT_EQ(Filters(), QStringList({"150", "5", "0.5", "82.5", "4.25", "0.125"}));
    EXPECT_FALSE(Offer().isHidden()) << "a Read before Change would lose the proposal";
    EXPECT_TRUE(rig_.Sent("PositionerCorrectorNotchFiltersSet").isEmpty()) << "sent before Change";

    SelectTab("TabSheet4", &TFMaintenance::TabSheet4Show);
    SelectTab("TabSheet1", &TFMaintenance::TabSheet1Show);
    EXPECT_EQ(Find<QComboBox>("ComboBox7")->currentText().toStdString(), kGroup2);
    Click("Button56");
    EXPECT_EQ(rig_.Sent("PositionerCorrectorNotchFiltersSet"),
              QStringList({"\"GROUP2.POSITIONER\" 150.0 5.0 0.5 82.5 4.25 0.125"}))
        << Log().toStdString();
    EXPECT_TRUE(Offer().isHidden());

    SelectTab("TabSheet1", &TFMaintenance::TabSheet1Show);
    EXPECT_EQ(Find<QComboBox>("ComboBox7")->currentText(), "GROUP1.POSITIONER");
}

// A refused read fills nothing: filter 2's fields would otherwise go out as they were.
TEST_F(NotchEmulatorTest, AnOfferWhoseReadIsRefusedFillsNothingAndStaysOffered) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    SelectTab("TabSheet1", &TFMaintenance::TabSheet1Show);
    AxisParameters().OfferNotch(kGroup2, {82.5, 4.25, 0.125});
    rig_.emulator->FailNextCall("PositionerCorrectorNotchFiltersGet", -17);
    Click("ButtonUseNotch");
    EXPECT_EQ(Filters(), QStringList(6, QString()));
    EXPECT_FALSE(Offer().isHidden());
    EXPECT_EQ(window_->Log().Lines().size(), 2) << "the refusal's line: " << Log().toStdString();

    Click("ButtonUseNotch");
    EXPECT_EQ(Filters(), QStringList({"150", "5", "0.5", "82.5", "4.25", "0.125"}));
}

}  // namespace
}  // namespace quorvel::maintenance
