// The program's start, polling and closing against an in-process emulator over real sockets,
// and the program itself ended by SIGTERM.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>

#include "app/instancelock.h"
#include "app/main.h"
#include "app/startup.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "ftp/ftpservice.h"
#include "ftp/nclientftp.h"
#include "motion/motioncommands.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/secretstore.h"
#include "platform/stallmeter.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

#if defined(__SANITIZE_THREAD__)
constexpr bool kForkSupported = false;  // the sanitizer cannot run a forked multi-threaded child
#else
constexpr bool kForkSupported = true;
#endif

namespace quorvel::app {
namespace {

constexpr int kConfiguredAxes = 4;  // the emulator's default tree: GROUP1 … GROUP4
constexpr int kStartDeadlineMs = 10000;

using Controller = test::EmulatorRig;
// Its reboots refuse connections a moment, as a controller's do.
const test::RigOptions kRebooting{.rebootSeconds = 0.2};
using namespace std::chrono_literals;

// The program's own dialogs for the scope: boxes and modal windows are real, with their own
// event loops, and a test that keeps one open must close it itself.
class ScopedRealDialogs {
public:
    ScopedRealDialogs()
        : replaced_(platform::InstallDialogs(std::make_unique<platform::QtDialogs>())) {}
    ~ScopedRealDialogs() { platform::InstallDialogs(std::move(replaced_)); }
    ScopedRealDialogs(const ScopedRealDialogs&) = delete;
    ScopedRealDialogs& operator=(const ScopedRealDialogs&) = delete;

private:
    std::unique_ptr<platform::Dialogs> replaced_;
};

// Runs `inside` once a box opened by `open` is up, then closes the box.
void WithBoxOpen(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(test::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }))
            << "the box open";
        if (QWidget* box = QApplication::activeModalWidget()) inside(box);
        ran = true;
        platform::CurrentDialogs().DismissAll();
    });
    open();
    EXPECT_TRUE(ran) << "the box was up while the test ran";
}

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() : controller_(dir_.path(), kRebooting) {
        EXPECT_TRUE(test::WriteFileBytes(SettingsPath(), controller_.Settings()));
        QStringList arguments = QStringList{"quorvel"} + test::ProgramOptions(dir_.path());
        platform::Paths paths = platform::Paths::FromArguments(arguments);
        EXPECT_TRUE(paths.EnsureTempFolder()) << paths.error().toStdString();
        application_ = std::make_unique<Application>(paths);
    }

    // Every test ends with the closing sequence, so the next one finds socket ids 0 … 9 free.
    ~ApplicationTest() override {
        if (spareSocket_ >= 0) TCP_CloseSocket(spareSocket_);
        if (application_->HasWindows()) {
            EXPECT_TRUE(test::CloseWindow(Window()));
        }
    }

    QString SettingsPath() const { return dir_.filePath("XPS.INI"); }

    // Start as the program does: the configuration check fills the axis table from the
    // emulator's groups.
    void Start() {
        application_->CreateWindows();
        application_->RunStartCheck();
        ASSERT_TRUE(test::WaitUntil([&] { return application_->StartCheckEnded(); }))
            << "the start check's end";
        core::AppState& state = application_->State();
        ASSERT_TRUE(state.ControllerSocketsOpen);
        ASSERT_FALSE(state.simulationMode);
        ASSERT_EQ(state.AxisCount, kConfiguredAxes);
        EXPECT_STREQ(state.PositionerName[kConfiguredAxes].c_str(), "GROUP4.POSITIONER");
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
        return test::FindChild<Widget>(Window(), name);
    }

    TForm1& Window() { return application_->MainWindow(); }

    // The maintenance window, kept from being painted when shown: painting it scales pixmaps on
    // Qt's own thread pool, whose hand-over the thread sanitizer cannot see.
    QWidget* MaintenanceWindow() {
        auto* maintenance = Find<QWidget>("FMaintenance");
        if (maintenance != nullptr) maintenance->setUpdatesEnabled(false);
        return maintenance;
    }

    // Types a key into the axis count box, then lets the reads that the window it opens starts
    // end: their ends are posted to this thread, as the key's events are, and the thread
    // sanitizer cannot see the lock of Qt's event queue that orders the two.
    void TypeIntoAxisCountBox(char key) {
        QTest::keyClick(Find<QLineEdit>("NumberofAxes"), key);
        EXPECT_TRUE(test::WaitUntil([] { return core::CurrentTasks().Running() == 0; }))
            << "the reads of the window opened by " << key;
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    Controller controller_;
    std::unique_ptr<Application> application_;
    int spareSocket_ = -1;
};

