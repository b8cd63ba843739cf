// The program's start, polling and closing against an in-process emulator over real sockets,
// and the program itself ended by SIGTERM.
#include <emulator.h>
#include <gtest/gtest.h>
#include <inifile.h>
#include <paths.h>
#include <xps_driver.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "main.h"
#include "scripteddialogs.h"
#include "startup.h"
#include "testhelpers.h"

#if defined(__SANITIZE_THREAD__)
constexpr bool kForkSupported = false;  // the sanitizer cannot run a forked multi-threaded child
#else
constexpr bool kForkSupported = true;
#endif

namespace quorvel::app {
namespace {

constexpr int kConfiguredAxes = 4;  // the emulator's default tree: GROUP1 … GROUP4
constexpr int kStartDeadlineMs = 10000;

class Controller {
public:
    explicit Controller(const QString& folder)
        : journal_(folder + "/journal.txt"), emulator_(OptionsFor(folder, journal_)) {
        std::string error;
        EXPECT_TRUE(emulator_.Start(&error)) << error;
    }

    emulator::Emulator& operator*() { return emulator_; }
    emulator::Emulator* operator->() { return &emulator_; }

    // Requests the emulator has received so far, one line each.
    QStringList Journal() const {
        return QString::fromUtf8(test::ReadFileBytes(journal_)).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Commands only, on a free port of the loopback address.
    static emulator::EmulatorOptions OptionsFor(const QString& folder, const QString& journal) {
        emulator::EmulatorOptions options;
        options.port = 0;
        options.root = (folder + "/xps").toStdString();
        options.journal = journal.toStdString();
        return options;
    }

    QString journal_;
    emulator::Emulator emulator_;
};

QByteArray SettingsFor(int port) {
    return "[TCP-IP]\nADR IP=127.0.0.1\nPORT=" + QByteArray::number(port) + "\nTIME OUT=2000\n";
}

QString Name(const char* prefix, int slot, const char* suffix = "") {
    return QString::fromLatin1(prefix) + QString::number(slot) + QString::fromLatin1(suffix);
}

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() : controller_(dir_.path()) {
        EXPECT_TRUE(test::WriteFileBytes(SettingsPath(), SettingsFor(controller_->Port())));
        QStringList arguments{"quorvel", "--settings", SettingsPath(), "--temp-folder",
                              dir_.filePath("temp")};
        application_ = std::make_unique<Application>(platform::Paths::FromArguments(arguments));
    }

    // Every test ends with the closing sequence, so the next one finds socket ids 0 … 9 free.
    ~ApplicationTest() override {
        if (spareSocket_ >= 0) TCP_CloseSocket(spareSocket_);
        if (application_->HasWindows()) Window().close();
    }

    QString SettingsPath() const { return dir_.filePath("XPS.INI"); }

    // Start as the program does; the test then fills the axis table as the configuration check
    // will, from the emulator's groups.
    void Start() {
        application_->CreateWindows();
        application_->RunStartCheck();
        AppState& state = application_->State();
        ASSERT_TRUE(state.ControllerSocketsOpen);
        ASSERT_FALSE(state.simulationMode);
        for (int slot = 1; slot <= kConfiguredAxes; ++slot) {
            const std::string group = "GROUP" + std::to_string(slot);
            state.GroupName[slot].Assign(group);
            state.PositionerName[slot].Assign(group + ".POSITIONER");
        }
        state.AxisCount = kConfiguredAxes;
        Find<QLineEdit>("NumberofAxes")->setText(QString::number(kConfiguredAxes));
        EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 10; }));
    }

    // A connection of the test's own, beside the program's ten.
    int SpareSocket() {
        if (spareSocket_ < 0) {
            spareSocket_ = TCP_ConnectToServer("127.0.0.1", controller_->Port(), 2000);
        }
        EXPECT_GE(spareSocket_, 0);
        return spareSocket_;
    }

    void HomeGroup(const char* group) {
        ASSERT_EQ(GroupInitialize(SpareSocket(), group), 0);
        ASSERT_EQ(GroupHomeSearch(SpareSocket(), group), 0);
    }

    template <typename Widget>
    Widget* Find(const QString& name) {
        auto* widget = Window().findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    TForm1& Window() { return application_->MainWindow(); }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    Controller controller_;
    std::unique_ptr<Application> application_;
    int spareSocket_ = -1;
};

TEST_F(ApplicationTest, PollingStartsByItselfFollowsAMotionAndClosingEndsTheConnections) {
    Start();
    Window().show();
    auto& polling = application_->Polling();
    EXPECT_FALSE(polling.IsOn());
    ASSERT_TRUE(test::WaitUntil([&] { return polling.IsOn(); }, kStartDeadlineMs));
    EXPECT_EQ(Find<QPushButton>("Button1")->text(), "Stop update");

    // Not initialised yet: red, motion buttons off.
    ASSERT_TRUE(test::WaitUntil([&] { return Find<QLineEdit>("Edit2P1")->text() == "0.0000"; }));
    EXPECT_FALSE(Find<QPushButton>("BitBtn2T2")->isEnabled());

    HomeGroup("GROUP2");
    const double target = 12.5;
    ASSERT_EQ(GroupMoveAbsolute(SpareSocket(), "GROUP2", 1, &target), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Find<QLineEdit>("Edit2P1")->text() == "12.5000"; }));
    EXPECT_TRUE(test::WaitUntil([&] { return Find<QPushButton>("BitBtn2T2")->isEnabled(); }));
    EXPECT_FALSE(Find<QLabel>("Status2OK")->isHidden());
    EXPECT_EQ(Find<QLineEdit>("Edit5P1")->text(), "5.00000");  // not configured
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();

    TCP_CloseSocket(spareSocket_);
    spareSocket_ = -1;
    Find<QLineEdit>("Edit2T1")->setText("0.5");
    Find<QPushButton>("BitBtn9")->click();
    ASSERT_TRUE(Window().IsClosed());
    EXPECT_EQ(polling.RunningWorkers(), 0);
    EXPECT_FALSE(application_->State().ControllerSocketsOpen);
    EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 0; }));
    EXPECT_EQ(platform::IniFile(SettingsPath()).ReadString("DEPL REL", "2", ""), "0.5");
}

