// The "XPS Goodies" tab against an in-process emulator with its FTP server: what reaches the
// controller (its journal), what the tab shows, what the error log says.
#include "maintenance/goodies.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "ftp/nclientftp.h"
#include "maintenance/consolelink.h"
#include "maintenance/errorlog.h"
#include "maintenance/maintenance.h"
#include "tests/integration/maintenance/windowcommands.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::maintenance {
namespace {

// Presses the tab's buttons against an emulator in the same process and reads the outcome in the
// controller's journal, in the widgets' texts and in the error log. The fixture connects the
// controller and the FTP service before it builds the window on them. A command runs as a task and
// may start FTP operations, so Click and ShowTab wait for both to end before a test looks at
// anything. The first two tests need no controller: they check how script names are taken from
// listing lines and put in the box. Several tests also count the free sockets of the shared pool.
constexpr int kAxes = test::EmulatorRig::kAxes;

// The name starts after the last blank before the first ".tcl" and runs to the end of the line:
// "a.tcl.bak" stays whole, while "my init.tcl" loses its first word. A line without a blank is a
// name itself, and a line without ".tcl" gives none.
TEST(ScriptNames, ComeFromTheLastWordBeforeTheFirstTcl) {
    const struct {
        const char* line;
        std::optional<QString> name;
    } cases[] = {
        {"-rw-r--r-- 1 owner group 120 Jan 01 12:00 init.tcl", "init.tcl"},
        {"-rw-r--r-- 1 owner group 120 Jan 01 12:00 a.tcl.bak", "a.tcl.bak"},
        {"init.tcl", "init.tcl"},
        {"-rw-r--r-- 1 owner group 120 Jan 01 12:00 my init.tcl", "init.tcl"},
        {"-rw-r--r-- 1 owner group 120 Jan 01 12:00 notes.txt", std::nullopt},
        {"drwxr-xr-x 2 owner group 4096 Jan 01 12:00 Old", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptNameOf(c.line), c.name) << c.line;
}

// Entry 0 is selected before each line is looked at.
TEST(ScriptNames, TheFirstIsSelectedOnlyWhenALineFollowsIt) {
    QComboBox list;
    list.setEditable(true);
    // When the one line is looked at, the list is still empty, so there is no entry 0 to select;
    // the name is added afterwards and stays unselected.
    FillScriptList(&list, {"x 1 a.tcl"});
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_TRUE(list.currentText().isEmpty());
    // At "b.txt" the list already holds a.tcl, which is selected then, although that line adds no
    // name. The count of 2, not 3, shows that the entry of the earlier call was removed first.
    FillScriptList(&list, {"x 1 a.tcl", "x 1 b.txt", "x 1 c.tcl"});
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.currentText(), "a.tcl");
    FillScriptList(&list, {"x 1 b.txt"});
    EXPECT_EQ(list.count(), 0);
}

class GoodiesTest : public testing::Test {
protected:
    // The order matters: the rig must run before Connect, and the FTP port is known only from the
    // running controller. The window gets the addresses of ftp_ and ftpWindow_, which both outlive
    // it.
    void SetUp() override {
        ASSERT_TRUE(controller_.Start(dir_.path()));
        ASSERT_TRUE(controller_.Connect());
        const auto connected = test::ConnectFtp(
            ftp_,
            {"127.0.0.1", controller_->FtpPort(), "Administrator", controller_.Password(), false});
        ASSERT_TRUE(connected && connected->done)
            << (connected ? connected->error.toStdString() : "");
        window_ = std::make_unique<TFMaintenance>(state_, pool_, polling_);
        window_->SetFtp(&ftp_, &ftpWindow_);
    }

    // With the default type any kind of widget is found by its name, enough for asking whether it
    // is visible.
    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return test::FindChild<Widget>(*window_, name);
    }
    // The commands' tasks, then the FTP operations they started.
    void Settle() {
        test::SettleCommands(*window_);
        ASSERT_TRUE(test::FtpSettled(ftp_));
    }
    void Click(const QString& name) {
        test::ClickAndSettle(*window_, name);
        ASSERT_TRUE(test::FtpSettled(ftp_));
        // Waits for the commands a second time, for those that the end of an FTP operation starts.
        test::SettleCommands(*window_);
    }
    void ShowTab() {
        window_->TabSheet6Show();
        Settle();
    }
    QString Text(const QString& name) { return Find<QLabel>(name)->text(); }
    // An empty editor gives a list with one empty string, not an empty list.
    QStringList Lines(const QString& name) {
        return Find<QPlainTextEdit>(name)->toPlainText().split('\n');
    }
    // Slots count from 1 and the box's entries from 0: slot 2 is entry 1, GROUP2.
    void SelectAxis(int slot) { Find<QComboBox>("ComboBox8")->setCurrentIndex(slot - 1); }
    QStringList Sent(const QString& operation) const { return controller_.Sent(operation); }
    // Leaves out the log's first line, so an empty list means that nothing was logged after it.
    QStringList Logged() { return window_->Log().Lines().mid(1); }
    // All nine lent sockets can be taken again: every operation gave its socket back.
    bool AllSocketsFree() {
        // Takes sockets until a negative number says that none is left, then gives them all back
        // and compares the count. While a command still holds one, the count is one short and the
        // result is false.
        std::vector<int> held;
        for (int id = pool_.AcquireSocket(); id >= 0; id = pool_.AcquireSocket())
            held.push_back(id);
        for (int id : held) pool_.ReleaseSocket(id);
        return held.size() == static_cast<std::size_t>(core::ConnectionPool::kStopSocket);
    }