TEST_F(ApplicationTest, ClosingDuringAMoveWaitsWithTheWindowLiveAndStopAllStillWorks) {
    Start();
    Window().show();
    HomeGroup("GROUP1");
    // 8 units at 1 unit/s: far longer than the test lets it run.
    Window().Motion().StartRelativeMove(1, 8, 1);
    ASSERT_TRUE(test::WaitUntil([&] { return Window().Motion().Workers().Running() == 1; }));

    QString shownWhileWaiting;
    bool stopClicked = false;
    QTimer::singleShot(300, [&] {
        auto* label = Find<QLabel>("LabelClosing");
        if (!label->isHidden()) shownWhileWaiting = label->text();
        Find<QPushButton>("BitBtnSTOP")->click();
        stopClicked = true;
    });
    ASSERT_TRUE(test::CloseWindow(Window()));
    EXPECT_TRUE(stopClicked);
    EXPECT_EQ(shownWhileWaiting, "Closing after the moves end");
    EXPECT_TRUE(Find<QLabel>("LabelClosing")->isHidden());
    EXPECT_TRUE(controller_.Journal().filter("KillAll").size() == 1)
        << controller_.Journal().join('|').toStdString();
    std::vector<double> position;
    ASSERT_EQ(controller_->Model().CurrentPositions("GROUP1", 1, &position), 0);
    EXPECT_LT(position.at(0), 8);  // stopped on the way
    // The move's failure ("killed") came as a line of the strip, not a box, and nothing is
    // left lent.
    EXPECT_EQ(dialogs_->Notices().filter("Move relative : ").size(), 1)
        << dialogs_->Notices().join('|').toStdString();
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    TCP_CloseSocket(spareSocket_);
    spareSocket_ = -1;
    EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 0; }));
}

TEST_F(ApplicationTest, ClosingDuringAnUploadWaitsForTheWholeFileThenCloses) {
    Start();
    Window().show();
    ftp::FtpService& ftp = application_->Ftp();
    ASSERT_TRUE(ftp.IsConnected());
    QByteArray bytes(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const QString local = dir_.filePath("big.bin");
    ASSERT_TRUE(test::WriteFileBytes(local, bytes));

    QString shownWhileWaiting;
    const auto connection = QObject::connect(&ftp, &ftp::FtpService::transferProgress, [&] {
        if (!shownWhileWaiting.isEmpty()) return;
        Window().close();
        auto* label = Find<QLabel>("LabelClosing");
        shownWhileWaiting = label->isHidden() ? "(hidden)" : label->text();
    });
    std::optional<ftp::FtpOutcome> uploaded;
    bool closedAtTheEnd = true;
    ftp.Run<ftp::FtpOutcome>(
        nullptr,
        [local](ftp::FtpSession& session) {
            ftp::FtpConnection& connection = session.Connection();
            return session.Outcome(connection.ChangeFolder("/Admin/Public") &&
                                   connection.Upload(local, "big.bin"));
        },
        [&](const ftp::FtpOutcome& outcome) {
            uploaded = outcome;
            closedAtTheEnd = Window().IsClosed();
        });
    ASSERT_TRUE(test::WaitUntil([&] { return uploaded.has_value(); }, 30000)) << "the upload's end";
    ASSERT_TRUE(uploaded->done) << uploaded->error.toStdString();
    QObject::disconnect(connection);

    EXPECT_EQ(shownWhileWaiting, "Closing after the transfer ends");
    EXPECT_FALSE(closedAtTheEnd);  // not inside the transfer
    EXPECT_TRUE(test::WaitUntil([&] { return Window().IsClosed(); }))
        << "the main window closing once the transfer had ended";
    EXPECT_EQ(controller_.File("Admin/Public/big.bin"), bytes);
}

// A cable glitch costs the calls made during it, never the rest of the run.
TEST_F(ApplicationTest, AfterALinkGlitchPollingResumesByItselfAndStopAllReachesTheController) {
    // Silent calls give up soon; the limit of the run comes back however the test ends.
    const int runLimitMs = DriverReplyLimit();
    const std::shared_ptr<void> restore(nullptr, [&](void*) { DriverSetReplyLimit(runLimitMs); });
    DriverSetReplyLimit(300);
    Start();
    Window().show();
    Window().Button1Click();
    ASSERT_TRUE(application_->Polling().IsOn());
    ASSERT_TRUE(test::WaitUntil([&] { return Find<QLineEdit>("Edit1P1")->text() == "0.0000"; }))
        << "the first polled position";

    controller_->SetSilent(true);
    controller_->DropConnections();
    EXPECT_TRUE(dialogs_->WaitForNotices(1)) << "a failed poll on the strip";
    controller_->SetSilent(false);
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << "no box from polling, none left to dismiss";

    // The positions follow the controller again without anyone asking.
    HomeGroup("GROUP1");
    const double target = 3.25;
    ASSERT_EQ(GroupMoveAbsolute(SpareSocket(), "GROUP1", 1, &target), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return Find<QLineEdit>("Edit1P1")->text() == "3.2500"; }))
        << "polling resumed after the glitch";
    Find<QPushButton>("BitBtnSTOP")->click();
    EXPECT_TRUE(test::WaitUntil([&] { return !controller_.Journal().filter("KillAll").isEmpty(); }))
        << "KillAll reaching the controller that came back";
}

