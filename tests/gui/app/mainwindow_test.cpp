// The main window offscreen: settings at creation and closing, the axis display driven through
// the shared state, the row layout, the update switch and the slot label clicks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/axisdisplay.h"
#include "app/main.h"
#include "app/messagestrip.h"
#include "app/readablecolours.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/thread_pos.h"
#include "platform/inifile.h"
#include "platform/notices.h"
#include "platform/secretstore.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::app {
namespace {

// The colour comes through the widget's own foreground role, so one helper serves labels, which
// draw with WindowText, and line edits, which draw with Text.
QColor TextColour(const QWidget* widget) {
    return widget->palette().color(widget->foregroundRole());
}

// Shared ground of the window tests. The window is built on first use, so a test can first prepare
// the settings file, the key file and the shared state that its constructor reads. Dropping
// window_ and calling Window() again imitates a restart over the same files and the same state_.
class MainWindowTest : public ::testing::Test {
protected:
    // Settings and key file both lie in the temporary folder, so each test starts without either
    // and leaves nothing behind.
    MainWindowTest() {
        state_.settingsPath = dir_.filePath("XPS.INI");
        state_.secrets = std::make_unique<platform::SecretStore>(dir_.filePath("XPS.key"));
    }

    // Creates the window on the first call and returns the same one until window_ is reset.
    // Anything meant to affect the start has to be in place before this is first called.
    TForm1& Window() {
        if (!window_) window_ = std::make_unique<TForm1>(state_, pool_, polling_);
        return *window_;
    }

    template <typename Widget>
    Widget* Find(const QString& name) {
        // The lookup goes through Window(), so the first Find or Text of a test also creates the
        // window.
        return test::FindChild<Widget>(Window(), name);
    }

    QString Text(const QString& editName) { return Find<QLineEdit>(editName)->text(); }

    // A failed ASSERT leaves only this helper; the calling test goes on with whatever file is
    // there.
    void WriteSettings(const QByteArray& text) {
        ASSERT_TRUE(test::WriteFileBytes(state_.settingsPath, text));
    }

    // The display as the timer shows it while continuous update runs, without a worker.
    void ShowPolledValues(int axisCount) {
        // Values put with SetPolled before this call are what the tick displays, since no worker
        // runs that could overwrite them. The switch is set in the state directly, which leaves
        // the caption of "Button1" as it was.
        Window();
        state_.simulationMode = false;
        state_.AxisCount = axisCount;
        state_.positionPolling.store(true);
        Window().Timer1Timer();
    }

    void SetPolled(int slot, double position, int groupStatus, int hardwareStatus) {
        state_.PolledPosition[slot].store(position);
        state_.PolledGroupStatus[slot].store(groupStatus);
        state_.PolledHardwareStatus[slot].store(hardwareStatus);
    }

    // The order of the members matters. The scripted dialogs are made first and destroyed last, so
    // they cover everything the others may show. The polling refers to state_ and pool_, and the
    // window to all three, so the window is declared last and goes first.
    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    core::AppState state_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    std::unique_ptr<TForm1> window_;
};

// The default texts carry the slot number as their last digit: slot 3 shows "0.1003" as
// displacement and "0.103" as speed. A row that gets the text of its neighbour is therefore
// noticed.
TEST_F(MainWindowTest, FirstRunShowsDefaultsAndStoresTheConnectionSettingsAtOnce) {
    ASSERT_FALSE(QFile::exists(state_.settingsPath));
    Window();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "T1")),
                  core::SlotControlName("0.100", slot));
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "V1")),
                  core::SlotControlName("0.10", slot));
    }
    platform::IniFile file(state_.settingsPath);
    EXPECT_EQ(file.ReadString("FTP LOGIN", "USER", ""), "Administrator");
    const QString pass = file.ReadString("FTP LOGIN", "PASS", "");
    EXPECT_TRUE(platform::SecretStore::IsProtected(pass)) << pass.toStdString();
    EXPECT_EQ(state_.secrets->Unprotect(pass), QString());
    EXPECT_EQ(file.ReadString("TCP-IP", "ADR IP", ""), "192.168.0.254");
    EXPECT_EQ(file.ReadString("TCP-IP", "TIME OUT", ""), "200");
    // The rows are written at closing only; the ports never.
    EXPECT_FALSE(file.SectionExists("DEPL REL"));
    EXPECT_FALSE(file.SectionExists("SPEED"));
    // The fallback "absent" can only come back when the key is missing, which an empty fallback
    // could not tell from a key stored empty.
    EXPECT_EQ(file.ReadString("TCP-IP", "PORT", "absent"), "absent");
}

// The file names its section "[tcp-ip]" while the checks ask for "TCP-IP", so section names have
// to match whatever their case. Only slot 2 has a displacement and slot 8 a speed here; slot 1
// must fall back to its default "0.1001".
TEST_F(MainWindowTest, ReadsStoredSettingsAndStoresAPlainPasswordProtected) {
    WriteSettings(
        "[FTP LOGIN]\nUSER=op\nPASS=s3cret\n"
        "[tcp-ip]\nADR IP=10.0.0.7\nTIME OUT=150\nPORT=6001\nFTP PORT=2121\n"
        "[DEPL REL]\n2=0.25\n[SPEED]\n8=3\n");
    Window();
    EXPECT_EQ(state_.settings.user, "op");
    EXPECT_EQ(state_.settings.password, "s3cret");
    EXPECT_EQ(state_.settings.address, "10.0.0.7");
    EXPECT_EQ(state_.settings.timeOut, 150);
    EXPECT_EQ(state_.settings.commandPort, 6001);
    EXPECT_EQ(state_.settings.ftpPort, 2121);
    EXPECT_EQ(Text("Edit2T1"), "0.25");
    EXPECT_EQ(Text("Edit1T1"), "0.1001");
    EXPECT_EQ(Text("Edit8V1"), "3");

    // The raw bytes are searched, not the parsed value, so the plain text may not survive anywhere
    // in the file. The next check shows that the protected form still opens to the same password.
    EXPECT_FALSE(test::ReadFileBytes(state_.settingsPath).contains("s3cret"));
    platform::IniFile file(state_.settingsPath);
    EXPECT_EQ(state_.secrets->Unprotect(file.ReadString("FTP LOGIN", "PASS", "")), "s3cret");
    // The start rewrites the file to protect the password, and that rewrite has to carry the two
    // port lines along.
    EXPECT_EQ(file.ReadString("TCP-IP", "PORT", ""), "6001");
    EXPECT_EQ(file.ReadString("TCP-IP", "FTP PORT", ""), "2121");
}

