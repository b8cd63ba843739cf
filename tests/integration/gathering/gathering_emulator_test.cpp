// A gathering recorded by the emulator during a move, read by the viewer and charted: by the
// viewer alone over the FTP window's connection, and from the program's main window with "G".
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/main.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "driver/xps_driver.h"
#include "ftp/nclientftp.h"
#include "gathering/gatheringviewer.h"
#include "gathering/setupviewer.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::gathering {
namespace {

// Has the emulated controller record a step move and follows the recording into the viewer's
// chart. RecordAStep drives the controller over a socket of its own and leaves the file there; a
// click on the viewer's button fetches it over FTP, and ExpectCharted compares the series with the
// controller's copy. The order counts: record, click, wait for the FTP operation, then wait for
// the viewer's read, because the chart is complete only after both. Two tests build the viewer
// themselves and the third reaches it through the whole application.
constexpr double kConnectTimeoutMs = 2000;
constexpr const char* kGroup = "GROUP1";
constexpr double kPeriod = 0.001;  // s, the divisor 10 below
constexpr double kStep = 2;        // controller units

// Records setpoint, position and following error of GROUP1 every millisecond during a step of
// kStep, and has the controller save the recording as its Gathering.dat.
void RecordAStep(std::uint16_t port) {
    const int socket = TCP_ConnectToServer("127.0.0.1", port, kConnectTimeoutMs);
    ASSERT_GE(socket, 0);
    // The group is initialized and homed before it may move. The recording is then expected to
    // start at 0 and to end at kStep.
    EXPECT_EQ(GroupInitialize(socket, kGroup), 0);
    EXPECT_EQ(GroupHomeSearch(socket, kGroup), 0);
    // The order of the three names is the order of the file's columns and of the viewer's series 1
    // to 3.
    EXPECT_EQ(GatheringConfigurationSet(socket, 3,
                                        "GROUP1.POSITIONER.SetpointPosition "
                                        "GROUP1.POSITIONER.CurrentPosition "
                                        "GROUP1.POSITIONER.FollowingError"),
              0);
    // Set before the move, so the recording begins while the axis is still at rest; ExpectCharted
    // relies on a first setpoint of 0.
    EXPECT_EQ(EventAdd(socket, "GROUP1.POSITIONER", "Immediate", "0", "GatheringRun", "100000",
                       "10", "0"),
              0);
    const double displacement = kStep;
    // The recording is stopped straight after this call and its last setpoint must be 2, so the
    // move has to be over when the call returns.
    EXPECT_EQ(GroupMoveRelative(socket, kGroup, 1, &displacement), 0);
    EXPECT_EQ(GatheringStopAndSave(socket), 0);
    TCP_CloseSocket(socket);
}

// The file is read and charted off the window's thread once it has arrived.
testing::AssertionResult ReadEnded(const TFshowgathering& viewer) {
    return quorvel::test::WaitUntil([&viewer] { return !viewer.Working(); })
           << " (the viewer's read to end)";
}

// The viewer's series 1 … 3 hold the recording, one point per sample line, as recorded.
void ExpectCharted(TFshowgathering& viewer, const QByteArray& recorded) {
    // Without trimmed the final line break would add an empty element, which would count as a
    // sample and leave the last line without values.
    const QList<QByteArray> lines = recorded.trimmed().split('\n');
    // The first two lines are headings. A file of 13 lines has 11 samples, the fewest that the
    // check below accepts.
    const qsizetype samples = lines.size() - 2;
    ASSERT_GT(samples, 10) << "the step took too little time to record";
    const QList<QByteArray> last = lines.last().split('\t');
    const char* titles[] = {"GROUP1_POSITIONER_SetpointPosition",
                            "GROUP1_POSITIONER_CurrentPosition",
                            "GROUP1_POSITIONER_FollowingError"};
    for (int j = 1; j <= 3; ++j) {
        const QCPGraph& series = viewer.Series(j);
        EXPECT_EQ(series.name(), titles[j - 1]);
        EXPECT_TRUE(series.visible());
        ASSERT_EQ(series.dataCount(), samples) << titles[j - 1];
        // Points are numbered from 0 and lie one period apart: with 11 samples the last is at 10 *
        // 0.001 = 0.01 s.
        EXPECT_DOUBLE_EQ(series.data()->at(samples - 1)->key, (samples - 1) * kPeriod);
        // Compared exactly, since the chart's value should come from the same text as the one
        // parsed here. The titles are the recorded names with dots turned into underscores.
        EXPECT_EQ(series.data()->at(samples - 1)->value, last[j - 1].toDouble()) << j;
    }
    EXPECT_NEAR(viewer.Series(1).data()->at(0)->value, 0, 1e-6);
    EXPECT_NEAR(viewer.Series(1).data()->at(samples - 1)->value, kStep, 1e-3);
    // Three types were recorded, so the fourth series has nothing to show.
    EXPECT_FALSE(viewer.Series(4).visible());
}

class GatheringEmulatorTest : public testing::Test {
protected:
    // The controller's own copy, taken through the rig and not through the viewer, which makes it
    // the reference for what arrived.
    QByteArray Recorded() const { return controller_.File("Admin/Public/Gathering.dat"); }

