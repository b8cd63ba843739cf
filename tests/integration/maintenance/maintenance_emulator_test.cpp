// The maintenance window's tabs against an in-process emulator: what reaches the controller
// (its journal), what the tabs show, and what the error log says.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "maintenance/consolelink.h"
#include "maintenance/corrector.h"
#include "maintenance/correctortypes.h"
#include "maintenance/digitalreader.h"
#include "maintenance/errorlog.h"
#include "maintenance/maintenance.h"
#include "platform/stallmeter.h"
#include "tests/integration/maintenance/windowcommands.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/testhelpers.h"

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::maintenance {
namespace {

constexpr int kGroups = 5;
constexpr int kTimerPeriodMs = 100;  // Timer1
const char* const kUnknownPositioner = "Unknown positioner";
const char* const kUnknownIo = "Unknown I/O name";
constexpr int kUnknownIoCode = -8014;

const char* const kCorrectorTypes[kGroups] = {
    "PositionerCorrectorPIDFFVelocity", "PositionerCorrectorPIDDualFFVoltage",
    "PositionerCorrectorPIPosition", "PositionerCorrectorPIDFFAcceleration",
    "PositionerCorrectorNoSuchType"};

QString Positioner(int slot) {
    return QStringLiteral("GROUP%1.POSITIONER").arg(slot);
}

// One group per corrector type, the same corrector values everywhere (each value differs, so the
// order on the wire shows); GROUP3 open loop; GROUP2 with a minimum jerk time of 1E-5.
QByteArray SystemIni() {
    QByteArray ini = "[GROUPS]\nSingleAxisInUse = GROUP1,GROUP2,GROUP3,GROUP4,GROUP5\n";
    for (int slot = 1; slot <= kGroups; ++slot) {
        const QByteArray group = "GROUP" + QByteArray::number(slot);
        ini += "[" + group + "]\nPositionerInUse = POSITIONER\n[" + group + ".POSITIONER]\n" +
               "PlugNumber = " + QByteArray::number(slot) + "\nStageName = QV-LIN\n" +
               "CorrectorType = " + kCorrectorTypes[slot - 1] + "\n" +
               "ClosedLoopStatus = " + (slot == 3 ? "0" : "1") + "\n" +
               "MinimumJerkTime = " + (slot == 2 ? "0.00001" : "0.005") + "\n" +
               "KP = 0.00012\nKI = 0.2\nKD = 0.3\nKS = 0.4\nIntegrationTime = 0.5\n"
               "DerivativeFilterCutOffFrequency = 600\nGKP = 0.7\nGKI = 0.8\nGKD = 0.9\n"
               "KForm = 1.1\nFeedForwardGainVelocity = 1.2\nFeedForwardGainAcceleration = 1.3\n"
               "Friction = 1.4\n"
               "NotchFrequency1 = 100\nNotchBandwidth1 = 10\nNotchGain1 = 0.5\n"
               "NotchFrequency2 = 200\nNotchBandwidth2 = 20\nNotchGain2 = 0.25\n";
    }
    return ini;
}

class MaintenanceEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.Start(dir_.path(), {.ftp = false, .onlySystemIni = SystemIni()}));
        ASSERT_TRUE(rig_.OpenPool(pool_));
        spareSocket_ = TCP_ConnectToServer("127.0.0.1", rig_->Port(), 2000);
        ASSERT_GE(spareSocket_, 0);
        state_.AxisCount = kGroups;
        for (int slot = 1; slot <= kGroups; ++slot) {
            state_.GroupName[slot].Assign(QStringLiteral("GROUP%1").arg(slot).toStdString());
            state_.PositionerName[slot].Assign(Positioner(slot).toStdString());
        }
        // Never shown: Qt paints a window this big on threads of its own, which the thread
        // sanitizer cannot follow. The gui tests show it; here the controls are driven as they
        // are, and "shown" means shown once the window is.
        window_ = std::make_unique<TFMaintenance>(state_, pool_, polling_);
    }

    // The window first: it waits for a digital pass still running; then the tasks it left.
    void TearDown() override {
        window_.reset();
        EXPECT_TRUE(test::TasksEnded()) << "the window's tasks to end";
        pool_.CloseControllerSockets();
        if (spareSocket_ >= 0) TCP_CloseSocket(spareSocket_);
    }

    QString JournalPath() const { return rig_.JournalPath(); }

    // The arguments of each request of the operation received so far, joined by blanks.
    QStringList Sent(const QString& operation) const {
        return test::SentArguments(JournalPath(), operation);
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return test::FindChild<Widget>(*window_, name);
    }
    void Settle() { test::SettleCommands(*window_); }
    void Click(const QString& name) { test::ClickAndSettle(*window_, name); }
    bool Shown(const QString& name) { return Find(name)->isVisibleTo(window_.get()); }
    void SelectTab(const QString& name) {
        Find<QTabWidget>("PageControl1")->setCurrentWidget(Find(name));
    }
    void Type(const QString& editName, const QString& text) {
        Find<QLineEdit>(editName)->setText(text);
    }
    QString Text(const QString& editName) { return Find<QLineEdit>(editName)->text(); }
    QStringList Texts(const QStringList& editNames) {
        QStringList texts;
        for (const QString& name : editNames) texts.append(Text(name));
        return texts;
    }
    // An axis list's text as the operator leaves it after picking or typing.
    void SetAxis(const QString& listName, const QString& text) {
        Find<QComboBox>(listName)->setEditText(text);
        Settle();
    }
    QStringList LogLines() { return window_->Log().Lines(); }
    // The log lines after the empty first one.
    QStringList Logged() { return LogLines().mid(1); }

    QTemporaryDir dir_;
    test::EmulatorRig rig_;
    core::AppState state_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    int spareSocket_ = -1;  // the test's own connection, for setting and checking the controller
    std::unique_ptr<TFMaintenance> window_;
};

