// The FTP window and the "XPS Goodies" tab on screen, with a real listing from the emulator:
// what the owner-drawn listing paints, and a picture of each window when QUORVEL_SCREENSHOTS
// names a folder (for looking at them under xvfb-run).
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "ftp/nclientftp.h"
#include "maintenance/maintenance.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

// Keeps a picture of the window when asked to.
void Picture(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + ".png")))
            << name.toStdString();
    }
}

class FtpGuiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(controller_.Start(dir_.path()));
        ASSERT_TRUE(controller_.Connect());
        ftpWindow_.Attach(state_, pool_);
        const auto connected = quorvel::test::ConnectFtp(ftp_, LogInOf(state_.settings));
        ASSERT_TRUE(connected && connected->done)
            << (connected ? connected->error.toStdString() : "");
    }

    QTemporaryDir dir_;
    quorvel::test::ScopedScriptedDialogs dialogs_;
    quorvel::test::EmulatorRig controller_;
    core::AppState& state_ = controller_.State();
    core::ConnectionPool& pool_ = controller_.Pool();
    core::PositionPolling polling_{state_, pool_};
    FtpService ftp_;
    TFNClientFTP ftpWindow_{ftp_};
};

TEST_F(FtpGuiTest, TheListingPaintsSevenCellsAndTheSelection) {
    ftpWindow_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ftpWindow_));
    QTest::mouseClick(ftpWindow_.findChild<QPushButton*>("BitBtn8"), Qt::LeftButton);
    ASSERT_TRUE(quorvel::test::FtpSettled(ftp_));
    auto* list = ftpWindow_.findChild<QListWidget*>("ListBox1");
    ASSERT_EQ(ftpWindow_.ListingEntries().size(), 2);  // Scripts, Trajectories
    ASSERT_EQ(ftpWindow_.ListingEntries()[1].name, "Trajectories");
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());  // a folder: opens it
    ASSERT_TRUE(quorvel::test::FtpSettled(ftp_));
    EXPECT_TRUE(ftpWindow_.ListingLines().join('\n').contains("TRAJECTORY.XPS"))
        << ftpWindow_.ListingLines().join('|').toStdString();
    list->setCurrentRow(0);
    auto* header = ftpWindow_.findChild<QHeaderView*>("HeaderControl1");
    const QImage before = list->viewport()->grab().toImage();
    header->resizeSection(0, 60);  // the name cell narrower: the size cell moves left
    QApplication::processEvents();
    const QImage after = list->viewport()->grab().toImage();
    EXPECT_NE(before, after) << "resizing a section repaints the list";
    EXPECT_EQ(after.pixelColor(list->visualItemRect(list->item(0)).right() - 1, 5),
              QColor(10, 95, 137));
    header->resizeSection(0, 150);
    Picture(&ftpWindow_, "ftp-client");
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
}

TEST_F(FtpGuiTest, XpsGoodiesShowsVersionsAndScripts) {
    maintenance::TFMaintenance window(state_, pool_, polling_);
    window.SetFtp(&ftp_, &ftpWindow_);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.findChild<QTabWidget*>("PageControl1")->currentWidget()->objectName(),
              "TabSheet6");
    // The scripts are listed once the versions' calls, a task, have ended.
    EXPECT_TRUE(quorvel::test::WaitUntil([&] { return ftpWindow_.ListingLines().size() == 2; }))
        << "init.tcl and sample.tcl listed";
    Picture(&window, "xps-goodies");
    window.hide();
}

}  // namespace
}  // namespace quorvel::ftp::test