    quorvel::test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    // Declared after dir_, whose path it needs while it is being built, and so destroyed before
    // that folder is removed.
    quorvel::test::EmulatorRig controller_{dir_.path(), {.rebootSeconds = 0.2}};
};

TEST_F(GatheringEmulatorTest, ARecordingOfAStepIsReadAndCharted) {
    RecordAStep(controller_->Port());
    // Written before IniFile opens it; the FTP password used below is read from this file.
    ASSERT_TRUE(quorvel::test::WriteFileBytes(dir_.filePath("XPS.INI"), controller_.Settings()));
    core::AppState state;
    // The slash is needed because file names are appended to TempFolder directly, as in the check
    // of Gathering.dat below.
    state.TempFolder = dir_.path() + "/";
    state.settingsFile = std::make_unique<platform::IniFile>(dir_.filePath("XPS.INI"));
    ftp::FtpService ftp;
    const auto connected = quorvel::test::ConnectFtp(
        ftp, {"127.0.0.1", controller_->FtpPort(), "Administrator",
              state.settingsFile->ReadString("FTP LOGIN", "PASS", ""), false});
    ASSERT_TRUE(connected && connected->done) << (connected ? connected->error.toStdString() : "");
    TFsetupviewer setup(state);
    // Built last on the state, the service and the setup window, so it is destroyed before the
    // three it was given.
    TFshowgathering viewer(state, ftp, setup);

    viewer.findChild<QPushButton*>("Button1")->click();
    ASSERT_TRUE(quorvel::test::FtpSettled(ftp));
    ASSERT_TRUE(ReadEnded(viewer));
    // A failed transfer or read could leave a message box, and its text would then be shown here.
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    EXPECT_EQ(quorvel::test::ReadFileBytes(state.TempFolder + "Gathering.dat"), Recorded());
    ExpectCharted(viewer, Recorded());
}

// The controller's FTP server went away and came back: "Read" logs in again and reads.
TEST_F(GatheringEmulatorTest, AReadAfterTheFtpServerCameBackLogsInAgain) {
    RecordAStep(controller_->Port());
    ASSERT_TRUE(quorvel::test::WriteFileBytes(dir_.filePath("XPS.INI"), controller_.Settings()));
    core::AppState state;
    state.TempFolder = dir_.path() + "/";
    state.settingsFile = std::make_unique<platform::IniFile>(dir_.filePath("XPS.INI"));
    ftp::FtpService ftp;
    const auto connected = quorvel::test::ConnectFtp(
        ftp, {"127.0.0.1", controller_->FtpPort(), "Administrator", controller_.Password(), false});
    ASSERT_TRUE(connected && connected->done) << (connected ? connected->error.toStdString() : "");
    std::string error;
    // The service is not told of this: it logged in earlier, and the server goes off and on again
    // before the viewer exists. The recording stays with the controller.
    ASSERT_TRUE(controller_->SetFtp(false, &error)) << error;
    ASSERT_TRUE(controller_->SetFtp(true, &error)) << error;
    TFsetupviewer setup(state);
    TFshowgathering viewer(state, ftp, setup);

    viewer.findChild<QPushButton*>("Button1")->click();
    ASSERT_TRUE(quorvel::test::FtpSettled(ftp));
    ASSERT_TRUE(ReadEnded(viewer));
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    ExpectCharted(viewer, Recorded());
}

TEST_F(GatheringEmulatorTest, KeyGOfTheMainWindowOpensTheViewerOnTheControllersFile) {
    ASSERT_TRUE(quorvel::test::WriteFileBytes(dir_.filePath("XPS.INI"), controller_.Settings()));
    QStringList arguments{"quorvel", "--settings", dir_.filePath("XPS.INI"), "--temp-folder",
                          dir_.filePath("temp")};
    platform::Paths paths = platform::Paths::FromArguments(arguments);
    ASSERT_TRUE(paths.EnsureTempFolder()) << paths.error().toStdString();
    app::Application application(paths);
    application.CreateWindows();
    application.RunStartCheck();
    // RunStartCheck returns before the check is over; the sockets' state is meaningful only after
    // its end.
    ASSERT_TRUE(quorvel::test::WaitUntil([&] { return application.StartCheckEnded(); }))
        << "the start check's end";
    ASSERT_TRUE(application.State().ControllerSocketsOpen);
    RecordAStep(controller_->Port());

    bool opened = false;
    // Queued before the key is typed, because the viewer opens as a modal window: the typing
    // returns once that window has closed, and this function does its work in the meantime.
    dialogs_->QueueModal([&](QWidget* window) {
        auto* viewer = qobject_cast<TFshowgathering*>(window);
        EXPECT_NE(viewer, nullptr);
        // A plain return of 0, since the ASSERT macros return nothing and cannot be used in a
        // function with a result.
        if (viewer == nullptr) return 0;
        opened = true;
        viewer->findChild<QPushButton*>("Button1")->click();
        EXPECT_TRUE(quorvel::test::FtpSettled(application.Ftp()));
        EXPECT_TRUE(ReadEnded(*viewer));
        ExpectCharted(*viewer, Recorded());
        return 0;
    });
    // The key goes to an edit field, not to the window itself, so the window has to catch it while
    // a child is being typed in.
    QTest::keyClicks(application.MainWindow().findChild<QLineEdit*>("NumberofAxes"), "G");
    EXPECT_TRUE(opened) << "typing G opened no window";
    EXPECT_TRUE(test::CloseWindow(application.MainWindow()));
}

}  // namespace
}  // namespace quorvel::gathering