const QStringList kProfileEdits = {"Edit_velocity", "Edit_acceleration", "Edit_jerk_min",
                                   "Edit_jerk_max"};
const QStringList kFilterEdits = {"Edit_NotchFrequency1", "Edit_NotchBandwith1", "Edit_NotchGain1",
                                  "Edit_NotchFrequency2", "Edit_NotchBandwith2", "Edit_NotchGain2"};

TEST_F(MaintenanceEmulatorTest, EachControllerErrorAddsOneLineAndClearStartsAfresh) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", "GROUP9.POSITIONER");
    Type("Edit_velocity", "kept");
    Click("Button54");
    Click("Button57");
    EXPECT_EQ(LogLines(), QStringList({"", kUnknownPositioner, kUnknownPositioner}));
    EXPECT_EQ(Text("Edit_velocity"), "kept") << "a refused read leaves the edits";
    Click("Button16");
    Click("Button54");
    EXPECT_EQ(LogLines(), QStringList({kUnknownPositioner}));
}

TEST_F(MaintenanceEmulatorTest, AnErrorWhoseTextCannotBeReadIsLoggedWithItsCode) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", "GROUP9.POSITIONER");
    rig_->FailNextCall("ErrorStringGet", -8001);
    Click("Button54");
    EXPECT_EQ(Logged(), QStringList({"Error code -8006 (no text: ErrorStringGet returned -8001)"}));
}

struct ProfileReadCase {
    int slot;
    QStringList shown;  // speed, acceleration, minimum and maximum jerk time
};

TEST_F(MaintenanceEmulatorTest, ProfileReadShowsTheGeneralFormat) {
    const ProfileReadCase cases[] = {{1, {"20", "80", "0.005", "0.05"}},
                                     {2, {"20", "80", "1E-5", "0.05"}}};
    SelectTab("TabSheet1");
    for (const ProfileReadCase& c : cases) {
        SetAxis("ComboBox7", Positioner(c.slot));
        Click("Button54");
        EXPECT_EQ(Texts(kProfileEdits), c.shown) << c.slot;
    }
    EXPECT_EQ(Logged(), QStringList());
}

struct RefusalCase {
    QStringList profile;  // the four profile edits, or empty for a filter case
    QStringList filters;  // the six filter edits
    const char* logged;
};

// Only the first field that is not a number is reported, and nothing reaches the controller.
TEST_F(MaintenanceEmulatorTest, ChangeRefusesTheFirstFieldThatIsNotANumber) {
    const RefusalCase cases[] = {
        {{"abc", "", "0.01", "0.02"}, {}, "Speed not usable"},
        {{"10 ", "3", "0.01", "0.02"}, {}, "Speed not usable"},
        {{"1", "1,5", "0.01", "0.02"}, {}, "Acceleration not usable"},
        {{"1", "3", "-", "0.02"}, {}, "\"Min jerk\" not usable"},
        {{"1", "3", "0.01", ""}, {}, "\"Max jerk\" not usable"},
        {{}, {"x", "1", "1", "1", "1", "1"}, "Problem with \"Notch Frequency #1\" parameter"},
        {{}, {"1", "1e", "1", "1", "1", "1"}, "Problem with \"Notch Bandwith #1\" parameter"},
        {{}, {"1", "1", ".", "1", "1", "1"}, "Problem with \"Notch Gain #1\" parameter"},
        {{}, {"1", "1", "1", " ", "1", "1"}, "Problem with \"Notch Frequency #2\" parameter"},
        {{}, {"1", "1", "1", "1", "1 1", "1"}, "Problem with \"Notch Bandwith #2\" parameter"},
        {{}, {"1", "1", "1", "1", "1", "2 "}, "Problem with \"Notch Gain #2 parameter\""},
    };
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", Positioner(1));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.logged);
        const bool profile = !c.profile.isEmpty();
        const QStringList& edits = profile ? kProfileEdits : kFilterEdits;
        const QStringList& texts = profile ? c.profile : c.filters;
        for (int i = 0; i < edits.size(); ++i) Type(edits[i], texts[i]);
        Click("Button16");
        Click(profile ? "Button55" : "Button56");
        EXPECT_EQ(LogLines(), QStringList({c.logged}));
        EXPECT_EQ(Texts(edits), texts);
    }
    EXPECT_EQ(Sent("PositionerSGammaParametersSet"), QStringList());
    EXPECT_EQ(Sent("PositionerCorrectorNotchFiltersSet"), QStringList());
}