// The row texts are kept as texts and not as numbers: a decimal comma, a lone "-", an unfinished
// "2e", a unit and an empty field must all return unchanged. Converting them on the way would lose
// each of these.
TEST_F(MainWindowTest, TypedTextsAreSavedAtClosingExactlyAndComeBackAtTheNextStart) {
    const std::vector<std::pair<QString, QString>> typed{
        {"Edit1T1", "abc"}, {"Edit2T1", "1,5"}, {"Edit8T1", "-"},
        {"Edit1V1", ""},    {"Edit5V1", "2e"},  {"Edit8V1", "0.5 mm/s"},
    };
    for (const auto& [edit, text] : typed) Find<QLineEdit>(edit)->setText(text);
    Find<QPushButton>("BitBtn9")->click();
    // The rows are written during closing, so the file may be read only once the sequence started
    // by the click has ended.
    ASSERT_TRUE(test::ClosingEnded(Window()));

    platform::IniFile file(state_.settingsPath);
    EXPECT_EQ(file.ReadString("DEPL REL", "1", "?"), "abc");
    // With "?" as fallback, an empty result means the empty text was really stored. Row 3 was not
    // typed into, yet its default is written too.
    EXPECT_EQ(file.ReadString("SPEED", "1", "?"), "");
    EXPECT_EQ(file.ReadString("DEPL REL", "3", "?"), "0.1003");

    // The next Text() call builds a second window, which has to take its texts from the file just
    // written.
    window_.reset();
    for (const auto& [edit, text] : typed) EXPECT_EQ(Text(edit), text) << edit.toStdString();
}