TEST_F(ApplicationTest, ClosingBeforeContinuousUpdateStartedStillClosesTheConnections) {
    Start();
    Window().show();
    Window().close();
    ASSERT_TRUE(Window().IsClosed());
    EXPECT_FALSE(application_->Polling().IsOn());
    EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 0; }));
    EXPECT_TRUE(controller_.Journal().filter("GroupPositionCurrentGet").isEmpty());
}

TEST_F(ApplicationTest, SlotLabelShowsTheControllerTextOfItsSlotsStatus) {
    Start();
    const int codes[kSlotCount] = {0, 10, 11, 12, 20, 42, 43, 44};
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        application_->State().PolledGroupStatus[slot].store(codes[slot - 1]);
    }
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        char expected[kXpsTextSize] = {};
        ASSERT_EQ(GroupStatusStringGet(SpareSocket(), codes[slot - 1], expected), 0);
        QTest::mouseClick(Find<QLabel>(Name("Label", slot == 1 ? 8 : slot + 8)), Qt::LeftButton);
        ASSERT_FALSE(dialogs_->Messages().isEmpty());
        EXPECT_EQ(dialogs_->Messages().back().toStdString(), expected);
    }
    EXPECT_EQ(dialogs_->Messages().size(), kSlotCount);
}

TEST_F(ApplicationTest, ClosingTakesTheSlotsThisProgramPutInJogModeOutOfIt) {
    Start();
    HomeGroup("GROUP3");
    ASSERT_EQ(GroupJogModeEnable(SpareSocket(), "GROUP3"), 0);
    application_->State().JogModeEnabled[3].store(true);
    Window().close();
    EXPECT_FALSE(application_->State().JogModeEnabled[3].load());
    const QStringList disables = controller_.Journal().filter("GroupJogModeDisable");
    ASSERT_EQ(disables.size(), 1);
    EXPECT_TRUE(disables.front().contains("GROUP3"));
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
}

// The sockets opened but the controller did not count as answering (the FTP server failed):
// the program runs in simulation mode and its closing sends nothing and closes nothing.
TEST_F(ApplicationTest, SimulationModeClosingSendsNothing) {
    Start();
    AppState& state = application_->State();
    state.simulationMode = true;
    state.ControllerSocketsOpen = false;
    Window().show();
    ASSERT_TRUE(test::WaitUntil([&] { return application_->Polling().IsOn(); }, kStartDeadlineMs));
    const qsizetype requests = controller_.Journal().size();
    Window().close();
    ASSERT_TRUE(Window().IsClosed());
    EXPECT_EQ(controller_.Journal().size(), requests);
    EXPECT_EQ(controller_->ConnectionCount(), 10);
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

class ProgramTest : public ::testing::Test {
protected:
    // Runs the program on the settings until the predicate holds, then sends SIGTERM.
    void RunAndTerminate(const std::function<bool()>& ready) {
        if (!kForkSupported) GTEST_SKIP() << "the thread sanitizer cannot run a forked child";
        QProcess program;
        program.setProgram(QUORVEL_PROGRAM);
        program.setArguments(
            {"--settings", SettingsPath(), "--temp-folder", dir_.filePath("temp")});
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        EXPECT_TRUE(test::WaitUntil(ready, kStartDeadlineMs));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStartDeadlineMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        // The closing sequence ran: the rows were saved.
        EXPECT_EQ(platform::IniFile(SettingsPath()).ReadString("DEPL REL", "4", ""), "0.1004");
    }

    QString SettingsPath() const { return dir_.filePath("XPS.INI"); }

    QTemporaryDir dir_;
};

TEST_F(ProgramTest, SigtermClosesTheWindowTheNormalWay) {
    Controller controller(dir_.path());
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), SettingsFor(controller->Port())));
    RunAndTerminate([&] { return controller->ConnectionCount() == 10; });
    EXPECT_TRUE(test::WaitUntil([&] { return controller->ConnectionCount() == 0; }));
}

// Nothing listens on the port, so the start shows "NO XPS DETECTED" in a box that waits for
// the operator; the signal dismisses it and the program still ends through its closing.
TEST_F(ProgramTest, SigtermEndsTheProgramAlsoWhileAMessageBoxIsOpen) {
    int freePort = 0;
    {
        Controller controller(dir_.path());
        freePort = controller->Port();
    }
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), SettingsFor(freePort)));
    // The settings were stored at the window's creation, just before the start check.
    RunAndTerminate([&] { return platform::IniFile(SettingsPath()).SectionExists("FTP LOGIN"); });
}

}  // namespace
}  // namespace quorvel::app