// Through the program's own start: the keys open windows wired to the settings, the pool and
// the FTP connection; the FTP window modally, the maintenance window beside the main window.
TEST_F(ApplicationTest, TheKeysOpenTheFtpAndMaintenanceWindowsWiredToTheController) {
    Start();
    Window().show();
    QString user;
    dialogs_->QueueModal([&](QWidget* ftpWindow) {
        user = ftpWindow->findChild<QLineEdit*>("UserTxt")->text();
        return 0;
    });
    auto* maintenance = MaintenanceWindow();
    ASSERT_NE(maintenance, nullptr);
    for (char key : {'C', 'M'}) TypeIntoAxisCountBox(key);

    QStringList opened;
    for (const auto& interaction : dialogs_->Interactions()) {
        if (interaction.kind == test::ScriptedDialogs::Kind::kShowModal) {
            opened.append(interaction.text);
        }
    }
    EXPECT_EQ(opened, QStringList{"TFNClientFTP"});
    EXPECT_EQ(user, "Administrator");
    EXPECT_TRUE(maintenance->isVisible());
    EXPECT_TRUE(maintenance->isWindow());
    // Its first tab, "XPS Goodies", reads the controller when shown.
    auto* scripts = maintenance->findChild<QComboBox*>("ComboBox9");
    EXPECT_TRUE(test::WaitUntil([&] { return scripts->findText("init.tcl") >= 0; }))
        << "the controller's TCL scripts listed through the FTP connection";
    maintenance->hide();
}

// F12 stops as "STOP ALL" does, from every window: the main window, one beside it and a box.
TEST_F(ApplicationTest, TheStopKeyStopsFromEveryWindowBoxesIncluded) {
    Start();
    Window().show();
    const ScopedRealDialogs real;
    int expected = 0;
    const auto pressStopKey = [&](QWidget* window, const char* where) {
        ++expected;
        QTest::keyClick(window->windowHandle(), Qt::Key_F12);
        EXPECT_TRUE(test::WaitUntil([&] {
            return controller_.Journal().filter("KillAll").size() == expected;
        })) << "KillAll from "
            << where << "; sent: " << controller_.Journal().filter("KillAll").size();
    };
    pressStopKey(&Window(), "the main window");

    WithBoxOpen([] { platform::CurrentDialogs().Message("A box of the program"); },
                [&](QWidget* box) { pressStopKey(box, "a box"); });

    auto* maintenance = MaintenanceWindow();
    ASSERT_NE(maintenance, nullptr);
    TypeIntoAxisCountBox('M');
    ASSERT_TRUE(test::WaitUntil([&] { return maintenance->windowHandle() != nullptr; }));
    pressStopKey(maintenance, "the maintenance window");
    maintenance->hide();
    EXPECT_TRUE(Find<QLineEdit>("NumberofAxes")->text() == "4") << "the key typed nothing";
}