// Showing the window arms Timer2, which would start continuous update a little later. Closing
// before it fires must stop both timers, still save the rows and leave no worker behind.
TEST_F(MainWindowTest, ClosingBeforeContinuousUpdateStartedSavesAndStartsNoWorker) {
    Window().show();
    auto* startTimer = Find<QTimer>("Timer2");
    ASSERT_TRUE(startTimer->isActive());
    Find<QLineEdit>("Edit3T1")->setText("7.5");
    EXPECT_TRUE(test::CloseWindow(Window()));
    EXPECT_FALSE(startTimer->isActive());
    EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
    EXPECT_FALSE(polling_.IsOn());
    EXPECT_EQ(polling_.RunningWorkers(), 0);
    EXPECT_EQ(platform::IniFile(state_.settingsPath).ReadString("DEPL REL", "3", ""), "7.5");
    // Nothing may start polling again once closing began.
    Window().Timer2Timer();
    EXPECT_EQ(polling_.RunningWorkers(), 0);
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// CloseWindow handles events while it waits, so the timer below fires inside the closing sequence.
// The caption and the switch are compared at the end because a press that changed only one of them
// would leave "Stop update" over a switch that is off.
TEST_F(MainWindowTest, UpdatePressedWhileClosingLeavesTheCaptionWithTheSwitch) {
    state_.simulationMode = true;
    Window().show();
    Window().Button1Click();
    ASSERT_EQ(Find<QPushButton>("Button1")->text(), "Stop update");
    // Inside the closing sequence's 500 ms of message handling.
    QTimer::singleShot(100, [&] {
        Window().Button1Click();  // switched off by closing: this press turns it off again
        Window().Button1Click();  // and this one cannot turn it on any more
    });
    ASSERT_TRUE(test::CloseWindow(Window()));
    EXPECT_FALSE(polling_.IsOn());
    EXPECT_EQ(Find<QPushButton>("Button1")->text(), "Continuous update");
}

// One line for the [TCP-IP] section and what a start makes of it. An empty message means that the
// line is accepted and no box appears.
struct RefusedPortCase {
    QByteArray line;
    int commandPort;
    int ftpPort;
    QString message;
};

// Both ends of the range are tried from each side: 0 and 70000 are refused, 1 and 65535 taken. The
// state outlives the windows, so the last case also shows that a missing PORT gives 5001 again and
// does not keep the 65535 of the case before.
TEST_F(MainWindowTest, PortsOutsideTheRangeAreRefusedWithAMessage) {
    const QString file = state_.settingsPath;
    const std::vector<RefusedPortCase> cases{
        {"PORT=70000", 5001, 21,
         "PORT=70000 in [TCP-IP] of " + file + " is not a port (1 to 65535): 5001 is used"},
        {"FTP PORT=0", 5001, 21,
         "FTP PORT=0 in [TCP-IP] of " + file + " is not a port (1 to 65535): 21 is used"},
        {"PORT=-5001", 5001, 21,
         "PORT=-5001 in [TCP-IP] of " + file + " is not a port (1 to 65535): 5001 is used"},
        {"PORT=65535", 65535, 21, ""},
        {"FTP PORT=1", 5001, 1, ""},
    };
    for (const RefusedPortCase& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Dialogs of its own for each case, so the message list compared below holds only what
        // this start said.
        test::ScopedScriptedDialogs dialogs;
        WriteSettings("[TCP-IP]\n" + c.line + "\n");
        // The old window must go first, or Window() would return it and the new line would not be
        // read.
        window_.reset();
        Window();
        EXPECT_EQ(state_.settings.commandPort, c.commandPort);
        EXPECT_EQ(state_.settings.ftpPort, c.ftpPort);
        EXPECT_EQ(dialogs->Messages(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // Read, never written: the file keeps the operator's line.
        EXPECT_TRUE(test::ReadFileBytes(file).contains(c.line));
    }
}

// A password that cannot be opened is empty in memory, but that empty value must not replace the
// stored one. The file is checked after the start and again after closing, as both write to it.
TEST_F(MainWindowTest, AnUnreadableStoredPasswordIsKeptAsItWas) {
    // Protected with a key that is gone: another key file opens nothing.
    platform::SecretStore otherKey(dir_.filePath("other.key"));
    const QString stored = *otherKey.Protect("lost");
    WriteSettings("[FTP LOGIN]\nUSER=op\nPASS=" + stored.toUtf8() + "\n");
    Window();
    EXPECT_EQ(state_.settings.password, QString());
    EXPECT_EQ(platform::IniFile(state_.settingsPath).ReadString("FTP LOGIN", "PASS", ""), stored);
    ASSERT_TRUE(test::CloseWindow(Window()));
    EXPECT_EQ(platform::IniFile(state_.settingsPath).ReadString("FTP LOGIN", "PASS", ""), stored);
}

// A key file that is there but unusable (cut short by an older start) is said in a box at the
// start; the stored password, plain or protected, stays exactly as it was.
TEST_F(MainWindowTest, AnUnusableKeyIsSaidAndThePasswordIsKeptAsStored) {
    const QString key = dir_.filePath("XPS.key");
    const QString sealed = *platform::SecretStore(dir_.filePath("other.key")).Protect("lost");
    // Run once with a plain and once with a protected password: without a usable key the first
    // cannot be protected and the second cannot be opened, and neither may be changed.
    for (const QString& stored : {QString("s3cret"), sealed}) {
        SCOPED_TRACE(stored.toStdString());
        ASSERT_TRUE(test::WriteFileBytes(key, ""));
        WriteSettings("[FTP LOGIN]\nUSER=op\nPASS=" + stored.toUtf8() + "\n");
        // The store is built anew after the key file has been emptied, so that it meets the
        // damaged file; the fixture's own store was made before the file was.
        state_.secrets = std::make_unique<platform::SecretStore>(key);
        // Both rounds share the fixture's dialogs, so the count is taken beforehand and exactly
        // one more box is expected.
        const qsizetype before = dialogs_->Messages().size();
        window_.reset();
        Window();
        ASSERT_EQ(dialogs_->Messages().size(), before + 1);
        const QString box = dialogs_->Messages().back();
        EXPECT_TRUE(box.contains("The key file " + key + " is damaged")) << box.toStdString();
        EXPECT_EQ(platform::IniFile(state_.settingsPath).ReadString("FTP LOGIN", "PASS", ""),
                  stored);
        // The damaged key file itself is left as it is and no new key is put in its place.
        EXPECT_EQ(test::ReadFileBytes(key), "");
    }
}

// Shown again in absolute mode, "+" would step relatively by the absolute target.
TEST_F(MainWindowTest, ComingBackInAbsoluteModeKeepsThePlusButtonsHidden) {
    state_.simulationMode = true;
    Window().show();
    Find<QPushButton>("BitBtnAbs")->click();
    // Stands for coming back from another window. Activation lays the rows out again, which shows
    // the buttons of each configured row, so it has to take the mode into account: in absolute
    // mode the T2 buttons stay hidden and the T1 buttons stay shown.
    Window().FormActivate();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_TRUE(Find<QPushButton>(core::SlotControlName("BitBtn", slot, "T2"))->isHidden())
            << slot;
        EXPECT_FALSE(Find<QPushButton>(core::SlotControlName("BitBtn", slot, "T1"))->isHidden())
            << slot;
    }
    Find<QPushButton>("BitBtnRel")->click();
    Window().FormActivate();
    EXPECT_FALSE(Find<QPushButton>("BitBtn1T2")->isHidden());
}

// A full disk: the file is cut at a size that lets no whole rewrite through.
TEST_F(MainWindowTest, ARefusedSettingsWriteIsSaidOnceAtClosingAndTheValuesStay) {
    Window();
    // Taken after the window exists, since its creation already writes the connection settings;
    // the comparison at the end is with that file.
    const QByteArray before = test::ReadFileBytes(state_.settingsPath);
    Find<QLineEdit>("Edit4T1")->setText("4.25");
    {
        // The limit of 16 bytes lasts only for this block. Closing has to complete inside it
        // despite the refused write, and the file is read back after the limit is lifted.
        const test::ScopedFileSizeLimit fullDisk(16);
        ASSERT_TRUE(test::CloseWindow(Window()));
    }
    const QStringList messages = dialogs_->Messages();
    ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(messages[0].startsWith("The settings were not saved. Cannot write "));
    EXPECT_TRUE(messages[0].contains(state_.settingsPath)) << messages[0].toStdString();
    // The reason is the system's own text for a write beyond the file size limit, so the message
    // passes on the real cause.
    EXPECT_TRUE(messages[0].contains("File too large")) << messages[0].toStdString();
    EXPECT_EQ(test::ReadFileBytes(state_.settingsPath), before);              // whole, as it was
    EXPECT_EQ(state_.settingsFile->ReadString("DEPL REL", "4", ""), "4.25");  // held
}

// A changed time-out is written as soon as it is entered, so a refusal is reported then and not at
// closing. The new value 350 applies in the running program all the same.
TEST_F(MainWindowTest, ARefusedSetupWriteIsSaidWhenItHappens) {
    Window();
    // The answer has to be queued before the click, because the input box is answered from this
    // queue while the handler runs.
    dialogs_->QueueInput(QString("350"));
    {
        const test::ScopedFileSizeLimit fullDisk(16);
        Window().Timeout1Click();
    }
    EXPECT_EQ(state_.settings.timeOut, 350);
    ASSERT_EQ(dialogs_->Messages().size(), 1);
    EXPECT_TRUE(dialogs_->Messages()[0].startsWith("The settings were not saved. Cannot write "));
    // Written along with the next write that the disk takes.
    EXPECT_TRUE(state_.settingsFile->Flush());
    EXPECT_EQ(platform::IniFile(state_.settingsPath).ReadString("TCP-IP", "TIME OUT", ""), "350");
}

TEST_F(MainWindowTest, SimulationModeClosingTalksToNoController) {
    state_.simulationMode = true;
    EXPECT_TRUE(test::CloseWindow(Window()));
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
    // No entry of the pool was lent or is still lent.
    EXPECT_EQ(pool_.AcquireSocket(), 0);
}

// A hardware status and which of the four indicators it has to show; several may be on together.
struct IndicatorCase {
    int hardwareStatus;
    Indicators shown;
};

// Bit 0x100 lights the minus indicator and 0x200 the plus one, so 0x300 lights both, and OK goes
// off with them. Bits 0x2, 0x1000 and 0x200000 each light the fault indicator while OK stays on
// beneath it. With 0x1 alone nothing is shown at all.
TEST_F(MainWindowTest, IndicatorsFollowTheHardwareStatusBits) {
    const IndicatorCase cases[] = {
        {0x0, {.ok = true, .fault = false, .plus = false, .minus = false}},
        {0x100, {.ok = false, .fault = false, .plus = false, .minus = true}},
        {0x300, {.ok = false, .fault = false, .plus = true, .minus = true}},
        {0x2, {.ok = true, .fault = true, .plus = false, .minus = false}},
        {0x1, {.ok = false, .fault = false, .plus = false, .minus = false}},
        {0x1000, {.ok = true, .fault = true, .plus = false, .minus = false}},
        {0x200000, {.ok = true, .fault = true, .plus = false, .minus = false}},
    };
    for (const auto& [hardwareStatus, expected] : cases) {
        // A failure prints the status in decimal: 0x300 appears as 768.
        SCOPED_TRACE(hardwareStatus);
        SetPolled(2, 0, 12, hardwareStatus);
        ShowPolledValues(2);
        // isHidden() tells the label's own state and not whether it is on screen, so these checks
        // work although the window is never shown.
        EXPECT_EQ(!Find<QLabel>("Status2OK")->isHidden(), expected.ok);
        EXPECT_EQ(!Find<QLabel>("Status2ES")->isHidden(), expected.fault);
        EXPECT_EQ(!Find<QLabel>("Status2FP")->isHidden(), expected.plus);
        EXPECT_EQ(!Find<QLabel>("Status2FM")->isHidden(), expected.minus);
    }
}

// The indicators share one place in the row, so their stacking decides what is seen. childAt()
// gives the topmost child that is not hidden. With 0x302 the minus indicator covers the fault one;
// with 0x2 it is hidden, and the fault indicator must cover OK, which is on as well.
TEST_F(MainWindowTest, TheFaultIndicatorsLieAboveOk) {
    SetPolled(1, 0, 12, 0x302);
    ShowPolledValues(1);
    const QWidget* row = Find<QFrame>("PanelAxis1");
    const QPoint left = Find<QLabel>("Status1FM")->geometry().center();
    EXPECT_EQ(row->childAt(left), Find<QLabel>("Status1FM"));
    SetPolled(1, 0, 12, 0x2);
    Window().Timer1Timer();
    EXPECT_EQ(row->childAt(left), Find<QLabel>("Status1ES"));
}

// One expected look covers a whole row: red means motion buttons off, black and green mean on.
enum class Look { kRed, kBlack, kGreen };

TEST_F(MainWindowTest, GroupStatusSetsColoursAndMotionButtons) {
    std::vector<std::pair<int, Look>> cases{
        {8, Look::kRed},    {20, Look::kRed},   {42, Look::kRed},   {0, Look::kRed},
        {43, Look::kBlack}, {44, Look::kGreen}, {-1, Look::kBlack}, {1000, Look::kBlack}};
    // Every status from 9 to 19 counts as ready. With 8 and 20 expected red above, both edges of
    // that range are fixed.
    for (int status = 9; status <= 19; ++status) cases.emplace_back(status, Look::kBlack);
    for (const auto& [groupStatus, look] : cases) {
        SCOPED_TRACE(groupStatus);
        SetPolled(4, 0, groupStatus, 0);
        ShowPolledValues(4);
        const bool enabled = look != Look::kRed;
        const QColor label = look == Look::kGreen ? kMovingColour
                             : enabled            ? kReadyColour
                                                  : kNotReadyColour;
        // Label numbers do not follow the slot numbers: "Label12" belongs to slot 4, the row
        // filled by SetPolled above.
        EXPECT_EQ(TextColour(Find<QLabel>("Label12")), label);
        // The name field has only two colours. While the slot number turns to the moving colour at
        // status 44, the name keeps the ready one.
        EXPECT_EQ(TextColour(Find<QLineEdit>("Edit4N1")), enabled ? kReadyColour : kNotReadyColour);
        for (const char* button : {"BitBtn4T1", "BitBtn4T2", "BitBtn4J1", "BitBtn4J2"}) {
            EXPECT_EQ(Find<QPushButton>(button)->isEnabled(), enabled) << button;
        }
        // Unlike the four motion buttons, the button without a suffix stays enabled in every
        // status, the red ones included.
        EXPECT_TRUE(Find<QPushButton>("BitBtn4")->isEnabled());
    }
}

// Nothing here sets simulationMode, so the test relies on simulation being in force once the
// window is made. The display must then read the simulated arrays and leave the polled ones alone.
TEST_F(MainWindowTest, SimulationModeShowsTheSimulatedValues) {
    Window();
    state_.AxisCount = core::kSlotCount;
    state_.positionPolling.store(true);
    SetPolled(3, 9.5, 12, 0x1);  // ignored in simulation mode
    Window().Timer1Timer();
    EXPECT_EQ(Text("Edit3P1"), "0.0000");
    // The polled 0x1 would have hidden OK, and the polled status 12 would have enabled the
    // buttons. OK shown with the buttons off therefore proves that neither value was used.
    EXPECT_FALSE(Find<QLabel>("Status3OK")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("BitBtn3T2")->isEnabled());
    EXPECT_EQ(TextColour(Find<QLineEdit>("Edit3N1")), kNotReadyColour);

    state_.SimulatedPosition[3].store(-4.25);
    // Status 12 lies in the ready range, so the motion buttons come on and the slot label takes
    // the ready colour.
    state_.SimulatedStatus[3].store(12);
    Window().Timer1Timer();
    EXPECT_EQ(Text("Edit3P1"), "-4.2500");
    EXPECT_TRUE(Find<QPushButton>("BitBtn3T2")->isEnabled());
    EXPECT_EQ(TextColour(Find<QLabel>("Label11")), kReadyColour);
}

TEST_F(MainWindowTest, DisplayTouchesOnlyTheConfiguredRowsAndOnlyWhileUpdating) {
    // All eight slots get values that would visibly change a row: another position, the moving
    // colour and the fault indicator. A row left untouched is then easy to tell.
    for (int slot = 1; slot <= core::kSlotCount; ++slot) SetPolled(slot, 1.5, 44, 0x2);
    Window();
    state_.simulationMode = false;
    state_.AxisCount = 3;
    Window().Timer1Timer();  // switch off: frozen
    EXPECT_EQ(Text("Edit1P1"), "1.00000");

    ShowPolledValues(3);
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const bool configured = slot <= 3;
        // Slots 4 to 8 hold the same values but lie beyond AxisCount, so they keep the text they
        // were created with, such as "4.00000" in row 4.
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "P1")),
                  configured ? "1.5000" : core::SlotControlName("", slot, ".00000"));
        EXPECT_EQ(Find<QLabel>(core::SlotControlName("Status", slot, "ES"))->isHidden(),
                  !configured);
        EXPECT_EQ(TextColour(Find<QLabel>(core::SlotLabelName(slot))) == kMovingColour, configured);
    }
}

