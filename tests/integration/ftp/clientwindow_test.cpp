// The FTP client window through its real widgets against the in-process emulator: its FTP
// server for the files, its command port for the TCL command.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "ftp/nclientftp.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WaitUntil;
using quorvel::test::WriteFileBytes;

// Each test starts with a temp folder, a running emulator that keeps its files there, a service
// already connected and a window attached to both. Tests press buttons or call the window's
// handlers, wait with Settle until the service is idle, then compare the widgets, the scripted
// dialogs' record and the files on disk.
class ClientWindowTest : public testing::Test {
protected:
    // The settings file and the secret store are set before Attach hands the state to the window,
    // and the service connects last, with the log-in taken from the same settings. An ASSERT that
    // fails here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(controller_.Start(dir_.path()));
        ASSERT_TRUE(controller_.Connect());
        core::AppState& state = controller_.State();
        state.settingsFile = std::make_unique<platform::IniFile>(dir_.filePath("XPS.INI"));
        state.secrets = std::make_unique<platform::SecretStore>(dir_.filePath("key"));
        window_ = std::make_unique<TFNClientFTP>(service_);
        window_->Attach(state, pool_);
        // As the start-up check leaves it.
        const auto connected = quorvel::test::ConnectFtp(service_, LogInOf(state.settings));
        ASSERT_TRUE(connected && connected->done);
    }
    // Every handler's FTP operations have ended.
    void Settle() { ASSERT_TRUE(quorvel::test::FtpSettled(service_)); }
    // Presses the button found by object name and waits for the FTP work it started. An ASSERT
    // that fails in Settle leaves only Settle, so the caller goes on with its own checks.
    void Click(const char* button) {
        Find<QPushButton>(button)->click();
        Settle();
    }

    template <typename Widget>
    Widget* Find(const char* name) {
        return quorvel::test::FindChild<Widget>(*window_, name);
    }
    QString Caption() { return Find<QPushButton>("BitBtn1")->text(); }
    // One entry per line. An empty log gives a list of one empty string, not an empty list.
    QStringList LogLines() { return Find<QPlainTextEdit>("RichEdit3")->toPlainText().split('\n'); }
    QString EditorText() { return Find<QPlainTextEdit>("RichEdit1")->toPlainText(); }
    // The caption reads "Disconnect" at first: one click disconnects, the next one connects.
    void LogIn() {
        // This relies on the open connection SetUp leaves. Called while disconnected, the first
        // click would connect, the second would disconnect, and the check below would fail.
        ConnectClick();
        ConnectClick();
        ASSERT_TRUE(service_.IsConnected()) << dialogs_->Messages().join('|').toStdString();
    }
    // Calls the handler directly instead of pressing the button, then waits, so the caption and
    // IsConnected are final when it returns.
    void ConnectClick() {
        window_->BitBtn1Click();
        Settle();
    }
    // Gives the index of the first listing entry with this name, which is the row number
    // ListBox1Click takes. A missing name marks the test failed but does not stop it; the caller
    // gets -1.
    int Row(const QString& name) {
        for (int i = 0; i < window_->ListingEntries().size(); ++i) {
            if (window_->ListingEntries()[i].name == name) return i;
        }
        ADD_FAILURE() << "no listing row " << name.toStdString();
        return -1;
    }
    // The emulator's /Admin folder as a local path: Remote("Public/two.txt") is the file the FTP
    // client sees as /Admin/Public/two.txt.
    QString Remote(const QString& path) { return dir_.filePath("xps/Admin/" + path); }

    QTemporaryDir dir_;
    quorvel::test::ScopedScriptedDialogs dialogs_;
    quorvel::test::EmulatorRig controller_;
    // These two references point into controller_, so they must be declared after it.
    core::ConnectionPool& pool_ = controller_.Pool();
    core::AppState& state_ = controller_.State();
    FtpService service_;
    std::unique_ptr<TFNClientFTP> window_;  // closed before the service and the controller
};

