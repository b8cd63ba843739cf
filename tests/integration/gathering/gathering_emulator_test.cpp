// A gathering recorded by the emulator during a move, read by the viewer and charted.
#include <appstate.h>
#include <emulator.h>
#include <gtest/gtest.h>
#include <inifile.h>
#include <qcustomplot.h>
#include <xps_driver.h>

#include <QPushButton>
#include <QTemporaryDir>

#include "gatheringviewer.h"
#include "nclientftp.h"
#include "scripteddialogs.h"
#include "setupviewer.h"
#include "testhelpers.h"

namespace quorvel::gathering {
namespace {

constexpr double kConnectTimeoutMs = 2000;
constexpr const char* kGroup = "GROUP1";
constexpr const char* kPositioner = "GROUP1.POSITIONER";
constexpr const char* kPassword = "gathering-test";
constexpr double kPeriod = 0.001;  // s, divisor 10
constexpr double kStep = 2;        // controller units

QByteArray Lines(const QByteArray& bytes, int from) {
    return bytes.split('\n').mid(from).join('\n');
}

TEST(GatheringEmulator, ARecordingOfAMoveIsReadAndCharted) {
    QTemporaryDir dir;
    emulator::EmulatorOptions options;
    options.port = 0;
    options.ftpPort = 0;
    options.ftpPassword = kPassword;
    options.root = dir.filePath("xps").toStdString();
    emulator::Emulator controller(options);
    std::string error;
    ASSERT_TRUE(controller.Start(&error)) << error;

    const int socket = TCP_ConnectToServer("127.0.0.1", controller.Port(), kConnectTimeoutMs);
    ASSERT_GE(socket, 0);
    ASSERT_EQ(GroupInitialize(socket, kGroup), 0);
    ASSERT_EQ(GroupHomeSearch(socket, kGroup), 0);
    ASSERT_EQ(GatheringConfigurationSet(socket, 3,
                                        "GROUP1.POSITIONER.SetpointPosition "
                                        "GROUP1.POSITIONER.CurrentPosition "
                                        "GROUP1.POSITIONER.FollowingError"),
              0);
    ASSERT_EQ(EventAdd(socket, kPositioner, "Immediate", "0", "GatheringRun", "100000", "10", "0"),
              0);
    const double displacement = kStep;
    ASSERT_EQ(GroupMoveRelative(socket, kGroup, 1, &displacement), 0);
    ASSERT_EQ(GatheringStopAndSave(socket), 0);
    TCP_CloseSocket(socket);

    test::ScopedScriptedDialogs dialogs;
    core::AppState state;
    state.TempFolder = dir.path() + "/";
    state.settingsFile = std::make_unique<platform::IniFile>(dir.filePath("XPS.INI"));
    ftp::TFNClientFTP ftpWindow;
    ftpWindow.Connection().SetHost("127.0.0.1");
    ftpWindow.Connection().SetPort(controller.FtpPort());
    ftpWindow.Connection().SetUser("Administrator");
    ftpWindow.Connection().SetPassword(kPassword);
    ASSERT_TRUE(ftpWindow.Connection().Connect())
        << ftpWindow.Connection().errorString().toStdString();
    TFsetupviewer setup(state);
    TFshowgathering viewer(state, ftpWindow, setup);
    viewer.findChild<QPushButton*>("Button1")->click();

    EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join('|').toStdString();
    const QByteArray recorded = test::ReadFileBytes(dir.filePath("xps/Admin/Public/Gathering.dat"));
    const qsizetype samples = Lines(recorded, 2).count('\n');
    ASSERT_GT(samples, 10) << "the move took too little time to record";
    EXPECT_EQ(test::ReadFileBytes(state.TempFolder + "Gathering.dat"), recorded);
    const char* titles[] = {"GROUP1_POSITIONER_SetpointPosition",
                            "GROUP1_POSITIONER_CurrentPosition",
                            "GROUP1_POSITIONER_FollowingError"};
    for (int j = 1; j <= 3; ++j) {
        const QCPGraph& series = viewer.Series(j);
        EXPECT_EQ(series.name(), titles[j - 1]);
        EXPECT_TRUE(series.visible());
        ASSERT_EQ(series.dataCount(), samples) << titles[j - 1];
        EXPECT_DOUBLE_EQ(series.data()->at(samples - 1)->key, (samples - 1) * kPeriod);
    }
    // The last sample, as recorded, at the end of the step.
    const QList<QByteArray> last = recorded.trimmed().split('\n').last().split('\t');
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(viewer.Series(j).data()->at(samples - 1)->value, last[j - 1].toDouble()) << j;
    }
    EXPECT_NEAR(viewer.Series(1).data()->at(0)->value, 0, 1e-6);
    EXPECT_NEAR(viewer.Series(1).data()->at(samples - 1)->value, kStep, 1e-3);
    EXPECT_FALSE(viewer.Series(4).visible());
}

}  // namespace
}  // namespace quorvel::gathering