// The expected heights grow by 48 px a row: three rows give 34 + 3 * 48 = 178 for the jog column
// and 82 + 3 * 48 = 226 for the command columns. The command height for 7 rows and both heights
// for 8 come out one pixel below that sum, at 417, 417 and 465.
struct LayoutCase {
    const char* boxText;
    int rowsShown;
    int jogHeight;      // px
    int commandHeight;  // px
};

// The text of the box alone drives the layout. Text that starts with no number, an empty box and a
// negative count give no rows, "12" is held to 8, and " 5x" counts as 5 because the leading number
// is taken.
TEST_F(MainWindowTest, AxisCountBoxLaysOutRowsAndColumnHeights) {
    const LayoutCase cases[] = {
        {"3", 3, 178, 226}, {"0", 0, 34, 82},     {"", 0, 34, 82},    {"abc", 0, 34, 82},
        {"1", 1, 82, 130},  {"7", 7, 370, 417},   {"8", 8, 417, 465}, {"12", 8, 417, 465},
        {"-2", 0, 34, 82},  {" 5x", 5, 274, 322},
    };
    auto* box = Find<QLineEdit>("NumberofAxes");
    EXPECT_EQ(box->text(), "8");
    EXPECT_TRUE(box->isReadOnly());
    for (const auto& [boxText, rowsShown, jogHeight, commandHeight] : cases) {
        SCOPED_TRACE(boxText);
        // Going back to 8 rows before each case makes the cases independent of their order and
        // gives the full window height to compare with.
        box->setText("8");
        const int fullHeight = Window().centralWidget()->height();
        box->setText(boxText);
        EXPECT_EQ(Find<QFrame>("PanelJ1")->height(), jogHeight);
        EXPECT_EQ(Find<QFrame>("PanelT1")->height(), commandHeight);
        EXPECT_EQ(Find<QFrame>("PanelT2")->height(), commandHeight);
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            const bool shown = slot <= rowsShown;
            EXPECT_EQ(!Find<QFrame>(core::SlotControlName("PanelAxis", slot))->isHidden(), shown)
                << slot;
            EXPECT_EQ(!Find<QLineEdit>(core::SlotControlName("Edit", slot, "T1"))->isHidden(),
                      shown)
                << slot;
            for (const char* suffix : {"T1", "T2", "J1", "J2"}) {
                EXPECT_EQ(
                    !Find<QPushButton>(core::SlotControlName("BitBtn", slot, suffix))->isHidden(),
                    shown)
                    << slot << suffix;
            }
            // The layout also records in the shared state which slots are shown, so these flags
            // have to agree with the widgets for every slot.
            EXPECT_EQ(state_.shown[slot].load(), shown) << slot;
        }
        // For "8" and "12" all rows remain and the height cannot shrink, so only smaller counts
        // are compared.
        if (rowsShown < core::kSlotCount) {
            EXPECT_LT(Window().centralWidget()->height(), fullHeight);
        }
    }
}