// Walks the button through a close, an open and another close. After a close it reads "Connected"
// and after an open "Disconnected"; "Disconnect" appears only before the first click.
TEST_F(ClientWindowTest, TheCaptionNamesWhatTheNextClickDoes) {
    EXPECT_EQ(Caption(), "Disconnect");
    EXPECT_EQ(Find<QLineEdit>("UserTxt")->text(), "Administrator");
    ConnectClick();
    EXPECT_EQ(Caption(), "Connected");
    ConnectClick();
    EXPECT_EQ(Caption(), "Disconnected");
    EXPECT_TRUE(service_.IsConnected());
    ConnectClick();
    EXPECT_EQ(Caption(), "Connected");
    EXPECT_FALSE(service_.IsConnected());
    EXPECT_TRUE(LogLines().contains("Déconnecté")) << LogLines().join('|').toStdString();
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// The first click closes the start-up's connection, which did not use the typed password; only the
// second logs in with "wrong" and gets the 530 reply. The caption must still be the one the first
// click left.
TEST_F(ClientWindowTest, AFailedLogInKeepsTheCaptionAndSaysWhy) {
    Find<QLineEdit>("PassTxt")->setText("wrong");
    ConnectClick();
    ConnectClick();
    EXPECT_EQ(Caption(), "Connected");
    ASSERT_EQ(dialogs_->Messages().size(), 1);
    EXPECT_TRUE(dialogs_->Messages()[0].startsWith("FTP log-in refused: 530"))
        << dialogs_->Messages()[0].toStdString();
}

TEST_F(ClientWindowTest, FolderButtonsAndASubFolderClickListAndEmptyTheEditor) {
    LogIn();
    // Text is put in before each step, so that an empty editor afterwards shows the step cleared
    // it.
    Find<QPlainTextEdit>("RichEdit1")->setPlainText("old");
    Click("BitBtn8");  // "Mesures && Log"
    EXPECT_EQ(Find<QLabel>("Label3")->text(), "/Admin/Public");
    EXPECT_TRUE(EditorText().isEmpty());
    Find<QPlainTextEdit>("RichEdit1")->setPlainText("old");
    // Row searches the listing the button has just loaded, so this must come after Click has
    // settled.
    window_->ListBox1Click(Row("Scripts"));
    Settle();
    EXPECT_EQ(Find<QLabel>("Label3")->text(), "/Admin/Public/Scripts");
    EXPECT_TRUE(EditorText().isEmpty());
    EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), window_->ListingLines().size());
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

TEST_F(ClientWindowTest, AFileClickDownloadsItShowsItAndRunsTheBar) {
    QByteArray text;
    while (text.size() < 2048) text += "line " + QByteArray::number(text.size()) + "\n";
    // Cutting to 2047 bytes and adding one line end makes the file exactly 2048 bytes, the maximum
    // the bar must show below.
    text.truncate(2047);
    text += "\n";
    ASSERT_TRUE(WriteFileBytes(Remote("Public/two.txt"), text));
    LogIn();
    Click("BitBtn8");
    auto* bar = Find<QProgressBar>("ProgressBar1");
    QList<int> values;
    int maximum = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        values << value;
        // The maximum is read while the bar moves, since the bar is back at 0 by the time the
        // transfer has settled.
        maximum = std::max(maximum, bar->maximum());
    });
    window_->ListBox1Click(Row("two.txt"));
    Settle();
    EXPECT_EQ(ReadFileBytes(state_.TempFolder + "two.txt"), text);
    // The editor shows the text without the file's last line end, so one is added back before
    // comparing.
    EXPECT_EQ(EditorText() + "\n", QString::fromLatin1(text));
    EXPECT_EQ(maximum, 2048);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_TRUE(values.contains(2048)) << "the bar reaches the size";
    EXPECT_EQ(values.last(), 0);
    EXPECT_TRUE(LogLines().contains("Transfer complete."));
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// While LIST waits the list box is already empty, as the listing is: a click then finds no row.
TEST_F(ClientWindowTest, TheListBoxIsEmptyWhileTheListingIsRead) {
    LogIn();
    Click("BitBtn8");
    ASSERT_GT(Find<QListWidget>("ListBox1")->count(), 0);
    // Starts at -1, a count no list box has, so the 0 expected below also proves that the signal
    // came.
    int rowsDuringList = -1;
    // The count is taken as the transfer begins, the moment between the old listing and the new
    // one. The check before it makes sure there were rows to clear.
    QObject::connect(&service_, &FtpService::transferBegin,
                     [&] { rowsDuringList = Find<QListWidget>("ListBox1")->count(); });
    Click("BitBtn6");  // "TCL scripts"
    EXPECT_EQ(rowsDuringList, 0);
    EXPECT_EQ(Find<QLabel>("Label3")->text(), "/Admin/Public/Scripts");
}