    QTemporaryDir dir_;
    test::ScopedScriptedDialogs dialogs_;
    test::EmulatorRig controller_;
    // state_ and pool_ refer into controller_, so they come after it, and polling_ comes after
    // both.
    core::AppState& state_ = controller_.State();
    core::ConnectionPool& pool_ = controller_.Pool();
    core::PositionPolling polling_{state_, pool_};
    ftp::FtpService ftp_;
    ftp::TFNClientFTP ftpWindow_{ftp_};
    std::unique_ptr<TFMaintenance> window_;  // closed first

    void TearDown() override {
        // The window is closed here and not by the destructor, so the wait for its tasks happens
        // while the pool, the controller and the FTP service still exist.
        window_.reset();
        EXPECT_TRUE(test::TasksEnded()) << "the window's tasks to end";
    }
};

TEST_F(GoodiesTest, EachShowingAddsTheHardwareListAndListsTheScripts) {
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheet6")
        << "shown first";
    // The window stays unshown here (see the other emulator tests): the show handler runs as a
    // tab change runs it.
    for (int showing = 0; showing < 3; ++showing) ShowTab();
    const QString list = QString::fromStdString(controller_->Model().HardwareList());
    // Each showing appends the list again, hence three equal lines. The scripts' box is refilled
    // instead: it has two entries after three showings.
    EXPECT_EQ(Lines("RichEdit3"), QStringList({list, list, list}));
    EXPECT_EQ(Text("Label1"), QStringLiteral("DLL version: ") + GetLibraryVersion());
    EXPECT_EQ(Text("Label2"), "Firmware: QUORVEL emulator 0.1.0");
    EXPECT_EQ(Text("Label10"), "Hardware list: ");
    auto* scripts = Find<QComboBox>("ComboBox9");
    QStringList names;
    for (int i = 0; i < scripts->count(); ++i) names << scripts->itemText(i);
    EXPECT_EQ(names, QStringList({"init.tcl", "sample.tcl"}));
    EXPECT_EQ(scripts->currentText(), "init.tcl");
    // Listing the scripts moves the FTP window to their folder, and its label follows.
    EXPECT_EQ(ftpWindow_.findChild<QLabel*>("Label3")->text(), "/Admin/Public/Scripts");
    EXPECT_EQ(Find<QComboBox>("ComboBox8")->count(), kAxes);
    EXPECT_TRUE(Logged().isEmpty()) << Logged().join('|').toStdString();
    EXPECT_TRUE(AllSocketsFree());
}

// A reboot closes the FTP connection; the next showing logs in again and lists the scripts. When
// the server does not answer, the box says why and the scripts stay as they were.
TEST_F(GoodiesTest, AShowingAfterTheConnectionClosedLogsInAgainOrSaysWhyNot) {
    ShowTab();
    ftp_.Disconnect();
    // Emptied by hand, so the two entries found below must come from a new listing.
    Find<QComboBox>("ComboBox9")->clear();
    ShowTab();
    EXPECT_TRUE(ftp_.IsConnected());
    EXPECT_EQ(Find<QComboBox>("ComboBox9")->count(), 2);
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();

    ftp_.Disconnect();
    std::string error;
    // The connection is closed and the server is off, so the next showing has to log in and
    // cannot.
    ASSERT_TRUE(controller_->SetFtp(false, &error)) << error;
    ShowTab();
    EXPECT_FALSE(ftp_.IsConnected());
    // Still the entries of the showing before: a failed login must not empty the box.
    EXPECT_EQ(Find<QComboBox>("ComboBox9")->count(), 2);
    ASSERT_EQ(dialogs_->Messages().size(), 1);
    EXPECT_FALSE(dialogs_->Messages()[0].isEmpty());
}