// A row whose selection box is unticked keeps its buttons as they were. The layout run by the new
// count may not bring back the hidden button of row 2, while row 3, still selected, shows its own.
TEST_F(MainWindowTest, LayoutKeepsTheButtonsOfAnUnselectedRow) {
    Find<QCheckBox>("CheckBox2")->setChecked(false);
    Find<QPushButton>("BitBtn2T2")->hide();
    Find<QLineEdit>("NumberofAxes")->setText("4");
    EXPECT_TRUE(Find<QPushButton>("BitBtn2T2")->isHidden());
    EXPECT_FALSE(Find<QPushButton>("BitBtn3T2")->isHidden());
}

// Three effects of one activation: box 1 is ticked again, the hidden "+" of row 2 returns because
// the mode is still relative, and row 3 stays hidden because only two rows are configured.
TEST_F(MainWindowTest, ActivationTicksTheFirstBoxAndLaysTheRowsOutAgain) {
    Find<QLineEdit>("NumberofAxes")->setText("2");
    Find<QCheckBox>("CheckBox1")->setChecked(false);
    Find<QPushButton>("BitBtn2T2")->hide();  // as absolute mode does
    Window().FormActivate();
    EXPECT_TRUE(Find<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Find<QPushButton>("BitBtn2T2")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("BitBtn3T2")->isHidden());
}

TEST_F(MainWindowTest, InitialLookOfTheWindow) {
    EXPECT_EQ(Window().windowTitle(), "XPS Virtual Front Panel");
    const std::pair<const char*, const char*> captions[] = {
        {"BitBtn9", "Quit"},        {"Button1", "Update"},     {"BitBtn10", " Re-Init All"},
        {"BitBtnSTOP", "STOP ALL"}, {"BitBtnAbs", "Absolute"}, {"BitBtnRel", "Relative"},
        {"BitBtnJog", "Jog"},       {"BitBtn1T1", "-"},        {"BitBtn8T2", "+"},
        {"BitBtn5J1", "<<"},        {"BitBtn5J2", ">>"},       {"BitBtn7", "Re-Init"},
    };
    for (const auto& [name, caption] : captions) {
        EXPECT_EQ(Find<QPushButton>(name)->text(), caption) << name;
    }
    // The button of the current mode is disabled, so the window starts in relative mode; the
    // labels and panels below agree with that.
    EXPECT_FALSE(Find<QPushButton>("BitBtnRel")->isEnabled());
    EXPECT_TRUE(Find<QLabel>("Labelsimulation")->isHidden());
    EXPECT_FALSE(Find<QLabel>("LabelRelative")->isHidden());
    EXPECT_TRUE(Find<QLabel>("LabelAbsolute")->isHidden());
    EXPECT_TRUE(Find<QLabel>("LabelJog")->isHidden());
    EXPECT_EQ(Find<QLabel>("LabelAbsolute")->text(), "ABSOLUTE  MODE");
    EXPECT_TRUE(Find<QFrame>("PanelJ1")->isHidden());
    EXPECT_TRUE(Find<QFrame>("PanelT2")->isHidden());
    EXPECT_FALSE(Find<QFrame>("PanelT1")->isHidden());
    // The display timer runs from creation. The start timer is armed only when the window is
    // shown, which this test never does.
    EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
    EXPECT_FALSE(Find<QTimer>("Timer2")->isActive());
    const char* names[] = {"X-Axis",       "Y-axis",       "Z-axis",   "Theta-X-axis",
                           "Theta-Y-axis", "Theta-Z-axis", "Actuator", "Dummy"};
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "N1")), names[slot - 1]);
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "P1")),
                  core::SlotControlName("", slot, ".00000"));
        EXPECT_EQ(Find<QLabel>(core::SlotLabelName(slot))->text(), QString::number(slot));
        // Rows lie 48 px apart from 120 px down, which puts row 8 at 120 + 48 * 7 = 456.
        EXPECT_EQ(Find<QFrame>(core::SlotControlName("PanelAxis", slot))->geometry().top(),
                  120 + 48 * (slot - 1));
        EXPECT_TRUE(Find<QCheckBox>(core::SlotControlName("CheckBox", slot))->isChecked());
        // The selection boxes are ticked but hidden at the start, so every row counts as selected
        // without a box to be seen.
        EXPECT_TRUE(Find<QCheckBox>(core::SlotControlName("CheckBox", slot))->isHidden());
        EXPECT_EQ(Window().Tables().slotLabels[slot], Find<QLabel>(core::SlotLabelName(slot)));
    }
}