// The two windows that move axes stand beside the main window: its "STOP ALL" stays clickable.
TEST_F(ApplicationTest, StopAllStaysClickableWithTheMaintenanceAndRasterWindowsOpen) {
    Start();
    Window().show();
    const ScopedRealDialogs real;
    auto* maintenance = MaintenanceWindow();
    auto* raster = test::FindChild<QWidget>(Window(), "Fraster");
    ASSERT_NE(maintenance, nullptr);
    ASSERT_NE(raster, nullptr);
    // Shown modally they would hold the test; this ends such a wait.
    QTimer::singleShot(3000, maintenance, &QWidget::hide);
    QTimer::singleShot(3000, raster, &QWidget::hide);
    for (char key : {'M', 'R', 'M'}) TypeIntoAxisCountBox(key);

    EXPECT_TRUE(maintenance->isVisible());
    EXPECT_TRUE(raster->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Window().findChildren<QDialog*>("FMaintenance").size(), 1) << "one of each";
    EXPECT_TRUE(maintenance->isWindow());
    QTest::mouseClick(Find<QPushButton>("BitBtnSTOP"), Qt::LeftButton);
    EXPECT_TRUE(test::WaitUntil([&] {
        return controller_.Journal().filter("KillAll").size() == 1;
    })) << "KillAll from the main window's button";
    maintenance->hide();
    raster->hide();
}

// The group under way is named in the top bar, beside the axis count box, clear of the rest.
TEST_F(ApplicationTest, AReinitialisationNamesItsGroupInTheTopBar) {
    Start();
    Window().show();
    controller_->SetDelay("GroupHomeSearch", 1000ms);
    Find<QPushButton>("BitBtn2")->click();
    auto* caption = Find<QLabel>("LabelReinit");
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(test::WaitUntil([&] { return caption->isVisible(); })) << "the caption shown";
    EXPECT_EQ(caption->text(), QString::fromUtf8("Re-init GROUP2\u2026"));
    auto* bar = Find<QWidget>("Panel2");
    EXPECT_EQ(caption->parentWidget(), bar);
    EXPECT_TRUE(bar->rect().contains(caption->geometry())) << "whole in the top bar";
    for (const char* other : {"BitBtn9", "NumberofAxes", "Labelsimulation"}) {
        EXPECT_FALSE(caption->geometry().intersects(Find<QWidget>(other)->geometry())) << other;
    }
    EXPECT_TRUE(test::WaitUntil([&] { return caption->isHidden(); }, 10000))
        << "the caption hidden once the home search has ended";
}

// A silent controller makes polling fail; what it says reaches the strip at once, even under a
// box the operator has not closed, and no box of its own is added.
TEST_F(ApplicationTest, PollingFailuresReachTheStripWhileABoxIsOpen) {
    const int runLimitMs = DriverReplyLimit();
    const std::shared_ptr<void> restore(nullptr, [&](void*) { DriverSetReplyLimit(runLimitMs); });
    DriverSetReplyLimit(300);
    Start();
    Window().show();
    auto* strip = Find<QListWidget>("MessageStrip");
    ASSERT_NE(strip, nullptr);
    Find<QPushButton>("ClearMessages")->click();
    Window().Button1Click();
    const ScopedRealDialogs real;
    WithBoxOpen([] { platform::CurrentDialogs().Message("A box of the program"); },
                [&](QWidget* box) {
                    controller_->SetSilent(true);
                    // Whichever of the pass's calls failed first.
                    EXPECT_TRUE(test::WaitUntil([&] {
                        return strip->count() > 0 && strip->item(0)->text().contains("  Get ");
                    })) << "the failed poll on the strip";
                    EXPECT_EQ(QApplication::activeModalWidget(), box) << "no box over the box";
                    controller_->SetSilent(false);
                });
    EXPECT_EQ(strip->count(), 1) << "one outage, one line";
    Window().Button1Click();
}