TEST_F(MaintenanceEmulatorTest, ProfileAndFiltersAreSentInDriverOrderAndReadBack) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", Positioner(4));
    const QStringList profile = {"1.5", "3", "0.01", "2E-2"};
    const QStringList filters = {"150", "15", "0.75", "250.5", "25", "1E-5"};
    for (int i = 0; i < 4; ++i) Type(kProfileEdits[i], profile[i]);
    for (int i = 0; i < 6; ++i) Type(kFilterEdits[i], filters[i]);
    Click("Button55");
    Click("Button56");
    EXPECT_EQ(Sent("PositionerSGammaParametersSet"),
              QStringList({"\"GROUP4.POSITIONER\" 1.5 3.0 0.01 0.02"}));
    EXPECT_EQ(Sent("PositionerCorrectorNotchFiltersSet"),
              QStringList({"\"GROUP4.POSITIONER\" 150.0 15.0 0.75 250.5 25.0 1e-05"}));

    for (const QString& edit : kProfileEdits + kFilterEdits) Type(edit, "");
    Click("Button54");
    Click("Button57");
    EXPECT_EQ(Texts(kProfileEdits), QStringList({"1.5", "3", "0.01", "0.02"}));
    EXPECT_EQ(Texts(kFilterEdits), QStringList({"150", "15", "0.75", "250.5", "25", "1E-5"}));
    EXPECT_EQ(Logged(), QStringList());
}

TEST_F(MaintenanceEmulatorTest, AxisParametersCutTheNameAtOneHundredCharacters) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", QString(150, 'A'));
    Click("Button54");
    EXPECT_EQ(Sent("PositionerSGammaParametersGet"),
              QStringList({"\"" + QString(100, 'A') + "\""}));
}

TEST_F(MaintenanceEmulatorTest, DigitalReadShowsTheLowByteOfEveryInputAndOutput) {
    ASSERT_EQ(rig_->Model().SetDigitalInput("GPIO1.DI", 5), 0);
    ASSERT_EQ(rig_->Model().SetDigitalInput("GPIO2.DI", 0x1FE), 0);
    // Bits 0, 1 and 7: reversed they would read 0xC1.
    ASSERT_EQ(GPIODigitalSet(spareSocket_, "GPIO4.DO", 255, 0x83), 0);
    SelectTab("TabSheet2");
    Click("Button45");
    const QStringList one = {"1", "0", "1", "0", "0", "0", "0", "0"};  // bit 0 … bit 7
    const QStringList two = {"0", "1", "1", "1", "1", "1", "1", "1"};
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(Text(QStringLiteral("Edit%1").arg(26 + bit)), one[bit]) << bit;
        EXPECT_EQ(Text(QStringLiteral("Edit%1").arg(34 + bit)), two[bit]) << bit;
        EXPECT_EQ(Find<QSpinBox>(QStringLiteral("SpinEdit%1").arg(17 + bit))->value(),
                  bit == 0 || bit == 1 || bit == 7 ? 1 : 0)
            << bit;
    }
    EXPECT_EQ(Sent("GPIODigitalGet"),
              QStringList({"\"GPIO1.DI\"", "\"GPIO2.DI\"", "\"GPIO3.DI\"", "\"GPIO4.DI\"",
                           "\"GPIO1.DO\"", "\"GPIO3.DO\"", "\"GPIO4.DO\""}));
    EXPECT_EQ(Logged(), QStringList());
}

// A refused read leaves its group's display; the other groups are still read.
TEST_F(MaintenanceEmulatorTest, ReadOneTimeLogsEachFailureAndReadsTheOtherGroups) {
    ASSERT_EQ(rig_->Model().SetDigitalInput("GPIO2.DI", 1), 0);
    rig_->FailNextCall("GPIODigitalGet", kUnknownIoCode);
    SelectTab("TabSheet2");
    Click("Button45");
    EXPECT_EQ(Text("Edit26"), "X");
    EXPECT_EQ(Text("Edit34"), "1");
    EXPECT_EQ(Logged(), QStringList({kUnknownIo}));
}

// What the tabs count on from their peer: a name of the wrong kind is refused with a code.
TEST_F(MaintenanceEmulatorTest, TheControllerRefusesNamesOfTheWrongKind) {
    unsigned short bits = 0;
    double volts = 0;
    int gain = 0;
    CorrectorValues corrector;
    auto& model = rig_->Model();
    EXPECT_EQ(GPIODigitalGet(spareSocket_, "GPIO2.ADC1", &bits), kUnknownIoCode);
    EXPECT_EQ(GPIODigitalGet(spareSocket_, "GPIO2.DO", &bits), kUnknownIoCode);
    EXPECT_EQ(GPIODigitalSet(spareSocket_, "GPIO1.DI", 255, 1), -8015);
    EXPECT_EQ(GPIOAnalogGet(spareSocket_, 1, "GPIO1.DI", &volts), kUnknownIoCode);
    EXPECT_EQ(GPIOAnalogSet(spareSocket_, 1, "GPIO2.ADC1", &volts), -8015);
    EXPECT_EQ(GPIOAnalogGainGet(spareSocket_, 1, "GPIO2.DAC1", &gain), kUnknownIoCode);
    EXPECT_EQ(model.SetDigitalInput("GPIO1.DO", 1), kUnknownIoCode);
    EXPECT_EQ(model.SetAnalogInput("GPIO2.DAC1", 1), kUnknownIoCode);
    EXPECT_EQ(FindCorrectorType("PositionerCorrectorPIPosition")
                  ->get(spareSocket_, "GROUP1.POSITIONER", corrector),
              -8020)
        << "GROUP1 has a PIDFFVelocity corrector";
}