TEST_F(GoodiesTest, HardwareStatusGivesTheCodeAndItsText) {
    ShowTab();
    Click("Button1");
    const QStringList lines = Lines("RichEdit2");
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("GROUP1.POSITIONER status: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("---->")) << lines[1].toStdString();
    // One call, for the first axis: no axis was selected here, so the first entry counts.
    EXPECT_EQ(Sent("PositionerHardwareStatusGet"), QStringList({"\"GROUP1.POSITIONER\""}));
}

// "No hardware event" would be untrue of a status that was never read.
TEST_F(GoodiesTest, AFailedHardwareStatusReadSaysSo) {
    ShowTab();
    // Makes the controller refuse the next call of this name with the given code; later calls are
    // answered as usual.
    controller_->FailNextCall("PositionerHardwareStatusGet", -8001);
    Click("Button1");
    EXPECT_EQ(Lines("RichEdit2"), QStringList({"GROUP1.POSITIONER status: not read"}));
    EXPECT_EQ(Logged().size(), 1);
    // The text of a status is asked for with the status just read, so after a failed read that
    // second call must not be sent.
    EXPECT_TRUE(Sent("PositionerHardwareStatusStringGet").isEmpty());
}

TEST_F(GoodiesTest, MotionDoneChangeRefusesTextsThatAreNoNumbers) {
    // A comma is no decimal point here, and an empty text is no number either; its message begins
    // with the blank that follows the missing value.
    const struct {
        const char* edit;
        const char* text;
        const char* message;
    } cases[] = {
        {"Edit3", "x1", "x1 is not a valid value for Checking Time"},
        {"Edit1", "", " is not a valid value for Position window"},
        {"Edit5", "1,5", "1,5 is not a valid value for Time Out"},
    };
    ShowTab();
    for (const auto& c : cases) {
        // All five fields are made valid in each round, so the one text set below is the sole
        // reason for a refusal, and no wrong text is left from the round before.
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"}) {
            Find<QLineEdit>(name)->setText("0.5");
        }
        Find<QLineEdit>(c.edit)->setText(c.text);
        Click("Button2");
        EXPECT_EQ(dialogs_->Messages().last(), c.message);
    }
    // Checked after all three rounds: one bad field keeps the whole command from being sent, even
    // with the other four valid.
    EXPECT_TRUE(Sent("PositionerMotionDoneSet").isEmpty());
}

TEST_F(GoodiesTest, TheSecondAxisIsReadChangedAndDisabled) {
    ShowTab();
    SelectAxis(2);
    Click("PositionerMotionDoneGetButton");
    const QStringList lines = Lines("RichEdit2");
    // One blank line, the positioner's name and five values.
    ASSERT_EQ(lines.size(), 7) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "GROUP2.POSITIONER:");
    EXPECT_TRUE(lines[2].startsWith("Position Window: "));
    EXPECT_TRUE(lines[6].startsWith("Time Out: "));
    // "Position Window: " has 17 characters, so the rest of the line is the number, and the read
    // must have put the same text in the edit field.
    EXPECT_EQ(lines[2].mid(17), Find<QLineEdit>("Edit1")->text());
    // The other four fields keep the values just read, so the command is sent complete with one
    // changed number.
    Find<QLineEdit>("Edit3")->setText("0.25");
    Click("Button2");
    {
        // The lease ends with this block, which puts the socket back in the pool before the next
        // button is pressed.
        const core::SocketLease socket(pool_);  // a group that may be disabled
        ASSERT_EQ(GroupInitialize(socket.Id(), "GROUP2"), 0);
        ASSERT_EQ(GroupHomeSearch(socket.Id(), "GROUP2"), 0);
    }
    Click("Button10");
    // Checked before the "Read" button below, which sends the same command once more.
    EXPECT_EQ(Sent("PositionerMotionDoneGet"), QStringList({"\"GROUP2.POSITIONER\""}));
    ASSERT_EQ(Sent("PositionerMotionDoneSet").size(), 1);
    EXPECT_TRUE(Sent("PositionerMotionDoneSet")[0].startsWith("\"GROUP2.POSITIONER\" "));
    EXPECT_EQ(Sent("GroupMotionDisable"), QStringList({"\"GROUP2\""}));
    Click("Button3");  // "Read" does the same
    // The read replaces the field's text with the controller's value, so 0.25 shows that the
    // change was stored there.
    EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), "0.25");
    EXPECT_TRUE(Logged().isEmpty()) << Logged().join('|').toStdString();
}