// A worker looks at the switch between passes. Off and on again within one pass goes unnoticed by
// the first worker, which carries on while the third click starts another, so two run. Switching
// off for longer ends both.
TEST_F(MainWindowTest, UpdatePressedTwiceWithinOnePassLeavesTwoWorkersUntilSwitchedOff) {
    // The one shown slot has no connection: each pass fails at once and puts its line on the
    // strip, then pauses over 150 ms, so the two clicks right after a line land within a pass.
    Find<QLineEdit>("NumberofAxes")->setText("1");
    state_.simulationMode = false;
    auto* button = Find<QPushButton>("Button1");
    EXPECT_EQ(button->text(), "Update");
    button->click();
    EXPECT_EQ(button->text(), "Stop update");
    // The wait sets the moment of the following clicks: the line appears when a pass has failed,
    // and the worker then pauses.
    ASSERT_TRUE(dialogs_->WaitForNotices(1)) << "the first worker's failed pass";
    button->click();
    EXPECT_EQ(button->text(), "Continuous update");
    button->click();
    EXPECT_EQ(button->text(), "Stop update");
    EXPECT_EQ(polling_.RunningWorkers(), 2);

    button->click();
    EXPECT_TRUE(test::WaitUntil([&] { return polling_.RunningWorkers() == 0; }));
    const QStringList notices = dialogs_->Notices();
    EXPECT_TRUE(notices.front().startsWith("Get position : ")) << notices.front().toStdString();
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << "polling opens no box";
}

// The handler stops its own timer, so continuous update is started once and not at every tick.
TEST_F(MainWindowTest, StartTimerStartsContinuousUpdateOnce) {
    state_.simulationMode = true;
    Window().show();
    ASSERT_TRUE(Find<QTimer>("Timer2")->isActive());
    Window().Timer2Timer();
    EXPECT_TRUE(polling_.IsOn());
    EXPECT_FALSE(Find<QTimer>("Timer2")->isActive());
    EXPECT_EQ(Find<QPushButton>("Button1")->text(), "Stop update");
    // In simulation mode the worker ends at once.
    EXPECT_TRUE(test::WaitUntil([&] { return polling_.RunningWorkers() == 0; }));
    // A second call must leave the update on. If the handler merely pressed the switch, this call
    // would turn it off.
    Window().Timer2Timer();
    EXPECT_TRUE(polling_.IsOn());
}

// The click is answered in three ways, tried in turn: in simulation mode with a fixed text, with
// no free connection with another, and otherwise with the error of the failed status request.
TEST_F(MainWindowTest, SlotLabelClicksShowWhyNoStatusText) {
    Window().show();
    state_.simulationMode = true;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        QTest::mouseClick(Find<QLabel>(core::SlotLabelName(slot)), Qt::LeftButton);
    }
    EXPECT_EQ(dialogs_->Messages(),
              QStringList(core::kSlotCount, "Simulation mode, status not readable"));
    // Only the left button clicks.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(Find<QLabel>("Label8"), button);
    }
    EXPECT_EQ(dialogs_->Messages().size(), core::kSlotCount);

    state_.simulationMode = false;
    std::vector<int> lent;
    // Lends every entry below kStopSocket, so that the click finds none left for its request.
    for (int i = 0; i < core::ConnectionPool::kStopSocket; ++i) {
        lent.push_back(pool_.AcquireSocket());
    }
    QTest::mouseClick(Find<QLabel>("Label16"), Qt::LeftButton);
    // Outside simulation mode the box may come after the click has returned, so the test waits for
    // the count to rise by one before it reads the last message.
    ASSERT_TRUE(dialogs_->WaitForMessages(core::kSlotCount + 1));
    EXPECT_EQ(dialogs_->Messages().back(), "No Socket usable to read status");

    for (int socketId : lent) pool_.ReleaseSocket(socketId);
    QTest::mouseClick(Find<QLabel>("Label8"), Qt::LeftButton);
    ASSERT_TRUE(dialogs_->WaitForMessages(core::kSlotCount + 2));
    EXPECT_TRUE(dialogs_->Messages().back().startsWith("Get group status : "));
    EXPECT_EQ(pool_.AcquireSocket(), 0);  // given back
}

// A stray key right after the start lands on the axis count box, which ignores it.
TEST_F(MainWindowTest, TheFocusStartsOnTheAxisCountBoxSoAStrayKeyDoesNotQuit) {
    state_.simulationMode = true;
    Window().show();
    // No widget has the focus until the window is active, so the check below would fail without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("NumberofAxes"));
    // Space presses a focused button, and Return or Enter can do so in a dialog. Had the focus
    // started on "Quit", one of these keys could have closed the window.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key);  // to whatever has the focus
    }
    EXPECT_FALSE(Window().IsClosed());
    EXPECT_TRUE(Window().isVisible());
}

// A notice with its time, text and count, and the line the strip has to make of it.
struct StripLineCase {
    platform::Notices::Entry entry;
    QString line;
};