TEST_F(ClientWindowTest, AutomaticWashingEmptiesTheLogAtTheEleventhLine) {
    LogIn();
    for (const bool ticked : {true, false}) {
        // The first pass ends disconnected, so the second must connect again before it can log
        // another disconnect.
        if (!service_.IsConnected()) ConnectClick();
        auto* log = Find<QPlainTextEdit>("RichEdit3");
        log->clear();
        Find<QCheckBox>("CheckBox1")->setChecked(ticked);
        // Ten lines fill the log to the brim. With the box ticked, the first line of the
        // disconnect is the eleventh and empties it, so "old 1" goes while the later "Déconnecté"
        // stays; unticked, both are there.
        for (int i = 1; i <= 10; ++i) log->appendPlainText(QStringLiteral("old %1").arg(i));
        ConnectClick();  // disconnects: "Disconnecting.", "->> QUIT" … "Déconnecté"
        EXPECT_TRUE(LogLines().contains("Déconnecté"));
        EXPECT_EQ(LogLines().contains("old 1"), !ticked) << ticked;
        if (ticked) {
            EXPECT_LE(LogLines().size(), 10);
        }
    }
}

TEST_F(ClientWindowTest, SaveInXpsCancelledKeepsTheTextAndGivenStoresAndLists) {
    LogIn();
    Click("BitBtn8");
    auto* editor = Find<QPlainTextEdit>("RichEdit1");
    editor->setPlainText("a = 1\nb = 2");
    // A nullopt answer stands for a cancelled prompt, the empty string further down for a prompt
    // confirmed with no name. Only the second brings a message; neither may touch the text or the
    // controller.
    dialogs_->QueueInput(std::nullopt);
    window_->BitBtn3Click();
    EXPECT_EQ(EditorText(), "a = 1\nb = 2");
    EXPECT_FALSE(QFile::exists(Remote("Public/new.ini")));

    dialogs_->QueueInput(QString());
    window_->BitBtn3Click();
    EXPECT_EQ(EditorText(), "a = 1\nb = 2") << "an empty name is refused";
    ASSERT_EQ(dialogs_->Messages().size(), 1);
    EXPECT_EQ(dialogs_->Messages()[0], "No file name given: nothing is stored in the controller");

    dialogs_->QueueInput("new.ini");
    window_->BitBtn3Click();
    Settle();
    EXPECT_TRUE(EditorText().isEmpty());
    // Each line is stored with CR LF, the last one too, though the editor's text has no line end
    // there.
    EXPECT_EQ(ReadFileBytes(Remote("Public/new.ini")), "a = 1\r\nb = 2\r\n");
    // Finding the row shows that the window listed the folder again after the store.
    EXPECT_GE(Row("new.ini"), 0);
    const auto inputs = dialogs_->Interactions();
    EXPECT_EQ(inputs.front().text, "Name of file?");
    EXPECT_EQ(inputs.front().details, QStringList({"Load File in XPS", ""}));
}