// Bits 0, 1 and 7: 131, where the bits in reverse order would give 193.
TEST_F(MaintenanceEmulatorTest, OutputChangeWritesAllEightBits) {
    SelectTab("TabSheet2");
    Find<QSpinBox>("SpinEdit9")->setValue(1);   // under the label "1"
    Find<QSpinBox>("SpinEdit10")->setValue(1);  // under the label "2"
    Find<QSpinBox>("SpinEdit16")->setValue(1);  // under the label "8"
    Click("SpeedButton11");
    EXPECT_EQ(Sent("GPIODigitalSet"), QStringList({"\"GPIO3.DO\" 255 131"}));
    unsigned short value = 0;
    ASSERT_EQ(GPIODigitalGet(spareSocket_, "GPIO3.DI", &value), 0);
    EXPECT_EQ(value, 131) << "the output is wired back to its board's input";
}

TEST_F(MaintenanceEmulatorTest, ContinuousReadingResetsUnsentOutputsAndLocksReadOnce) {
    SelectTab("TabSheet2");
    auto* continuous = Find<QPushButton>("SpeedButton9");
    auto* readOnce = Find<QPushButton>("Button45");
    auto* timer = window_->findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), kTimerPeriodMs);

    Click("SpeedButton9");
    EXPECT_TRUE(continuous->isChecked());
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(readOnce->isEnabled());
    auto* spin = Find<QSpinBox>("SpinEdit1");
    spin->setValue(1);
    EXPECT_TRUE(test::WaitUntil([&] { return spin->value() == 0; }))
        << "SpinEdit1 back at the controller's output state";
    ASSERT_EQ(rig_->Model().SetDigitalInput("GPIO4.DI", 2), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Text("Edit51") == "1"; }))
        << "the inputs follow the controller, the window hidden";

    Click("SpeedButton9");
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(readOnce->isEnabled());
    EXPECT_EQ(Logged(), QStringList());
}

TEST_F(MaintenanceEmulatorTest, ContinuousReadingLogsAFailureOnceAndSaysWhenItReadsAgain) {
    // Two whole passes fail on every call.
    for (int i = 0; i < 14; ++i) rig_->FailNextCall("GPIODigitalGet", kUnknownIoCode);
    SelectTab("TabSheet2");
    Click("SpeedButton9");
    EXPECT_TRUE(test::WaitUntil([&] { return Logged().contains(kDigitalReadAgain); }))
        << "the line after the failures, log: " << Logged().join(" | ").toStdString();
    Click("SpeedButton9");
    EXPECT_EQ(Logged(), QStringList({kUnknownIo, kDigitalReadAgain}));
    EXPECT_GE(Sent("GPIODigitalGet").size(), 21);
}

// A controller that does not answer: the pass waits on its worker, later ticks start nothing,
// and the window goes on handling the operator's clicks.
TEST_F(MaintenanceEmulatorTest, ASilentControllerGetsOnePassAtATime) {
    const int replyLimit = DriverReplyLimit();
    DriverSetReplyLimit(1500);
    rig_->SetSilent(true);
    SelectTab("TabSheet2");
    Click("SpeedButton9");
    EXPECT_TRUE(test::WaitUntil([&] { return Sent("GPIODigitalGet").size() == 1; }))
        << "the first call of the first pass";
    window_->Log().AddLine("to be cleared");
    // Five ticks' time while the first call waits for its reply.
    QTest::qWait(5 * kTimerPeriodMs);
    EXPECT_EQ(Sent("GPIODigitalGet").size(), 1);
    Click("Button16");
    EXPECT_EQ(LogLines(), QStringList()) << "the window handles clicks meanwhile";

    rig_->SetSilent(false);
    Click("SpeedButton9");
    const QString timeout = DescribeError(pool_, kDriverErrorTimeout);
    EXPECT_TRUE(test::WaitUntil([&] { return !LogLines().isEmpty(); }, 5000))
        << "the pass ends after the reply limit";
    EXPECT_EQ(LogLines(), QStringList({timeout}));
    DriverSetReplyLimit(replyLimit);
}

TEST_F(MaintenanceEmulatorTest, AnalogReadShowsGainsInputsAndOutputsAndMovesTheSliders) {
    const double output = 1.23456789;
    ASSERT_EQ(GPIOAnalogSet(spareSocket_, 1, "GPIO2.DAC1", &output), 0);
    ASSERT_EQ(rig_->Model().SetAnalogInput("GPIO2.ADC2", -0.5), 0);
    const int gain = 8;
    ASSERT_EQ(GPIOAnalogGainSet(spareSocket_, 1, "GPIO2.ADC4", &gain), 0);
    SelectTab("TabSheet3");
    QStringList shown;
    QObject::connect(Find<QLineEdit>("Edit62"), &QLineEdit::textChanged,
                     [&](const QString& text) { shown.append(text); });
    ASSERT_EQ(Find<QAbstractSlider>("TrackBar1")->value(), 5000);

    Click("Button50");
    EXPECT_EQ(shown, QStringList({"1.23456789", "1.234"}));
    EXPECT_EQ(Find<QAbstractSlider>("TrackBar1")->value(), 5617);
    EXPECT_EQ(Texts({"Edit58", "Edit59", "Edit60", "Edit61"}),
              QStringList({"1.23456789", "-0.50000000", "0.00000000", "0.00000000"}));
    EXPECT_EQ(Texts({"Edit63", "Edit64", "Edit65"}),
              QStringList({"0.00000000", "0.00000000", "0.00000000"}))
        << "sliders that stay at 5000 leave the texts read";
    QStringList gains;
    for (const char* list : {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"}) {
        gains.append(Find<QComboBox>(list)->currentText());
    }
    EXPECT_EQ(gains, QStringList({"1", "1", "1", "8"}));
    EXPECT_EQ(Sent("GPIOAnalogGainSet").size(), 1) << "showing a gain read sends none";
    EXPECT_EQ(Logged(), QStringList());
}

// The gain and the value are one variable each for the whole read, 0 before the first answer.
TEST_F(MaintenanceEmulatorTest, AnalogReadShowsZeroForAFailedFirstCall) {
    ASSERT_EQ(rig_->Model().SetAnalogInput("GPIO2.ADC1", 2), 0);
    rig_->FailNextCall("GPIOAnalogGainGet", -8013);
    rig_->FailNextCall("GPIOAnalogGet", kUnknownIoCode);
    SelectTab("TabSheet3");
    Click("Button50");
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "0");
    EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), "1");
    EXPECT_EQ(Text("Edit58"), "0.00000000");
    EXPECT_EQ(Logged(), QStringList({"Parameter out of range", kUnknownIo}));
}

