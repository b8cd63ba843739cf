// The window's thread never waits on the controller: with the controller slow to answer one
// operation, or silent, the windows whose commands call it stay live. Each row runs its
// commands through the windows as an operator would and reads the stall meter; the longest
// stall is printed for the record.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/main.h"
#include "app/startup.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "maintenance/maintenance.h"
#include "motion/raster.h"
#include "platform/paths.h"
#include "platform/stallmeter.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::app {
namespace {

constexpr int kWatchMs = 1500;       // ms the windows are watched while the controller waits
constexpr int kSlowCallMs = 3000;    // ms, the slowed operation's delay
constexpr int kReplyLimitMs = 1500;  // ms, so that a silent controller's calls end in the test

struct StallRow {
    const char* name;
    const char* delayedOperation;  // nullptr: the controller is silent instead
    // The windows and their commands, by objectName: "main:BitBtn10", "maintenance:Button54",
    // "raster:BitBtn1".
    std::vector<const char*> clicks;
};

void PrintTo(const StallRow& row, std::ostream* out) {
    *out << row.name;
}

class StallTest : public ::testing::TestWithParam<StallRow> {
protected:
    StallTest() : controller_(dir_.path(), {.rebootSeconds = 0.2}) {
        EXPECT_TRUE(test::WriteFileBytes(dir_.filePath("XPS.INI"), controller_.Settings()));
        QStringList arguments = QStringList{"quorvel"} + test::ProgramOptions(dir_.path());
        platform::Paths paths = platform::Paths::FromArguments(arguments);
        EXPECT_TRUE(paths.EnsureTempFolder()) << paths.error().toStdString();
        application_ = std::make_unique<Application>(paths);
        previousReplyLimit_ = DriverReplyLimit();
        DriverSetReplyLimit(kReplyLimitMs);
    }

    ~StallTest() override {
        controller_->SetSilent(false);
        if (application_->HasWindows()) {
            EXPECT_TRUE(test::CloseWindow(application_->MainWindow()));
        }
        DriverSetReplyLimit(previousReplyLimit_);
    }

    QWidget& WindowNamed(const QString& window) {
        if (window == "maintenance") return application_->MaintenanceWindow();
        if (window == "raster") return application_->RasterWindow();
        return application_->MainWindow();
    }

    // The windows of the clicks shown first, so the meter sees the commands, not a first paint.
    void ShowWindowsOf(const std::vector<const char*>& clicks) {
        for (const char* click : clicks) WindowNamed(QString(click).split(':')[0]).show();
        static_cast<void>(test::WaitUntil([] { return false; }, 200));
    }

    void Click(const QString& target) {
        const QStringList parts = target.split(':');
        QWidget& window = WindowNamed(parts[0]);
        auto* button = test::FindChild<QPushButton>(window, parts[1]);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << parts[1].toStdString() << " enabled";
        button->click();
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    test::EmulatorRig controller_;
    std::unique_ptr<Application> application_;
    int previousReplyLimit_ = 0;
};

TEST_P(StallTest, TheWindowsStayLiveWhileTheControllerWaits) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "painting the maintenance window scales its pictures on Qt's own threads, "
                    "which the thread sanitizer cannot follow";
#endif
    const StallRow& row = GetParam();
    application_->CreateWindows();
    application_->RunStartCheck();
    ASSERT_TRUE(test::WaitUntil([&] { return application_->StartCheckEnded(); }))
        << "the start check's end";
    ASSERT_FALSE(application_->State().simulationMode);
    application_->MainWindow().show();
    ASSERT_TRUE(test::WaitUntil([&] { return controller_->ConnectionCount() == 10; }))
        << "the program's ten connections";
    if (row.delayedOperation != nullptr) {
        controller_->SetDelay(row.delayedOperation, std::chrono::milliseconds(kSlowCallMs));
    } else {
        controller_->SetSilent(true);
    }
    ShowWindowsOf(row.clicks);
    platform::StallMeter meter;
    for (const char* click : row.clicks) Click(click);
    static_cast<void>(test::WaitUntil([] { return false; }, kWatchMs));
    const qint64 longest = meter.LongestMs();
    std::printf("stall table: %-34s longest stall %lld ms\n", row.name,
                static_cast<long long>(longest));
    EXPECT_TRUE(
        test::StayedLive(meter, row.delayedOperation != nullptr ? kSlowCallMs : kReplyLimitMs));
    controller_->SetSilent(false);
    if (row.delayedOperation != nullptr) {
        controller_->SetDelay(row.delayedOperation, std::chrono::milliseconds(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, StallTest,
    ::testing::Values(
        StallRow{"GroupHomeSearch_ReInitAll", "GroupHomeSearch", {"main:BitBtn10"}},
        StallRow{"GroupStatusGet_Polling", "GroupStatusGet", {"main:Button1"}},
        StallRow{"PositionerSGammaParametersGet_MoveAndRead",
                 "PositionerSGammaParametersGet",
                 {"main:BitBtn1T2", "maintenance:Button54"}},
        StallRow{"PositionerCorrectorTypeGet_PidRead",
                 "PositionerCorrectorTypeGet",
                 {"maintenance:Button52"}},
        StallRow{"GPIODigitalGet_DigitalRead", "GPIODigitalGet", {"maintenance:Button45"}},
        StallRow{"GroupMoveRelative_RasterScan", "GroupMoveRelative", {"raster:BitBtn1"}},
        StallRow{"Silent_StopReadAndMove",
                 nullptr,
                 {"main:BitBtnSTOP", "maintenance:Button54", "main:BitBtn1T2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::app