// Hours, minutes and seconds are padded to two digits, so 9:5:7 becomes "09:05:07". A count of 1
// adds nothing, a count of 3 adds two spaces and the multiplication sign with 3. The line break
// "\n\r" inside a text is reduced to "\n".
TEST_F(MainWindowTest, AStripLineShowsTheTimeTheTextAndHowOftenItCame) {
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 7));
    const StripLineCase cases[] = {
        {{at, "Get position : Timeout", 1}, "09:05:07  Get position : Timeout"},
        {{at, "Get position : Timeout", 3}, QString("09:05:07  Get position : Timeout  \u00D73")},
        {{at, "first\n\rsecond", 12}, QString("09:05:07  first\nsecond  \u00D712")},
    };
    for (const auto& [entry, line] : cases) {
        EXPECT_EQ(MessageStrip::LineText(entry), line) << entry.text.toStdString();
    }
}

// The notices belong to the whole program and not to the window, so they are emptied before and
// after each test; otherwise lines of one test would show up in the next.
class MessageStripTest : public MainWindowTest {
protected:
    MessageStripTest() { platform::CurrentNotices().Clear(); }
    ~MessageStripTest() override { platform::CurrentNotices().Clear(); }

    QListWidget* Strip() { return Find<QListWidget>("MessageStrip"); }
    QStringList Lines() {
        QStringList lines;
        for (int row = 0; row < Strip()->count(); ++row) lines.append(Strip()->item(row)->text());
        return lines;
    }
    // Every shown control of the window's client area but the strip's panel.
    QRect ControlsArea() {
        // Starts as a null rectangle, which takes over the first child's geometry when united with
        // it, so the empty start does not pull the area towards the origin.
        QRect area;
        for (const QWidget* child :
             Window().centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName() != "PanelMessages" && !child->isHidden()) {
                area |= child->geometry();
            }
        }
        return area;
    }
};

// The four notices make two lines. "Get position" comes first, third and fourth, is counted to 3
// and moves back to the top although another text came between.
TEST_F(MessageStripTest, NewestFirstARepeatCountsUpAndClearEmptiesIt) {
    ASSERT_NE(Strip(), nullptr);
    auto* clear = Find<QPushButton>("ClearMessages");
    EXPECT_EQ(Strip()->accessibleName(), "Messages");
    EXPECT_EQ(clear->accessibleName(), "Clear messages");
    EXPECT_EQ(clear->text(), "Clear");
    EXPECT_EQ(Strip()->count(), 0);

    for (const char* text : {"Get position : Timeout", "Move relative : Killed",
                             "Get position : Timeout", "Get position : Timeout"}) {
        platform::CurrentDialogs().Notify(text);
    }
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString("  Get position : Timeout  \u00D73")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("  Move relative : Killed")) << lines[1].toStdString();
    // The first eight characters have to be a valid time of day; its value depends on when the
    // test runs and is not compared.
    EXPECT_TRUE(QTime::fromString(lines[0].left(8), "hh:mm:ss").isValid())
        << lines[0].toStdString();

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(Strip()->count(), 0);
    // Clearing empties the stored notices too, not just the list widget that displays them.
    EXPECT_TRUE(platform::CurrentNotices().Entries().empty());
}

TEST_F(MessageStripTest, FourLinesInViewTheRestAScrollAway) {
    ASSERT_NE(Strip(), nullptr);
    Window().show();
    // The texts differ by their number, because equal ones would be counted up in one line and
    // leave nothing to scroll to.
    for (int i = 1; i <= 6; ++i) platform::CurrentDialogs().Notify(QString("Notice %1").arg(i));
    ASSERT_EQ(Strip()->count(), 6);
    const QRect view = Strip()->viewport()->rect();
    for (int row = 0; row < MessageStrip::kLinesInView; ++row) {
        EXPECT_TRUE(view.contains(Strip()->visualItemRect(Strip()->item(row)))) << row;
    }
    // Row indices start at 0, so index kLinesInView is the first line that must not fit whole.
    EXPECT_FALSE(view.contains(Strip()->visualItemRect(Strip()->item(MessageStrip::kLinesInView))));
    EXPECT_GT(Strip()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(Strip()->item(0)->text().endsWith("Notice 6"));
}

// Under the lowest shown control, as wide as they are, however many rows and columns show.
TEST_F(MessageStripTest, SitsUnderTheRowsAndColumnsAndTheWindowFitsIt) {
    Window().show();
    auto* panel = Find<QFrame>("PanelMessages");
    ASSERT_NE(panel, nullptr);
    // The count and the mode each change which controls are shown and how far they reach, so the
    // strip is checked in all six combinations after the window is already open.
    for (const char* axisCount : {"8", "3", "0"}) {
        for (const char* mode : {"BitBtnJog", "BitBtnRel"}) {
            SCOPED_TRACE(std::string(axisCount) + " " + mode);
            Find<QLineEdit>("NumberofAxes")->setText(axisCount);
            Find<QPushButton>(mode)->click();
            const QRect controls = ControlsArea();
            EXPECT_FALSE(panel->isHidden());
            EXPECT_GT(panel->geometry().top(), controls.bottom());
            EXPECT_EQ(panel->geometry().left(), 0);
            EXPECT_EQ(panel->geometry().right(), controls.right());
            // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1 for the
            // height needed. The next check keeps the space left under the strip below 20 px.
            EXPECT_GE(Window().centralWidget()->height(), panel->geometry().bottom() + 1);
            EXPECT_LT(Window().centralWidget()->height(), panel->geometry().bottom() + 20);
        }
    }
}

// Asks the accessibility layer and not the widget's property, so the result is what assistive
// software is given, including a name Qt derives from the text. A widget without an interface
// yields an empty name.
QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// Each of a row's controls says what it is and which axis, the names follow the axis shown and
// the mode, and no two controls of the window share a name.
TEST_F(MainWindowTest, EveryRowControlNamesWhatItIsAndWhichAxis) {
    // Only slot 2 is renamed; slot 1 keeps "X-Axis", so the checks below see both a new name and
    // one from creation.
    Window().ShowSlotName(2, "GROUP2.POS");
    const auto& t = Window().Tables();
    QStringList names;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 t.slotLabels[slot], t.okIndicators[slot], t.faultIndicators[slot],
                 t.plusIndicators[slot], t.minusIndicators[slot], t.nameEdits[slot],
                 t.positionEdits[slot], t.speedEdits[slot], t.displacementEdits[slot],
                 t.minusButtons[slot], t.plusButtons[slot], t.jogMinusButtons[slot],
                 t.jogPlusButtons[slot], t.reinitButtons[slot], t.selectionBoxes[slot]}) {
            names.append(AccessibleName(control));
            EXPECT_FALSE(names.back().isEmpty()) << control->objectName().toStdString();
        }
    }
    // The set drops repeats, so it is as large as the list only when all names differ.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "a name repeats";
    EXPECT_EQ(AccessibleName(t.positionEdits[2]), "Position of GROUP2.POS");
    EXPECT_EQ(AccessibleName(t.reinitButtons[2]), "Re-Init GROUP2.POS");
    EXPECT_EQ(AccessibleName(t.jogPlusButtons[2]), "Jog forward, GROUP2.POS");
    EXPECT_EQ(AccessibleName(t.minusButtons[1]), "Move back by the displacement, X-Axis");
    EXPECT_EQ(AccessibleName(t.displacementEdits[1]), "Displacement of X-Axis");

    Find<QPushButton>("BitBtnAbs")->click();
    // In absolute mode the minus button becomes "Go", and its spoken name and that of the field
    // beside it have to change with it.
    ASSERT_EQ(t.minusButtons[1]->text(), "Go");
    EXPECT_EQ(AccessibleName(t.minusButtons[1]), "Go to the target, X-Axis");
    EXPECT_EQ(AccessibleName(t.displacementEdits[1]), "Target of X-Axis");

    auto* axisCount = Find<QLineEdit>("NumberofAxes");
    EXPECT_EQ(AccessibleName(axisCount), "Number of axes");
    for (const char* key : {"C the FTP client", "M the maintenance window",
                            "G the gathering file viewer", "R the raster scan"}) {
        EXPECT_TRUE(axisCount->toolTip().contains(key)) << key;
    }
}