// Until the file is stored the editor's text is its only whole copy: it stays.
TEST_F(ClientWindowTest, SaveInXpsWithoutAConnectionSaysSoAndKeepsTheText) {
    // One click is enough here: SetUp leaves the service connected, so this closes it and nothing
    // reopens it before the save.
    ConnectClick();  // the start-up's connection closed
    Find<QPlainTextEdit>("RichEdit1")->setPlainText("a = 1");
    dialogs_->QueueInput("new.ini");
    window_->BitBtn3Click();
    Settle();
    EXPECT_EQ(EditorText(), "a = 1");
    EXPECT_EQ(dialogs_->Messages(), QStringList({"Not connected to the FTP server"}));
    EXPECT_FALSE(QFile::exists(Remote("new.ini")));
}

TEST_F(ClientWindowTest, ReadFromPcAndSaveToPc) {
    ASSERT_TRUE(WriteFileBytes(dir_.filePath("in.ini"), "[a]\r\n\tkey = 1  \r\n\r\n"));
    dialogs_->QueueFileName(dir_.filePath("in.ini"));
    window_->BitBtn7Click();
    // Reading is not byte for byte: an empty line comes first, the tab before "key" and the blanks
    // after "1" are dropped, and so is the empty line at the end.
    EXPECT_EQ(EditorText(), "\n[a]\nkey = 1") << "read as LoadTextIntoEditor reads";
    dialogs_->QueueFileName(dir_.filePath("out.txt"));
    window_->BitBtn4Click();
    // Saving writes what the editor holds, with CR LF after each line, so the added first line
    // reaches the file and the trimmed blanks do not come back.
    EXPECT_EQ(ReadFileBytes(dir_.filePath("out.txt")), "\r\n[a]\r\nkey = 1\r\n");
    // No file name is queued for this third dialog, which therefore counts as cancelled. It is
    // still recorded, hence the three interactions below.
    window_->BitBtn7Click();  // cancelled: the editor stays
    EXPECT_EQ(EditorText(), "\n[a]\nkey = 1");
    const auto asked = dialogs_->Interactions();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].details,
              QStringList({"INI files (*.INI);;Measures (*.MES);;All (*.*);;Trajectory (*.TRJ)",
                           state_.TempFolder}));
    EXPECT_EQ(asked[1].details.first(), "") << "no filter";
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

TEST_F(ClientWindowTest, TabInsertsSixBlanksAtTheCaret) {
    auto* editor = Find<QPlainTextEdit>("RichEdit1");
    editor->setPlainText("first\nabcdef");
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(6 + 3);  // line 2, column 3
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(EditorText(), "first\nabc      def");
    // Column 3 plus six blanks: the caret ends after what was inserted, not before it.
    EXPECT_EQ(editor->textCursor().positionInBlock(), 9);
}