// Only what was sent is compared: each button sends its command once, with the group's name and
// not the positioner's. The log is not looked at, so the controller may refuse a command without
// failing the test.
TEST_F(GoodiesTest, GroupCommandsTakeTheSelectedGroup) {
    ShowTab();
    SelectAxis(3);
    Click("Button9");
    Click("Button8");
    Click("Button7");
    EXPECT_EQ(Sent("GroupMotionEnable"), QStringList({"\"GROUP3\""}));
    EXPECT_EQ(Sent("GroupHomeSearch"), QStringList({"\"GROUP3\""}));
    EXPECT_EQ(Sent("GroupMoveAbort"), QStringList({"\"GROUP3\""}));
}

TEST_F(GoodiesTest, RunShowsTheTaskAndKillHidesItWhatever) {
    ShowTab();
    Find<QLineEdit>("Edit7")->setText("T1");
    Find<QLineEdit>("Edit8")->setText("1 2");
    Click("Button4");
    EXPECT_EQ(Text("Label16"), "T1 running");
    EXPECT_TRUE(Find("Label16")->isVisibleTo(window_.get()));
    // The script selected in the box, then the task's name and the arguments from the two edit
    // fields, each in quotes.
    EXPECT_EQ(Sent("TCLScriptExecute"), QStringList({"\"init.tcl\" \"T1\" \"1 2\""}));
    // T1 is still running, so a second start under its name is refused and logged. After the kill
    // the name is free again: the third start adds nothing to the log.
    Click("Button4");
    EXPECT_EQ(Logged(), QStringList({"Task name already in use"}));
    Click("Button5");
    EXPECT_FALSE(Find("Label16")->isVisibleTo(window_.get()));
    Click("Button4");
    EXPECT_TRUE(Find("Label16")->isVisibleTo(window_.get()));
    Click("Button5");
    Click("Button5");  // no such task any more: refused, still hidden
    EXPECT_FALSE(Find("Label16")->isVisibleTo(window_.get()));
    EXPECT_EQ(Logged(), QStringList({"Task name already in use", "Unknown task name"}));
}

// "No" sends nothing and leaves the FTP connection open.
TEST_F(GoodiesTest, TheRebootAsksFirstSayingWhatItDrops) {
    ShowTab();
    // The answer is queued before the click, because the question is asked and answered while the
    // click is being handled.
    dialogs_->QueueConfirm(false);
    Click("Button6");
    const auto asked = dialogs_->Interactions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "Reboot the controller? Every axis stops and every connection to it "
              "is dropped until it has started again.");
    EXPECT_TRUE(Sent("Reboot").isEmpty());
    EXPECT_TRUE(ftp_.IsConnected());
}

TEST_F(GoodiesTest, ARefusedRebootIsLoggedAndGivesTheSocketBack) {
    ShowTab();
    controller_->FailNextCall("Reboot", -8001);
    dialogs_->QueueConfirm(true);
    Click("Button6");
    EXPECT_EQ(Logged().size(), 1);
    // The FTP connection is closed before the command goes out, so it stays closed even though the
    // controller refuses.
    EXPECT_FALSE(ftp_.IsConnected()) << "closed before the reboot";
    // After a refusal there is no pause to wait for: the socket must be back as soon as the click
    // has settled.
    EXPECT_TRUE(AllSocketsFree());
}

// The socket stays lent for the pause after the reboot, then comes back.
TEST_F(GoodiesTest, AnAcceptedRebootGivesTheSocketBackAfterThePause) {
    dialogs_->QueueConfirm(true);
    Click("Button6");
    EXPECT_EQ(Sent("Reboot").size(), 1);
    EXPECT_TRUE(Logged().isEmpty()) << Logged().join('|').toStdString();
    // Waited for and not checked at once, since the socket comes back later than the commands for
    // which Click waits.
    EXPECT_TRUE(test::WaitUntil([this] { return AllSocketsFree(); })) << "the reboot's socket back";
}

TEST_F(GoodiesTest, NoFreeSocketMeansNoReboot) {
    std::vector<int> held;
    // Takes every socket, so the reboot finds none. They are given back before the checks.
    for (int id = pool_.AcquireSocket(); id >= 0; id = pool_.AcquireSocket()) held.push_back(id);
    dialogs_->QueueConfirm(true);
    Click("Button6");
    for (int id : held) pool_.ReleaseSocket(id);
    EXPECT_EQ(dialogs_->Messages(), QStringList({"No socket free for rebooting..."}));
    EXPECT_TRUE(Sent("Reboot").isEmpty());
    // The socket is asked for after the question and after the FTP connection was closed, so the
    // connection is gone although no reboot was sent.
    EXPECT_FALSE(ftp_.IsConnected());
}

}  // namespace
}  // namespace quorvel::maintenance