// The colours set in code, on their own background: the program's own hues on a light palette,
// a contrast of at least 4.5:1 under a dark one. The table goes to the test's output.
TEST_F(MainWindowTest, ColouredTextsKeepTheirHuesOnALightPaletteAndReadOnADarkOne) {
    // The palette in force before the test is kept and set again at the end, as it applies to the
    // whole application and would otherwise reach later tests.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    for (const auto& [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, "#1e1e1e"},
             {QPalette::Base, "#1e1e1e"},
             {QPalette::Button, "#3c3c3c"},
             {QPalette::WindowText, "#e0e0e0"},
             {QPalette::Text, "#e0e0e0"},
             {QPalette::ButtonText, "#e0e0e0"}}) {
        dark.setColor(role, colour);
    }
    struct Coloured {
        const char* name;
        QColor hue;  // on the light palette
        bool text;   // the text's colour, or an indicator's own background
    };
    const Coloured coloured[] = {
        {"Edit1P1", Qt::blue, true},        {"BitBtnSTOP", Qt::red, true},
        {"Labelsimulation", Qt::red, true}, {"Edit1N1", kNotReadyColour, true},
        {"Label8", kNotReadyColour, true},  {"Status1OK", Qt::green, false},
        {"Status1ES", Qt::red, false},
    };
    for (const auto& [paletteName, palette] :
         {std::pair<const char*, QPalette>{"light", light}, {"dark", dark}}) {
        // The palette is changed before the window is built anew, so its colours are worked out
        // under that palette from the start.
        QApplication::setPalette(palette);
        window_.reset();
        ShowPolledValues(1);
        for (const Coloured& c : coloured) {
            SCOPED_TRACE(std::string(paletteName) + " " + c.name);
            auto* widget = Find<QWidget>(c.name);
            const QPalette& p = widget->palette();
            const QColor text = p.color(widget->foregroundRole());
            const QColor background = p.color(widget->backgroundRole());
            const double contrast = ContrastRatio(text, background);
            std::printf("%-5s %-16s text %s on %s  %5.2f:1\n", paletteName, c.name,
                        qPrintable(text.name()), qPrintable(background.name()), contrast);
            // Indicators keep their hue as background under both palettes, so here it is the text
            // on them that has to reach the contrast. For coloured texts the hue is exact on the
            // light palette only; on the dark one it may shift until it is readable.
            if (!c.text) {
                EXPECT_EQ(background, c.hue);
                EXPECT_GE(contrast, kTextContrast);
            } else if (palette == light) {
                EXPECT_EQ(text, c.hue);
            } else {
                EXPECT_GE(contrast, kTextContrast);
            }
        }
    }
    QApplication::setPalette(light);
}

// An application style sheet that colours every label and edit leaves the status cells their
// colours and the positions their blue, as drawn.
TEST_F(MainWindowTest, AnApplicationStyleSheetKeepsTheStatusColours) {
    qApp->setStyleSheet(
        "QLabel { background-color: #333333; color: #ffffff; }"
        "QLineEdit { background-color: #202020; color: #ffffff; }");
    ShowPolledValues(1);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    const QImage ok = Find<QLabel>("Status1OK")->grab().toImage();
    const QImage position = Find<QLineEdit>("Edit1P1")->grab().toImage();
    // Both images are taken by now, so the sheet can go before the checks; it applies to the whole
    // application.
    qApp->setStyleSheet(QString());
    // A single pixel near the left edge at half height stands for the cell's background.
    EXPECT_EQ(QColor(ok.pixel(4, ok.height() / 2)), QColor(Qt::green));
    bool blue = false;
    for (int y = 0; y < position.height() && !blue; ++y) {
        for (int x = 0; x < position.width() && !blue; ++x) {
            const QColor pixel(position.pixel(x, y));
            // The limits leave room for smoothed glyph edges, yet neither colour of the style
            // sheet passes: white has too much red and green, and #202020 has a blue of only 32.
            blue = pixel.blue() > 150 && pixel.red() < 100 && pixel.green() < 100;
        }
    }
    EXPECT_TRUE(blue) << "no blue text drawn in the position";
}

// F10 opens the menu bar from the keyboard; Ctrl+Q is "Quit" and F1 the help.
TEST_F(MainWindowTest, TheMenuBarAndTheMainCommandsAreReachedFromTheKeyboard) {
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    QTest::keyClick(&Window(), Qt::Key_F10);
    auto* bar = Find<QMenuBar>("MainMenu1");
    ASSERT_NE(bar->activeAction(), nullptr) << "F10 opened no menu";
    EXPECT_EQ(bar->activeAction()->text(), "Setup");
    // Leaves the menu bar again, so no open menu stays behind when the window is destroyed.
    bar->setActiveAction(nullptr);
    // Compared with Qt's standard keys, so the test follows whatever the platform assigns to
    // quitting and to help.
    EXPECT_EQ(Find<QPushButton>("BitBtn9")->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(Find<QAction>("Help1")->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

}  // namespace
}  // namespace quorvel::app