TEST_F(ClientWindowTest, TclScriptRunsOrSaysWhatTheControllerRefused) {
    ASSERT_TRUE(WriteFileBytes(Remote("Public/Scripts/run.tcl"), "puts run\n"));
    // Queues the answers in the order the prompts ask for them, file name and then task name, and
    // starts the script without waiting for its end.
    const auto run = [this](const QString& file) {
        dialogs_->QueueInput(file);
        dialogs_->QueueInput("ScriptTCL");
        window_->SpeedButton1Click();
    };
    auto* button = Find<QPushButton>("SpeedButton1");
    run("run.tcl");
    // Must be checked before anything waits: the script runs as a task, and the button is enabled
    // again once that has ended.
    EXPECT_FALSE(button->isEnabled()) << "the button while the script is sent";
    ASSERT_TRUE(WaitUntil([&] { return core::CurrentTasks().Running() == 0; }))
        << "the script's task";
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    EXPECT_TRUE(dialogs_->Notices().isEmpty()) << dialogs_->Notices().join('|').toStdString();
    const auto prompts = dialogs_->Interactions();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Filename ?");
    EXPECT_EQ(prompts[0].details, QStringList({"TCL Script execution", ""}));
    EXPECT_EQ(prompts[1].text, "Task name ?");
    EXPECT_EQ(prompts[1].details, QStringList({"TCL Script execution", "ScriptTCL"}));
    // The same task name a second time: the controller refuses it, and the refusal arrives later
    // as a notice, not as a message box.
    run("run.tcl");
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    run("missing.tcl");
    // The count includes the earlier notice, so 2 means one more has come. The task name is the
    // one just refused, yet the answer is about the file.
    ASSERT_TRUE(dialogs_->WaitForNotices(2));
    EXPECT_EQ(dialogs_->Notices(), QStringList({"TCL script : Task name already in use",
                                                "TCL script : File not found"}));
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

TEST_F(ClientWindowTest, TclScriptRefusesWhatItCannotSend) {
    std::vector<int> held;
    // Takes sockets until the pool answers with a negative id, so none is left for the script.
    for (int id = pool_.AcquireSocket(); id >= 0; id = pool_.AcquireSocket()) held.push_back(id);
    dialogs_->QueueInput("run.tcl");
    dialogs_->QueueInput("ScriptTCL");
    window_->SpeedButton1Click();
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    // Given back only after the notice has come; released earlier, a socket could be free when the
    // script's task asks for one.
    for (int id : held) pool_.ReleaseSocket(id);
    EXPECT_EQ(dialogs_->Notices(),
              QStringList({"TCL script : no controller socket is free; nothing is sent"}));
    // One character over the 255 allowed. This refusal is a message shown during the call, so
    // there is no notice to wait for.
    dialogs_->QueueInput(QString(256, 'x'));
    dialogs_->QueueInput("ScriptTCL");
    window_->SpeedButton1Click();
    EXPECT_EQ(dialogs_->Messages(),
              QStringList({"TCL script : names longer than 255 characters are refused; nothing "
                           "is sent"}));
    // Cancelling the file name ends the handler there: no second answer is queued, and the message
    // count stays at the one from the long name.
    dialogs_->QueueInput(std::nullopt);
    window_->SpeedButton1Click();
    EXPECT_EQ(dialogs_->Messages().size(), 1);
}

TEST_F(ClientWindowTest, ClosingStoresUserAndTheProtectedPassword) {
    // A leftover from a password that could not be read. Storing a new password must clear it.
    state_.settings.unreadablePassword = "enc1:lost";
    Find<QLineEdit>("UserTxt")->setText("Operator");
    Find<QLineEdit>("PassTxt")->setText("new secret");
    window_->show();
    window_->close();
    EXPECT_EQ(state_.settings.user, "Operator");
    EXPECT_EQ(state_.settings.password, "new secret");
    EXPECT_FALSE(state_.settings.unreadablePassword.has_value());
    const QByteArray file = ReadFileBytes(dir_.filePath("XPS.INI"));
    EXPECT_TRUE(file.contains("USER=Operator")) << file.toStdString();
    EXPECT_FALSE(file.contains("new secret")) << file.toStdString();
    // Reads the stored value back and unprotects it, which shows that the file holds the new
    // password in a form the secret store can recover, while the check above shows it is not there
    // as plain text.
    EXPECT_EQ(state_.secrets->Unprotect(state_.settingsFile->ReadString("FTP LOGIN", "PASS", "")),
              std::optional<QString>("new secret"));
}

// Escape during a download leaves the window up, saying why, until the download has ended;
// with nothing under way it closes at once.
TEST_F(ClientWindowTest, ClosingWaitsForTheWindowsTransfer) {
    ASSERT_TRUE(WriteFileBytes(Remote("Public/w.txt"), "waited for\n"));
    LogIn();
    Click("BitBtn8");
    window_->show();
    // Atomic because the test sets it while the service's thread polls it.
    std::atomic<bool> released = false;  // holds the service's thread ahead of the download
    service_.Run<bool>(nullptr,
                       [&released](FtpSession&) {
                           return static_cast<bool>(WaitUntil([&] { return released.load(); }));
                       },
                       {});
    // This download queues behind the held job, so it is surely unfinished when Escape is pressed.
    window_->ListBox1Click(Row("w.txt"));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible()) << "closed under its download";
    auto* closing = Find<QLabel>("ClosingLabel");
    ASSERT_NE(closing, nullptr);
    EXPECT_TRUE(closing->isVisible());
    EXPECT_EQ(closing->text(), "Closing after the transfer ends");
    // Lets the held job return; the download then runs, and the window closes itself without a
    // second Escape.
    released = true;
    EXPECT_TRUE(WaitUntil([this] { return !window_->isVisible(); })) << "closed after it";
    EXPECT_EQ(ReadFileBytes(state_.TempFolder + "w.txt"), "waited for\n");
    // The delayed close still gives the result of a dialog left with Escape.
    EXPECT_EQ(window_->result(), QDialog::Rejected);

    // Shown again, the same window must have forgotten the earlier wait: the label is hidden, and
    // Escape now closes it without any waiting.
    window_->show();
    EXPECT_FALSE(closing->isVisible());
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ClientWindowTest, PassiveModeListsAndDownloads) {
    state_.settings.ftpPassive = true;  // FTP PASSIVE=1
    // Attached a second time so that the service's log-in takes over the changed setting. The
    // connection from SetUp was made before the change, and LogIn below replaces it.
    window_->Attach(state_, pool_);
    EXPECT_TRUE(service_.LogIn().passive);
    QStringList sent;
    QObject::connect(&service_, &FtpService::protocolLine, [&sent](bool out, const QString& line) {
        // Keeps only the first word of each line sent, the command itself, so the checks below
        // compare "PASV" and "PORT" without their arguments.
        if (out) sent << line.section(' ', 0, 0);
    });
    ASSERT_TRUE(WriteFileBytes(Remote("Public/p.txt"), "passive\n"));
    LogIn();
    Click("BitBtn8");
    window_->ListBox1Click(Row("p.txt"));
    Settle();
    EXPECT_EQ(EditorText(), "passive");
    EXPECT_TRUE(sent.contains("PASV"));
    EXPECT_FALSE(sent.contains("PORT"));
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
}