TEST_F(MaintenanceEmulatorTest, ChoosingAGainSendsIt) {
    SelectTab("TabSheet3");
    Find<QComboBox>("ComboBox3")->setCurrentIndex(2);
    Settle();
    EXPECT_EQ(Sent("GPIOAnalogGainSet"), QStringList({"1 \"GPIO2.ADC3\" 4"}));
    int gain = 0;
    ASSERT_EQ(GPIOAnalogGainGet(spareSocket_, 1, "GPIO2.ADC3", &gain), 0);
    EXPECT_EQ(gain, 4);
}

// The boxes' texts go out, not the sliders' positions; a refusal stops no other output.
// A box that is not a number sends nothing, naming the box; once every box is, all four go out.
TEST_F(MaintenanceEmulatorTest, AnalogChangeSendsEveryOutputBoxOrNoneWhenOneIsNotANumber) {
    SelectTab("TabSheet3");
    Find<QAbstractSlider>("TrackBar1")->setValue(10000);
    Type("Edit62", "12");
    Type("Edit63", "-2.5");
    Type("Edit64", "");
    Type("Edit65", "abc");
    Click("Button51");
    EXPECT_TRUE(Sent("GPIOAnalogSet").isEmpty());
    const QString refused = "\"Analog output 3\" is not a number: nothing sent";
    EXPECT_EQ(Logged(), QStringList({refused}));

    Type("Edit64", "0");
    Type("Edit65", "1e-1");
    Click("Button51");
    EXPECT_EQ(Sent("GPIOAnalogSet"), QStringList({"1 \"GPIO2.DAC1\" 12.0", "1 \"GPIO2.DAC2\" -2.5",
                                                  "1 \"GPIO2.DAC3\" 0.0", "1 \"GPIO2.DAC4\" 0.1"}));
    EXPECT_EQ(Logged(), QStringList({refused, "Parameter out of range"}));
    double value = 0;
    ASSERT_EQ(GPIOAnalogGet(spareSocket_, 1, "GPIO2.DAC2", &value), 0);
    EXPECT_EQ(value, -2.5);
}

const QStringList kPidEdits = {
    "Edit77", "Edit78", "Edit80", "Edit81", "Edit79", "Edit82", "Edit74",
    "Edit76", "Edit75", "Edit83", "Edit84", "Edit85", "Edit86"};  // driver order

struct CorrectorReadCase {
    int slot;
    bool pidBox;          // GroupBox19
    const char* caption;  // of the box shown
    bool dualFields;      // Edit85, Edit86, Label98, Label99
    bool piBox;           // GroupBox18
    bool closedLoop;      // CheckBox2 shown and ticked
};

TEST_F(MaintenanceEmulatorTest, CorrectorReadShowsTheFieldsOfTheType) {
    // GROUP1 is the list's text already: GROUP2 first, so that every step changes it.
    const CorrectorReadCase cases[] = {
        {2, true, "PID: PIDDualFFVoltage", true, false, true},
        {1, true, "PID: FFVelocity", false, false, true},
        {3, false, "PID: PIPosition", false, true, false},
        {4, true, "PID: FFAcceleration", false, false, true},
    };
    SelectTab("TabSheet4");
    for (const CorrectorReadCase& c : cases) {
        SCOPED_TRACE(c.slot);
        SetAxis("ComboBox6", Positioner(c.slot));  // a change of the list reads
        auto* pidBox = Find<QGroupBox>("GroupBox19");
        auto* piBox = Find<QGroupBox>("GroupBox18");
        EXPECT_EQ(Find<QLabel>("Label89")->text(),
                  QString("Correction type : ") + kCorrectorTypes[c.slot - 1]);
        EXPECT_EQ(Shown("GroupBox19"), c.pidBox);
        EXPECT_EQ(Shown("GroupBox18"), c.piBox);
        EXPECT_EQ((c.piBox ? piBox : pidBox)->title(), c.caption);
        for (const char* name : {"Edit85", "Edit86", "Label98", "Label99"}) {
            EXPECT_EQ(Shown(name), c.dualFields) << name;
        }
        EXPECT_TRUE(Shown("CheckBox2"));
        EXPECT_EQ(Find<QCheckBox>("CheckBox2")->isChecked(), c.closedLoop);
    }
    EXPECT_EQ(Texts(kPidEdits),
              QStringList({"0.0001", "0.2000", "0.3000", "0.4000", "0.5000", "600.0000", "0.7000",
                           "0.8000", "0.9000", "1.1000", "1.3000", "1.3000", "1.4000"}))
        << "FFAcceleration shows its gain in FFGV; FFGA and Friction keep the last read's";
    EXPECT_EQ(Texts({"Edit71", "Edit73", "Edit72"}), QStringList({"0.0001", "0.2000", "0.5000"}));
    EXPECT_EQ(Logged(), QStringList());
}

