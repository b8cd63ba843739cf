// The FTP window's editor pane, as the start-up check uses it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include "ftp/listingdelegate.h"
#include "ftp/nclientftp.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

// Drives the FTP window without a server, through its public methods and through child widgets
// looked up by object name. Each test makes the service first and the window on it second, so the
// window is destroyed before the service. The editor tests load and save files in a temporary
// folder, the layout test shows and resizes the window, and the last one emits the service's
// signals itself in place of a transfer. A renamed control breaks these tests, because findChild
// returns null when no child has the name and type asked for.
TEST(FtpWindow, CarriesTheControlNames) {
    FtpService service;
    TFNClientFTP window(service);
    EXPECT_EQ(window.windowTitle(), "FTP Client");
    for (const char* name : {"Label3", "ListBox1", "RichEdit1"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
}

TEST(FtpWindow, LoadsEmptyAndMissingFilesIntoAnEmptyEditor) {
    QTemporaryDir dir;
    FtpService service;
    TFNClientFTP window(service);
    auto* editor = window.findChild<QPlainTextEdit*>("RichEdit1");
    // Text is put in before each load, so an empty editor afterwards is the load's doing. A
    // missing file must empty it too, although the load returns false.
    editor->setPlainText("old text");
    ASSERT_TRUE(quorvel::test::WriteFileBytes(dir.filePath("empty.ini"), ""));
    ASSERT_TRUE(window.LoadTextIntoEditor(dir.filePath("empty.ini")));
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    // An empty file gives no lines at all, not one empty line.
    EXPECT_TRUE(window.EditorLines().isEmpty());

    editor->setPlainText("old text");
    EXPECT_FALSE(window.LoadTextIntoEditor(dir.filePath("missing.ini")));
    EXPECT_TRUE(window.errorString().startsWith("Cannot open "))
        << window.errorString().toStdString();
    EXPECT_TRUE(editor->toPlainText().isEmpty());
}

// Shown, the window fits its screen; on a 1280 x 720 screen, below a title bar, its bottom row
// is inside it and the listing and the editor each show several lines.
TEST(FtpWindow, FitsAndIsUsableOnA1280By720Screen) {
    constexpr int kTitleBar = 40;  // px, a window manager's
    constexpr int kLinesShown = 5;
    FtpService service;
    TFNClientFTP window(service);
    window.show();
    // frameGeometry counts the window manager's frame, and availableGeometry leaves out the space
    // taken by panels.
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()))
        << "shown at " << window.width() << " x " << window.height();
    const QSize screen(1280, 720 - kTitleBar);
    // boundedTo takes the smaller width and the smaller height, so the result equals the size
    // itself just when both fit. A minimum of 1300 x 600 would become 1280 x 600 and fail.
    EXPECT_TRUE(window.minimumSize().boundedTo(screen) == window.minimumSize() &&
                window.minimumSizeHint().boundedTo(screen) == window.minimumSizeHint())
        << "at least " << window.minimumSizeHint().width() << " x "
        << window.minimumSizeHint().height();
    window.resize(screen);
    // Qt raises a size below the window's minimum to that minimum, so an equal size shows that
    // nothing held the window larger.
    EXPECT_EQ(window.size(), screen) << "resizable";
    // Lets the layout take up the new size before the buttons' places are read.
    QCoreApplication::processEvents();
    for (const char* name : {"BitBtn7", "BitBtn4", "BitBtn3", "SpeedButton1", "BitBtn1"}) {
        const auto* button = window.findChild<QPushButton*>(name);
        // Mapped to the window's coordinates, since a button's own position is relative to its
        // parent.
        const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() && window.rect().contains(place) &&
                    button->height() >= button->minimumSizeHint().height())
            << name << " at " << place.y() << ", height " << place.height();
    }
    EXPECT_GE(window.findChild<QListWidget*>("ListBox1")->viewport()->height(),
              kLinesShown * kListingItemHeight);
    const auto* editor = window.findChild<QPlainTextEdit*>("RichEdit1");
    EXPECT_GE(editor->viewport()->height(), kLinesShown * editor->fontMetrics().height());
}

// A final line break ends the last line; only a second one adds an empty line.
TEST(FtpWindow, SavesWhatTheOperatorTyped) {
    // Each line is saved with CR LF, whether or not the last one was typed with a break: the first
    // two cases give the same file. An empty text gives an empty file, not a lone break.
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"[a]\n\tkey = 1\n", "[a]\r\n\tkey = 1\r\n"},
        {"[a]\n\tkey = 1", "[a]\r\n\tkey = 1\r\n"},
        {"[a]\n\n", "[a]\r\n\r\n"},
        {"", ""},
    };
    QTemporaryDir dir;
    FtpService service;
    TFNClientFTP window(service);
    // The rounds write the same file, so what a longer text left behind would show in the next,
    // shorter one.
    for (const auto& c : cases) {
        window.findChild<QPlainTextEdit*>("RichEdit1")->setPlainText(c.typed);
        ASSERT_TRUE(window.SaveEditorLines(dir.filePath("out.txt")));
        EXPECT_EQ(quorvel::test::ReadFileBytes(dir.filePath("out.txt")), c.saved) << c.typed;
    }
}

// The log's transfer lines as the service's events bring them, on a clock of the test's own.
TEST(FtpWindow, LogsTheSpeedAndTheTimeRemaining) {
    FtpService service;
    TFNClientFTP window(service);
    QDateTime now = QDateTime::fromString("2026-01-01T12:00:00", Qt::ISODate);
    // The clock reads now by reference: each later assignment to now moves the window's time.
    window.SetClock([&now] { return now; });
    FtpService& ftp = service;
    auto* bar = window.findChild<QProgressBar*>("ProgressBar1");
    emit ftp.transferBegin(TransferDirection::Download, 4096);
    EXPECT_EQ(bar->maximum(), 4096);
    // 2048 bytes in 2 s are 1.00 KB/s, and the 2048 bytes left need 2 s more, logged as " 0: 0:
    // 2". After 4 s all 4096 bytes are there: the same speed, with 0 s left.
    now = now.addMSecs(2000);
    emit ftp.transferProgress(TransferDirection::Download, 2048);
    // Read straight after the emit with no events handled between, so the window has to update the
    // bar within the signal.
    EXPECT_EQ(bar->value(), 2048);
    now = now.addMSecs(2000);
    emit ftp.transferProgress(TransferDirection::Download, 4096);
    emit ftp.transferEnd(TransferDirection::Download);
    EXPECT_EQ(bar->value(), 0);
    emit ftp.transferBegin(TransferDirection::Upload, 2048);
    emit ftp.transferProgress(TransferDirection::Upload, 1024);  // no time elapsed: speed 0
    // With a speed of 0 no remaining time can be worked out, so the upload's line ends after "; ".
    EXPECT_EQ(
        window.findChild<QPlainTextEdit*>("RichEdit3")->toPlainText().split('\n'),
        QStringList({"début de transfert de données",
                     "Download speed 1.00 KB/s; Time remaining  0: 0: 2",
                     "Download speed 1.00 KB/s; Time remaining  0: 0: 0", "Transfer complete.",
                     "début de transfert de données", "Uploade speed 0.00 KB/s; "}));
}

}  // namespace
}  // namespace quorvel::ftp::test