// The status text of a slot comes from a slow controller: the window waits for it without
// stalling, its label disabled, "STOP ALL" live, and closing meanwhile waits for the answer.
TEST_F(ApplicationTest, ASlowStatusTextKeepsTheWindowLiveAndClosingWaitsForIt) {
    Start();
    Window().show();
    char expected[kXpsTextSize] = {};
    ASSERT_EQ(GroupStatusStringGet(SpareSocket(), 0, expected), 0);
    controller_->SetDelay("GroupStatusStringGet", 1500ms);
    platform::StallMeter stalls;
    auto* label = Find<QLabel>("Label8");
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(label->isEnabled()) << "the label waiting for its answer";
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
    Find<QPushButton>("BitBtnSTOP")->click();
    EXPECT_TRUE(test::WaitUntil([&] {
        return controller_.Journal().filter("KillAll").size() == 1;
    })) << "KillAll while the status text is on its way";

    QStringList shownWhileClosing;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* closing = Find<QLabel>("LabelClosing");
        if (!closing->isHidden() && !shownWhileClosing.contains(closing->text())) {
            shownWhileClosing.append(closing->text());
        }
    });
    watch.start(10);
    ASSERT_TRUE(test::CloseWindow(Window()));
    EXPECT_EQ(shownWhileClosing, QStringList{"Closing after the controller answers"});
    EXPECT_EQ(dialogs_->Messages(), QStringList{QString::fromLatin1(expected)});
    EXPECT_TRUE(test::StayedLive(stalls, 1500));
}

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
    ASSERT_TRUE(test::ClosingEnded(Window()));
    EXPECT_EQ(polling.RunningWorkers(), 0);
    EXPECT_FALSE(application_->State().ControllerSocketsOpen);
    EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 0; }));
    EXPECT_EQ(platform::IniFile(SettingsPath()).ReadString("DEPL REL", "2", ""), "0.5");
}

TEST_F(ApplicationTest, ClosingBeforeContinuousUpdateStartedStillClosesTheConnections) {
    Start();
    Window().show();
    ASSERT_TRUE(test::CloseWindow(Window()));
    EXPECT_FALSE(application_->Polling().IsOn());
    EXPECT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 0; }));
    EXPECT_TRUE(controller_.Journal().filter("GroupPositionCurrentGet").isEmpty());
}

TEST_F(ApplicationTest, SlotLabelShowsTheControllerTextOfItsSlotsStatus) {
    Start();
    const int codes[core::kSlotCount] = {0, 10, 11, 12, 20, 42, 43, 44};
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        application_->State().PolledGroupStatus[slot].store(codes[slot - 1]);
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        char expected[kXpsTextSize] = {};
        ASSERT_EQ(GroupStatusStringGet(SpareSocket(), codes[slot - 1], expected), 0);
        QTest::mouseClick(Find<QLabel>(core::SlotControlName("Label", slot == 1 ? 8 : slot + 8)),
                          Qt::LeftButton);
        ASSERT_TRUE(dialogs_->WaitForMessages(slot));
        EXPECT_EQ(dialogs_->Messages().back().toStdString(), expected);
    }
    EXPECT_EQ(dialogs_->Messages().size(), core::kSlotCount);
}

// Closing runs in the event loop, step after step: the request returns at once, a second one is
// ignored, and the window stays live while the slow controller leaves jog mode.
TEST_F(ApplicationTest, ClosingTakesTheSlotsThisProgramPutInJogModeOutOfItWithoutStalling) {
    Start();
    Window().show();
    HomeGroup("GROUP3");
    ASSERT_EQ(GroupJogModeEnable(SpareSocket(), "GROUP3"), 0);
    application_->State().JogModeEnabled[3].store(true);
    controller_->SetDelay("GroupJogModeDisable", 1500ms);
    platform::StallMeter stalls;
    Window().close();
    EXPECT_TRUE(Window().IsClosing());
    EXPECT_FALSE(Window().IsClosed()) << "the closing sequence ran inside the request";
    Window().close();
    ASSERT_TRUE(test::WaitUntil([&] {
        return !controller_.Journal().filter("GroupJogModeDisable").isEmpty();
    })) << "the closing sequence leaving jog mode";
    EXPECT_FALSE(Window().IsClosed());
    ASSERT_TRUE(test::ClosingEnded(Window()));
    EXPECT_TRUE(test::StayedLive(stalls, 1500));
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
    core::AppState& state = application_->State();
    state.simulationMode = true;
    state.ControllerSocketsOpen = false;
    Window().show();
    ASSERT_TRUE(test::WaitUntil([&] { return application_->Polling().IsOn(); }, kStartDeadlineMs));
    const qsizetype requests = controller_.Journal().size();
    ASSERT_TRUE(test::CloseWindow(Window()));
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
        program.setArguments(test::ProgramOptions(dir_.path()));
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
    Controller controller(dir_.path(), kRebooting);
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), controller.Settings()));
    RunAndTerminate([&] { return controller->ConnectionCount() == 10; });
    EXPECT_TRUE(test::WaitUntil([&] { return controller->ConnectionCount() == 0; }));
}