TEST_F(MaintenanceEmulatorTest, PickingAnAxisReadsOnce) {
    SelectTab("TabSheet4");
    window_->TabSheet4Show();
    EXPECT_EQ(Sent("PositionerCorrectorTypeGet"), QStringList()) << "showing the tab reads nothing";
    Find<QComboBox>("ComboBox6")->setCurrentIndex(2);
    Settle();
    EXPECT_EQ(Sent("PositionerCorrectorTypeGet"), QStringList({"\"GROUP3.POSITIONER\""}));
    EXPECT_TRUE(Shown("GroupBox18"));
}

TEST_F(MaintenanceEmulatorTest, ACorrectorTypeOfNoneOfTheFourShowsOnlyItsName) {
    SelectTab("TabSheet4");
    SetAxis("ComboBox6", Positioner(2));
    SetAxis("ComboBox6", Positioner(5));
    EXPECT_EQ(Find<QLabel>("Label89")->text(), "Correction type : PositionerCorrectorNoSuchType");
    for (const char* name : {"GroupBox19", "GroupBox18", "CheckBox2"}) {
        EXPECT_FALSE(Shown(name)) << name;
    }
    Click("Button53");
    EXPECT_EQ(Find<QLabel>("Label89")->text(), "Correction type: PositionerCorrectorNoSuchType");
    EXPECT_EQ(Sent("PositionerCorrectorPIDDualFFVoltageSet"), QStringList());
}

struct CorrectorChangeCase {
    int slot;
    const char* setCall;
    const char* sent;
    bool pidBoxAfter;  // GroupBox19 still shown after the change
};

// Read, then "Change" without editing: the values shown with 4 decimals go back, KP 0.00012 as
// 0.0001 (1e-04 on the wire); the open loop of GROUP3 ticked by the operator goes out as 1.
TEST_F(MaintenanceEmulatorTest, CorrectorChangeSendsTheTypesValuesAsShown) {
    const CorrectorChangeCase cases[] = {
        {2, "PositionerCorrectorPIDDualFFVoltageSet",
         "\"GROUP2.POSITIONER\" 1 1e-04 0.2 0.3 0.4 0.5 600.0 0.7 0.8 0.9 1.1 1.2 1.3 1.4", true},
        {1, "PositionerCorrectorPIDFFVelocitySet",
         "\"GROUP1.POSITIONER\" 1 1e-04 0.2 0.3 0.4 0.5 600.0 0.7 0.8 0.9 1.1 1.2", false},
        {3, "PositionerCorrectorPIPositionSet", "\"GROUP3.POSITIONER\" 1 1e-04 0.2 0.5", false},
        {4, "PositionerCorrectorPIDFFAccelerationSet",
         "\"GROUP4.POSITIONER\" 1 1e-04 0.2 0.3 0.4 0.5 600.0 0.7 0.8 0.9 1.1 1.3", false},
    };
    SelectTab("TabSheet4");
    for (const CorrectorChangeCase& c : cases) {
        SCOPED_TRACE(c.slot);
        SetAxis("ComboBox6", Positioner(c.slot));
        auto* closedLoop = Find<QCheckBox>("CheckBox2");
        if (!closedLoop->isChecked()) closedLoop->click();
        Click("Button53");
        EXPECT_EQ(Sent(c.setCall), QStringList({c.sent}));
        EXPECT_EQ(Find<QLabel>("Label89")->text(),
                  QString("Correction type: ") + kCorrectorTypes[c.slot - 1]);
        EXPECT_EQ(Shown("GroupBox19"), c.pidBoxAfter);
    }
    EXPECT_EQ(Logged(), QStringList());
}

// A gain that is not a number ("1,5", nothing) is refused by its name and no Set goes out: sent
// as 0 it would close the loop without that gain. A field the type does not send is not looked at.
TEST_F(MaintenanceEmulatorTest, CorrectorChangeRefusesAValueThatIsNotANumber) {
    SelectTab("TabSheet4");
    SetAxis("ComboBox6", Positioner(1));  // PIDFFVelocity: twelve values, Friction not sent
    Type("Edit86", "");
    for (const auto& [edit, label] :
         {std::pair<const char*, const char*>{"Edit77", "KP"}, {"Edit76", "GKI"}}) {
        SCOPED_TRACE(edit);
        const QString shown = Text(edit);
        Type(edit, edit == std::string("Edit77") ? "1,5" : "");
        Click("Button53");
        EXPECT_EQ(Sent("PositionerCorrectorPIDFFVelocitySet"), QStringList());
        EXPECT_EQ(Logged().last(),
                  QStringLiteral("\"%1\" is not a number: nothing sent").arg(label));
        Type(edit, shown);
    }
    Click("Button53");
    EXPECT_EQ(Sent("PositionerCorrectorPIDFFVelocitySet").size(), 1);
}