// The listing, owner-drawn, keeps each row's text for the accessibility bus, and paints the
// selected row in its own colour.
TEST_F(ClientWindowTest, TheListingIsReadableAndDrawsTheSelection) {
    LogIn();
    Click("BitBtn8");
    auto* list = Find<QListWidget>("ListBox1");
    window_->show();
    // The row's colour is read from a grab of the list further down, so the window must be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QAccessibleInterface* bus = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(bus, nullptr);
    QStringList read;
    for (int i = 0; i < bus->childCount(); ++i) {
        QAccessibleInterface* child = bus->child(i);
        // Only children with the list item role count as rows; the names they give must match the
        // listing line for line, in order.
        if (child != nullptr && child->role() == QAccessible::ListItem) {
            read << child->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(read, window_->ListingLines());
    list->setCurrentRow(0);
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(list->item(0));
    // Sampled two pixels in from the right edge at half height, on row 0, which was selected just
    // before the grab.
    EXPECT_EQ(image.pixelColor(row.right() - 2, row.center().y()), QColor(10, 95, 137));
    EXPECT_EQ(row.height(), 13);
    EXPECT_EQ(Find<QHeaderView>("HeaderControl1")->sectionSize(0), 150);
}

// Each column's caption shows whole: "Attributes" is wider than its 50 px.
TEST_F(ClientWindowTest, EachColumnCaptionFitsItsSection) {
    const auto* header = Find<QHeaderView>("HeaderControl1");
    for (int c = 0; c < header->count(); ++c) {
        const QString caption = header->model()->headerData(c, Qt::Horizontal).toString();
        // Measured with the header's own font, and strictly wider: a section exactly as wide as
        // its caption fails too. A longer caption, a narrower section or a larger font can each
        // break this.
        EXPECT_GT(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption))
            << caption.toStdString();
    }
}

}  // namespace
}  // namespace quorvel::ftp::test