// Nothing listens on the port, so the start shows "NO XPS DETECTED" in a box that waits for
// the operator; the signal dismisses it and the program still ends through its closing.
TEST_F(ProgramTest, SigtermEndsTheProgramAlsoWhileAMessageBoxIsOpen) {
    QByteArray settings;
    {
        Controller controller(dir_.path(), kRebooting);
        settings = controller.Settings();
    }
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), settings));
    // The password was stored protected at the window's creation, just before the start check.
    RunAndTerminate([&] {
        return platform::SecretStore::IsProtected(
            platform::IniFile(SettingsPath()).ReadString("FTP LOGIN", "PASS", ""));
    });
}

// A second copy on the same settings says so, on standard error and in a box that SIGTERM closes,
// and ends with 1 before it opens a connection or writes the file.
TEST_F(ProgramTest, ASecondCopyOnTheSameSettingsSaysSoAndEndsWithoutTouchingThem) {
    if (!kForkSupported) GTEST_SKIP() << "the thread sanitizer cannot run a forked child";
    Controller controller(dir_.path(), kRebooting);
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), controller.Settings()));
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QUORVEL_PROGRAM, test::ProgramOptions(dir_.path()));
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(
        test::WaitUntil([&] { return controller->ConnectionCount() == 10; }, kStartDeadlineMs));
    const QByteArray settings = test::ReadFileBytes(SettingsPath());
    // The emulator numbers its connections in the order it accepts them: the first copy has
    // 0 … 9 and goes on polling, so any request on a later one would be the second copy's.
    const auto secondCopysRequests = [&] {
        QStringList lines;
        for (const QString& line : controller.Journal()) {
            if (line.section(' ', 0, 0).toInt() >= core::ConnectionPool::kSize) lines.append(line);
        }
        return lines;
    };

    QProcess second;
    second.start(QUORVEL_PROGRAM, test::ProgramOptions(dir_.path()));
    ASSERT_TRUE(second.waitForStarted());
    // Qt may say something of its own on standard error first.
    const QByteArray line =
        "quorvel: QUORVEL already runs with the settings file " + SettingsPath().toUtf8() + "\n";
    QByteArray said;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            said += second.readAllStandardError();
            return said.contains(line);
        },
        kStartDeadlineMs))
        << "the second copy's line; it said: " << said.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << "its box waits for the operator";
    EXPECT_EQ(controller->ConnectionCount(), 10);
    EXPECT_EQ(secondCopysRequests(), QStringList());
    EXPECT_EQ(test::ReadFileBytes(SettingsPath()), settings);

    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(kStartDeadlineMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(test::ReadFileBytes(SettingsPath()), settings);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kStartDeadlineMs));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ProgramTest, ALockLeftByAKilledCopyDoesNotBlockTheNextStart) {
    if (!kForkSupported) GTEST_SKIP() << "the thread sanitizer cannot run a forked child";
    Controller controller(dir_.path(), kRebooting);
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), controller.Settings()));
    QProcess killed;
    killed.start(QUORVEL_PROGRAM, test::ProgramOptions(dir_.path()));
    ASSERT_TRUE(killed.waitForStarted());
    ASSERT_TRUE(
        test::WaitUntil([&] { return controller->ConnectionCount() == 10; }, kStartDeadlineMs));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(kStartDeadlineMs));
    ASSERT_TRUE(QFile::exists(LockFileFor(SettingsPath()))) << "the lock left behind";
    EXPECT_TRUE(test::WaitUntil([&] { return controller->ConnectionCount() == 0; }));

    RunAndTerminate([&] { return controller->ConnectionCount() == 10; });
}

TEST(SettingsLock, OneClaimHoldsItAtATime) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("not yet/XPS.INI");  // its folder is made
    QLockFile first(LockFileFor(settings));
    QLockFile second(LockFileFor(settings));
    EXPECT_TRUE(ClaimSettingsFile(first));
    EXPECT_FALSE(ClaimSettingsFile(second));
    first.unlock();
    EXPECT_TRUE(ClaimSettingsFile(second));
}

// The Help command looks for the page beside the program.
TEST(HelpPage, IsCopiedBesideTheProgram) {
    const QFileInfo program(QUORVEL_PROGRAM);
    const QByteArray page = test::ReadFileBytes(program.dir().filePath("QUORVEL.HTM"));
    for (const char* section : {"id=\"check\"", "id=\"main\"", "id=\"menu\"", "id=\"keys\""}) {
        EXPECT_TRUE(page.contains(section)) << section;
    }
}

}  // namespace
}  // namespace quorvel::app