// Proposed gains are shown in the fields of the positioner's type once it has been read, and go
// out only with "Change"; a proposal that does not fit the type fills nothing.
TEST_F(MaintenanceEmulatorTest, OfferedGainsFillTheFieldsAndGoOutWithChange) {
    SelectTab("TabSheet4");
    SetAxis("ComboBox6", Positioner(3));  // the tab reads GROUP3 first: its fields are its own
    std::vector<double> pi = {0.25, 3.5, 0.125};
    window_->CorrectorTab().OfferGains(Positioner(3), pi);
    Settle();
    EXPECT_EQ(Texts({"Edit71", "Edit73", "Edit72"}), QStringList({"0.25", "3.5", "0.125"}));
    EXPECT_TRUE(Sent("PositionerCorrectorPIPositionSet").isEmpty()) << "sent before Change";
    Click("Button53");
    const QStringList sent = Sent("PositionerCorrectorPIPositionSet");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].endsWith(" 0.25 3.5 0.125")) << sent[0].toStdString();

    window_->CorrectorTab().OfferGains(Positioner(3), {1, 2});
    Settle();
    EXPECT_EQ(Logged().last(), QStringLiteral("The proposed gains do not fit the corrector of %1: "
                                              "nothing filled")
                                   .arg(Positioner(3)));
}

TEST_F(MaintenanceEmulatorTest, ACorrectorGetThatFailsShowsZeros) {
    SelectTab("TabSheet4");
    rig_->FailNextCall("PositionerCorrectorPIDDualFFVoltageGet", -8013);
    SetAxis("ComboBox6", Positioner(2));
    EXPECT_EQ(Text("Edit77"), "0.0000");
    EXPECT_FALSE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_TRUE(Shown("GroupBox19"));
    EXPECT_EQ(Logged(), QStringList({"Parameter out of range"}));
}

// Every keystroke reads; the partial names are no positioner of the controller.
TEST_F(MaintenanceEmulatorTest, TypingANameLetterByLetterReadsAtEachKeystroke) {
    SelectTab("TabSheet4");
    QLineEdit* edit = Find<QComboBox>("ComboBox6")->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    Settle();
    Click("Button16");
    const int before = static_cast<int>(Sent("PositionerCorrectorTypeGet").size());
    const QString name = Positioner(3);
    QTest::keyClicks(edit, name);
    Settle();
    EXPECT_EQ(Sent("PositionerCorrectorTypeGet").size(), before + name.size());
    EXPECT_EQ(LogLines(), QStringList(name.size() - 1, kUnknownPositioner));
    EXPECT_TRUE(Shown("GroupBox18")) << "the whole name was read";
}

// The driver's reply limit for the scope, the previous one put back after.
class ScopedReplyLimit {
public:
    explicit ScopedReplyLimit(int milliseconds) : previous_(DriverReplyLimit()) {
        DriverSetReplyLimit(milliseconds);
    }
    ~ScopedReplyLimit() { DriverSetReplyLimit(previous_); }
    ScopedReplyLimit(const ScopedReplyLimit&) = delete;
    ScopedReplyLimit& operator=(const ScopedReplyLimit&) = delete;

private:
    int previous_;
};

constexpr auto kSlowCall = std::chrono::milliseconds(500);  // each call of the slowed kind
constexpr int kSilentReplyLimitMs = 600;
constexpr int kCommandDeadlineMs = 10000;

// A "Read" of a tab whose calls of one kind the controller answers slowly: what it shows
// afterwards contains `shown`.
struct WaitingReadCase {
    const char* tab;
    const char* button;
    const char* slowCall;
    const char* field;  // a line edit, label or text box
    const char* shown;
};

const WaitingReadCase kWaitingReads[] = {
    {"TabSheet1", "Button54", "PositionerSGammaParametersGet", "Edit_velocity", "20"},
    {"TabSheet1", "Button57", "PositionerCorrectorNotchFiltersGet", "Edit_NotchFrequency1", "100"},
    {"TabSheet2", "Button45", "GPIODigitalGet", "Edit26", "1"},
    {"TabSheet3", "Button50", "GPIOAnalogGet", "Edit58", "2.00000000"},
    {"TabSheet4", "Button52", "PositionerCorrectorTypeGet", "Label89",
     "Correction type : PositionerCorrectorPIDFFVelocity"},
    {"TabSheet6", "PositionerMotionDoneGetButton", "PositionerMotionDoneGet", "Edit1", "0.25"},
    {"TabSheet6", "Button1", "PositionerHardwareStatusGet", "RichEdit2",
     "GROUP1.POSITIONER status: "},
};

// One emulator per case: a call the silent controller never answered leaves its connection
// closed.
class WaitingCommandTest : public MaintenanceEmulatorTest,
                           public testing::WithParamInterface<WaitingReadCase> {
protected:
    void SetUp() override {
        MaintenanceEmulatorTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(rig_->Model().SetDigitalInput("GPIO1.DI", 5), 0);
        ASSERT_EQ(rig_->Model().SetAnalogInput("GPIO2.ADC1", 2), 0);
        ASSERT_EQ(
            PositionerMotionDoneSet(spareSocket_, "GROUP1.POSITIONER", 0.25, 0.5, 0.1, 0.01, 1), 0);
        for (const char* name : {"ComboBox7", "ComboBox6"}) {
            auto* list = Find<QComboBox>(name);
            const QSignalBlocker quiet(list);  // a change of ComboBox6 would read
            list->setEditText(Positioner(1));
        }
        window_->TabSheet6Show();
        Settle();
        SelectTab(GetParam().tab);
    }

    QString FieldText() {
        QObject* field = Find<QObject>(GetParam().field);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
        if (auto* label = qobject_cast<QLabel*>(field)) return label->text();
        if (auto* box = qobject_cast<QPlainTextEdit*>(field)) return box->toPlainText();
        ADD_FAILURE() << "no text field: " << GetParam().field;
        return {};
    }
    bool Shown() { return FieldText().contains(GetParam().shown); }

    // Clicks the read, which must wait disabled; `until` then has to hold within the deadline
    // while the window's thread goes on handling events. The controller answers again after.
    void ClickAndWait(const std::function<bool()>& until, const char* what) {
        auto* button = Find<QPushButton>(GetParam().button);
        platform::StallMeter meter;
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "the button waits with its command";
        EXPECT_TRUE(test::WaitUntil(until, kCommandDeadlineMs)) << what;
        EXPECT_TRUE(test::StayedLive(meter, kSlowCall.count()));
        rig_->SetSilent(false);
        Settle();
        EXPECT_TRUE(button->isEnabled()) << "the button back once its command ended";
    }
};

TEST_P(WaitingCommandTest, ASlowControllerLeavesTheWindowResponsiveAndShowsTheValuesAfter) {
    rig_->SetDelay(GetParam().slowCall, kSlowCall);
    ASSERT_FALSE(Shown());
    ClickAndWait([this] { return Shown(); }, "the values read, once the controller answered");
    EXPECT_EQ(Logged(), QStringList());
}

// The read's first call meets a silent controller: its failure is logged once the reply limit
// has passed, the read still waiting; the silence then ends and the read with it.
TEST_P(WaitingCommandTest, ASilentControllerLeavesTheWindowResponsiveAndTheFailureLogged) {
    const ScopedReplyLimit limit(kSilentReplyLimitMs);
    Click("Button16");
    rig_->SetSilent(true);
    ClickAndWait([this] { return !LogLines().isEmpty(); }, "the failure logged");
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().first(), DescribeError(pool_, kDriverErrorTimeout));
}

INSTANTIATE_TEST_SUITE_P(Reads, WaitingCommandTest, testing::ValuesIn(kWaitingReads),
                         [](const testing::TestParamInfo<WaitingReadCase>& info) {
                             return std::string(info.param.button);
                         });

// Commands started while one waits run after it in turn, and their lines follow its own.
TEST_F(MaintenanceEmulatorTest, CommandsStartedWhileOneWaitsFollowItInOrder) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", "GROUP9.POSITIONER");
    rig_->SetDelay("PositionerSGammaParametersGet", kSlowCall);
    Find<QPushButton>("Button54")->click();
    for (const QString& edit : kFilterEdits) Type(edit, "1");
    Type("Edit_NotchGain2", "x");
    Find<QPushButton>("Button56")->click();
    Find<QPushButton>("Button57")->click();
    EXPECT_FALSE(Find<QPushButton>("Button57")->isEnabled()) << "waits its turn";
    EXPECT_EQ(Logged(), QStringList()) << "the refusal waits for the lines before it";
    Settle();
    EXPECT_EQ(Logged(), QStringList({kUnknownPositioner, "Problem with \"Notch Gain #2 parameter\"",
                                     kUnknownPositioner}));
    EXPECT_TRUE(Find<QPushButton>("Button57")->isEnabled());
}

// The window gone while its command waits: the task ends on its own and nothing is shown.
TEST_F(MaintenanceEmulatorTest, ACommandOfAWindowThatIsGoneDropsItsResult) {
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", Positioner(1));
    rig_->SetDelay("PositionerSGammaParametersGet", kSlowCall);
    Click("Button16");
    Find<QPushButton>("Button54")->click();
    EXPECT_TRUE(test::WaitUntil([&] { return !Sent("PositionerSGammaParametersGet").isEmpty(); }))
        << "the read under way";
    window_.reset();
    EXPECT_TRUE(test::TasksEnded()) << "the read to end";
}

// Qt and the C library both follow the locale of the run; the window shows and reads "." all
// the same.
TEST_F(MaintenanceEmulatorTest, NumbersUseThePointWhateverTheLocale) {
    if (std::getenv("QUORVEL_EXPECT_COMMA_LOCALE") != nullptr) {
        ASSERT_EQ(QLocale().decimalPoint(), ",") << "the run's locale is not in effect";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    test::ScopedLocale comma("de_DE.UTF-8");
    if (!comma.Available()) GTEST_SKIP() << "no de_DE.UTF-8 locale on this system";
    SelectTab("TabSheet1");
    SetAxis("ComboBox7", Positioner(1));
    Type("Edit_velocity", "1.5");
    Type("Edit_acceleration", "2.5E1");
    Type("Edit_jerk_min", "0.005");
    Type("Edit_jerk_max", "0.5");
    Click("Button55");
    EXPECT_EQ(Sent("PositionerSGammaParametersSet"),
              QStringList({"\"GROUP1.POSITIONER\" 1.5 25.0 0.005 0.5"}));
    Type("Edit_velocity", "");
    Click("Button54");
    EXPECT_EQ(Text("Edit_velocity"), "1.5");
    EXPECT_EQ(Logged(), QStringList());
}

}  // namespace
}  // namespace quorvel::maintenance
