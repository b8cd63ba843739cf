// The start-up configuration check and the restore command end to end: the program's start
// against an in-process emulator whose system.ini each test chooses, over real sockets and FTP.
#include "app/configcheck.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/main.h"
#include "app/startup.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/systemini.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "ftp/ftpservice.h"
#include "ftp/nclientftp.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::app {
namespace {

using Kind = test::ScriptedDialogs::Kind;

// The tests compare this text character for character with what the scripted dialogs recorded, so
// the line feed before the carriage return is part of the expectation, as is the wording.
constexpr char kQuestion[] =
    "For optimum results,\n\rthe XPS configuration file \"system.ini\" must be temporary "
    "modified.";
constexpr char kRestoreQuestion[] = "Restore original \"system.ini\" in XPS";
// Relative to the emulated controller's disk: PathOf turns it into a path on this machine and File
// reads its bytes.
constexpr char kConfigFile[] = "Admin/Config/system.ini";
constexpr char kKeptFile[] = "Admin/Config/system.sav";

// The layout is uneven on purpose of coverage: one key is indented by a tab and spelled
// "Plugnumber", and [G2.B] follows its group with no blank line and has no StageName. The expected
// labels 5 and 7 hold only if the reader accepts all of that.
constexpr char kSingleAxisIni[] =
    "[GROUPS]\n"
    "SingleAxisInUse = G1, G2\n"
    "XYInUse =\n"
    "XYZInUse =\n"
    "MultipleAxesInUse =\n"
    "\n"
    "[G1]\n"
    "PositionerInUse = A\n"
    "\n"
    "[G1.A]\n"
    "\tPlugnumber = 5\n"
    "StageName = S-A\n"
    "\n"
    "[G2]\n"
    "PositionerInUse = B\n"
    "[G2.B]\n"
    "PlugNumber = 7\n";

// One single-axis group, then what each test adds to GROUPS and the sections it adds.
QByteArray SystemIni(const QByteArray& otherLists, const QByteArray& sections) {
    // otherLists lands inside [GROUPS], directly after SingleAxisInUse, so it must consist of
    // whole lines that end in a line feed. sections goes at the very end, after G1.A, and has to
    // begin with a section header or a blank line, or its first keys would belong to G1.A.
    return "[GROUPS]\nSingleAxisInUse = G1\n" + otherLists +
           "\n[G1]\nPositionerInUse = A\n\n[G1.A]\nPlugNumber = 5\nStageName = S-A\n" + sections;
}

// The keys of XY1 are spelled "Plugnumber" and "Stagename", while a rewrite writes "PlugNumber"
// and "StageName". That difference lets a byte comparison tell a line carried over from the old
// file from one written for a new group.
const QByteArray kXyIni =
    SystemIni("XYInUse = XY1\nXYZInUse =\nMultipleAxesInUse =\n",
              "\n[XY1]\nPositionerInUse = X, Y\n\n[XY1.X]\nPlugnumber = 3\nStagename = S-X\n"
              "\n[XY1.Y]\nPlugnumber = 4\nStagename = S-Y\n");

class ConfigCheckTest : public ::testing::Test {
protected:
    // The program is closed here, in the destructor's body, while the scripted dialogs, the folder
    // and the controller are still members in working order. Left to member destruction alone, the
    // window would not be closed through CloseWindow and its result would go unchecked.
    ~ConfigCheckTest() override { EndProgram(); }

    // Call this before RunStart: it writes the XPS.INI through which the program finds the
    // emulator. The short reboot time keeps the tests that wait for a restart quick.
    void StartController(const QByteArray& systemIni = {}) {
        controller_ = std::make_unique<test::EmulatorRig>(
            dir_.path(), test::RigOptions{.systemIni = systemIni, .rebootSeconds = 0.2});
        // A failed ASSERT leaves only this helper, not the test that called it. The same holds for
        // the ones in RunStart.
        ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), controller_->Settings()));
    }

    // One start of the program as far as its message loop; a program still running ends first.
    void RunStart() {
        // The old program goes first so that two never share the temp folder and the settings
        // file. dir_ and controller_ outlive it, so a second start finds what the first left
        // behind, such as system.sav or a rewritten system.ini.
        EndProgram();
        QStringList arguments = QStringList{"quorvel"} + test::ProgramOptions(dir_.path());
        platform::Paths paths = platform::Paths::FromArguments(arguments);
        ASSERT_TRUE(paths.EnsureTempFolder()) << paths.error().toStdString();
        application_ = std::make_unique<Application>(paths);
        application_->CreateWindows();
        application_->RunStartCheck();
        // The check goes on after RunStartCheck returns, so events are processed until it reports
        // its end. Answers to its questions must therefore be queued before RunStart is called.
        ASSERT_TRUE(test::WaitUntil([&] { return application_->StartCheckEnded(); }, 20000))
            << "the start check's end";
    }

    // May be called repeatedly and with no program running: RunStart, the destructor and some
    // tests all call it. HasWindows covers a start that failed before its windows were made. For a
    // window that the program has closed itself, CloseWindow is expected to report success as
    // well.
    void EndProgram() {
        if (application_ && application_->HasWindows()) {
            EXPECT_TRUE(test::CloseWindow(Window()));
        }
        application_.reset();
    }

    QString SettingsPath() const { return dir_.filePath("XPS.INI"); }
    // The temp folder is created by RunStart. A test that puts a file there before the first start
    // has to make the folder itself.
    QString Local(const char* name) const { return dir_.filePath("temp/") + name; }

    core::AppState& State() { return application_->State(); }
    TForm1& Window() { return application_->MainWindow(); }
    ftp::TFNClientFTP& FtpWindow() { return application_->FtpWindow(); }

    template <typename Object>
    Object* Find(const QString& name) {
        // The name is reported before the pointer is returned, because the callers use the result
        // at once without a check of their own.
        auto* object = Window().findChild<Object*>(name);
        EXPECT_NE(object, nullptr) << name.toStdString();
        return object;
    }

    QString Text(const QString& edit) { return Find<QLineEdit>(edit)->text(); }
    QString Label(int slot) { return Find<QLabel>(core::SlotLabelName(slot))->text(); }
    QAction* RestoreItem() { return Find<QAction>("RestoreXPSSysteminifile1"); }

    // Interactions since the last call, as "kind:text".
    QStringList NewInteractions() {
        // seen_ marks how far the list has been read and is not reset by a new start, so each call
        // returns what happened since the previous call, even across several runs. The kind is put
        // in front so that a question and a plain message with equal text do not compare equal.
        QStringList seen;
        const auto all = dialogs_->Interactions();
        for (std::size_t i = seen_; i < all.size(); ++i) {
            seen.append(QString::number(static_cast<int>(all[i].kind)) + ":" + all[i].text);
        }
        seen_ = all.size();
        return seen;
    }

    static QString Asked(Kind kind, const QString& text) {
        return QString::number(static_cast<int>(kind)) + ":" + text;
    }

    // The controller's configuration as it is on its disk.
    QString ControllerValue(const QString& section, const QString& key) {
        // The file is opened anew for each value, so a change made by the last upload or restore
        // is seen. The default "absent" separates a missing key from one present with an empty
        // value: a test that expects "" also proves that the key exists.
        return platform::IniFile(controller_->PathOf(kConfigFile),
                                 platform::IniFile::Mode::kReadOnly)
            .ReadString(section, key, "absent");
    }

    // Counts over the whole life of the emulator, not per start: a rewrite followed by a restore
    // gives 2.
    int Reboots() { return controller_->Journal().filter("Reboot").size(); }

    // The controller rebooted: it dropped the program's FTP connection, loaded `groups` and
    // takes connections again.
    void ExpectRebootedInto(const std::vector<std::string>& groups) {
        // The order matters. The lost FTP connection shows that the reboot has begun; then the new
        // groups must be loaded, and last the controller must accept connections, which a
        // following RunStart depends on. The program must still exist here, since its FTP service
        // is asked. Group names are compared in order, too.
        EXPECT_TRUE(test::WaitUntil([&] { return !application_->Ftp().IsConnected(); }));
        EXPECT_TRUE(
            test::WaitUntil([&] { return (*controller_)->Model().GroupNames() == groups; }, 10000));
        EXPECT_TRUE(controller_->WaitUntilBack());
    }

    void ExpectNormalStart(int axisCount) {
        EXPECT_FALSE(State().simulationMode);
        EXPECT_TRUE(State().ControllerSocketsOpen);
        EXPECT_FALSE(State().ShutdownRequested);
        EXPECT_FALSE(Window().IsClosed());
        EXPECT_EQ(State().AxisCount, axisCount);
        EXPECT_EQ(Text("NumberofAxes"), QString::number(axisCount));
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            // isHidden tells whether the panel itself was hidden, whatever the state of its
            // parents. With axisCount 2, panels 1 and 2 must not be hidden and those from 3 up
            // must be.
            EXPECT_EQ(Find<QFrame>(core::SlotControlName("PanelAxis", slot))->isHidden(),
                      slot > axisCount)
                << slot;
        }
    }

    // Slots count from 1. The group name is checked twice, in the edit field and in the shared
    // state, as the two could drift apart; the label carries the plug number where the file gives
    // one.
    void ExpectSlot(int slot, const char* group, const char* positioner, const char* label) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Text(core::SlotControlName("Edit", slot, "N1")), group);
        EXPECT_STREQ(State().GroupName[slot].c_str(), group);
        EXPECT_STREQ(State().PositionerName[slot].c_str(), positioner);
        EXPECT_EQ(Label(slot), label);
    }

    void ExpectSimulationMode() {
        EXPECT_TRUE(State().simulationMode);
        EXPECT_FALSE(State().ControllerSocketsOpen);
        // Without a configuration to count from, every slot is in use, and the first slot shows
        // its built-in name and number instead of values from a system.ini.
        EXPECT_EQ(State().AxisCount, core::kSlotCount);
        EXPECT_FALSE(Find<QLabel>("Labelsimulation")->isHidden());
        EXPECT_FALSE(RestoreItem()->isVisible());
        EXPECT_FALSE(Window().IsClosed());
        EXPECT_EQ(Text("Edit1N1"), "X-Axis");
        EXPECT_EQ(Label(1), "1");
    }

    // Members are destroyed from the last to the first: the application goes before the controller
    // it talks to, and the scripted dialogs go last, so they are in place for as long as anything
    // could open a dialog. Keep this order when adding members.
    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    std::unique_ptr<test::EmulatorRig> controller_;
    std::unique_ptr<Application> application_;
    std::size_t seen_ = 0;  // interactions NewInteractions has handed out
};

TEST_F(ConfigCheckTest, SingleAxisGroupsFillTheAxisTableWithoutAQuestion) {
    StartController(kSingleAxisIni);
    RunStart();
    ExpectNormalStart(2);
    ExpectSlot(1, "G1", "G1.A", "5");
    ExpectSlot(2, "G2", "G2.B", "7");
    // Two groups fill two slots, so the third keeps the name it had before the check.
    EXPECT_EQ(Text("Edit3N1"), "Z-axis");
    EXPECT_TRUE(NewInteractions().isEmpty());
    EXPECT_FALSE(RestoreItem()->isVisible());  // no earlier rewrite left system.sav

    // The local copies, and the FTP window's editor showing the file.
    EXPECT_EQ(test::ReadFileBytes(Local("system.ini")), kSingleAxisIni);
    EXPECT_EQ(test::ReadFileBytes(Local("system.use")), kSingleAxisIni);
    // The editor puts an empty line in front of the file's text, hence the first entry.
    EXPECT_EQ(FtpWindow().EditorLines().mid(0, 3),
              QStringList({"", "[GROUPS]", "SingleAxisInUse = G1, G2"}));
    EXPECT_EQ(FtpWindow().findChild<QLabel*>("Label3")->text(), "/Admin/Config");
    // The leading space ties the match to the start of the file name in a listing line, so a
    // longer name that merely ends in "system.ini" does not count.
    EXPECT_TRUE(FtpWindow().ListingLines().filter(" system.ini").size() == 1);
}

TEST_F(ConfigCheckTest, XyGroupIsRewrittenKeptAndTheControllerRebooted) {
    StartController(kXyIni);
    // The answer is queued before the start because the question comes up while RunStart is
    // waiting.
    dialogs_->QueueConfirm(true);
    RunStart();
    EXPECT_EQ(NewInteractions(), QStringList({Asked(Kind::kConfirmOkCancel, kQuestion),
                                              Asked(Kind::kMessage, CheckTerminationMessage())}));
    EXPECT_TRUE(State().ShutdownRequested);
    EXPECT_TRUE(test::ClosingEnded(Window()));

    // Each positioner of XY1 becomes a group of its own, named by an axis letter put before the
    // old group name: X gives XXY1 and Y gives YXY1. They are appended to G1, and the list is
    // written with bare commas.
    EXPECT_EQ(ControllerValue("GROUPS", "SingleAxisInUse"), "G1,XXY1,YXY1");
    for (const char* key : {"XYInUse", "XYZInUse", "MultipleAxesInUse"}) {
        // The lists must be emptied, not removed: a missing key would read as "absent".
        EXPECT_EQ(ControllerValue("GROUPS", key), "") << key;
    }
    EXPECT_EQ(ControllerValue("XXY1", "PositionerInUse"), "X");
    EXPECT_EQ(ControllerValue("XXY1.X", "PlugNumber"), "3");
    EXPECT_EQ(ControllerValue("XXY1.X", "StageName"), "S-X");
    EXPECT_EQ(ControllerValue("YXY1", "PositionerInUse"), "Y");
    EXPECT_EQ(ControllerValue("YXY1.Y", "PlugNumber"), "4");
    EXPECT_EQ(ControllerValue("YXY1.Y", "StageName"), "S-Y");
    // The old file kept here and on the controller.
    EXPECT_EQ(test::ReadFileBytes(Local("system.sav")), kXyIni);
    EXPECT_EQ(controller_->File(kKeptFile), kXyIni);

    EXPECT_EQ(Reboots(), 1);
    ExpectRebootedInto({"G1", "XXY1", "YXY1"});
}

// One group of a kind that is rewritten, with positioners but neither plug numbers nor stage
// names, and what the rewrite has to fill in.
struct DefaultPlugCase {
    const char* kind;
    QByteArray lists;     // XYInUse, XYZInUse, MultipleAxesInUse
    QByteArray sections;  // of the group, without plug numbers
    const char* singleAxisInUse;
    std::vector<std::pair<const char*, const char*>> plugs;  // section, PlugNumber
};

class DefaultPlugTest : public ConfigCheckTest,
                        public ::testing::WithParamInterface<DefaultPlugCase> {};

// Group XY2 with P,Q gives XXY2.P plug 1 and YXY2.Q plug 2, and an XYZ group goes on to 3. A
// multiple-axes group numbers its new groups instead, M1G3 to M3G3, and each of them gets plug 2.
TEST_P(DefaultPlugTest, PositionersWithoutPlugNumbersGetTheirKindsDefaults) {
    const DefaultPlugCase& c = GetParam();
    StartController(SystemIni(c.lists, c.sections));
    dialogs_->QueueConfirm(true);
    RunStart();
    ASSERT_TRUE(test::ClosingEnded(Window()));
    EXPECT_EQ(ControllerValue("GROUPS", "SingleAxisInUse"), c.singleAxisInUse);
    for (const auto& [section, plug] : c.plugs) {
        EXPECT_EQ(ControllerValue(section, "PlugNumber"), plug) << section;
        // An empty value, not "absent": the rewrite writes the StageName key even if the old
        // section had none.
        EXPECT_EQ(ControllerValue(section, "StageName"), "") << section;
    }
    EXPECT_EQ(Reboots(), 1);
}

// The kind becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DefaultPlugTest,
    ::testing::Values(DefaultPlugCase{"XY",
                                      "XYInUse = XY2\nXYZInUse =\nMultipleAxesInUse =\n",
                                      "[XY2]\nPositionerInUse = P,Q\n",
                                      "G1,XXY2,YXY2",
                                      {{"XXY2.P", "1"}, {"YXY2.Q", "2"}}},
                      DefaultPlugCase{"XYZ",
                                      "XYInUse =\nXYZInUse = T\nMultipleAxesInUse =\n",
                                      "[T]\nPositionerInUse = A,B,C\n",
                                      "G1,XT,YT,ZT",
                                      {{"XT.A", "1"}, {"YT.B", "2"}, {"ZT.C", "3"}}},
                      DefaultPlugCase{"MultipleAxes",
                                      "XYInUse =\nXYZInUse =\nMultipleAxesInUse = G3\n",
                                      "[G3]\nPositionerInUse = A,B,C\n",
                                      "G1,M1G3,M2G3,M3G3",
                                      {{"M1G3.A", "2"}, {"M2G3.B", "2"}, {"M3G3.C", "2"}}}),
    [](const auto& info) { return std::string(info.param.kind); });

struct FileBytesCase {
    const char* what;
    QByteArray systemIni;
    // Compared as raw bytes. Most cases also include the line end before it, which pins the style
    // of line end on both sides; it may span several lines.
    QByteArray stageLine;             // a line the new file holds, line end included
    std::vector<std::string> groups;  // what the controller runs after the reboot
    bool noted;  // a group is left out, which a message says before the question
};

class FileBytesTest : public ConfigCheckTest,
                      public ::testing::WithParamInterface<FileBytesCase> {};

// The kept copy is the controller's file as it was; the new one changes only what it must.
TEST_P(FileBytesTest, TheControllersFilesKeepTheirBytes) {
    const FileBytesCase& c = GetParam();
    StartController(c.systemIni);
    dialogs_->QueueConfirm(true);
    RunStart();
    QStringList expected = {Asked(Kind::kConfirmOkCancel, kQuestion),
                            Asked(Kind::kMessage, CheckTerminationMessage())};
    const QStringList seen = NewInteractions();
    // The count is asserted first so that the slice below lines up. A noted group adds one message
    // ahead of the question; its text is not compared.
    ASSERT_EQ(seen.size(), expected.size() + (c.noted ? 1 : 0)) << seen.join('|').toStdString();
    EXPECT_EQ(seen.mid(c.noted ? 1 : 0), expected);

    // Both local copies must equal the controller's file before the rewrite. Local system.ini is
    // replaced by the new file, as checked further down.
    EXPECT_EQ(test::ReadFileBytes(Local("system.use")), c.systemIni);
    EXPECT_EQ(test::ReadFileBytes(Local("system.sav")), c.systemIni);
    EXPECT_EQ(controller_->File(kKeptFile), c.systemIni);
    const QByteArray rewritten = controller_->File(kConfigFile);
    // The analysis is run again on the same input and compared with what reached the controller,
    // so any change on the way, such as a converted line end in the transfer, shows up here.
    EXPECT_EQ(rewritten, core::AnalyseSystemIni(c.systemIni).rewrittenFile);
    EXPECT_EQ(test::ReadFileBytes(Local("system.ini")), rewritten);
    EXPECT_TRUE(rewritten.contains(c.stageLine)) << rewritten.toStdString();
    EXPECT_EQ(rewritten.count("[XXY1]"), 1) << "one group, one section";
    ExpectRebootedInto(c.groups);
}

// Works on its own copy of the file and expects bare line feeds; a file that already has CR LF
// would end up with a doubled carriage return.
QByteArray WithLineEnds(QByteArray file, const QByteArray& end) {
    return file.replace("\n", end);
}

// The byte 0xB0 alone is not valid UTF-8, so decoding and encoding the file as UTF-8 would alter
// it. The no-break space and line separator of the second case would be lost or split by code that
// trims or breaks lines by Unicode rules. In the third, the last line has no end: the rewrite must
// add one and a blank line before [XXY1], or the header would run into "S-Y".
INSTANTIATE_TEST_SUITE_P(
    Files, FileBytesTest,
    ::testing::Values(
        FileBytesCase{"CrLfLatin1",
                      WithLineEnds(QByteArray(kXyIni).replace("S-X", "S-\xB0X"), "\r\n"),
                      "\r\nStageName = S-\xB0X\r\n",
                      {"G1", "XXY1", "YXY1"},
                      false},
        FileBytesCase{"LfNoBreakSpaceLineSeparator",
                      QByteArray(kXyIni).replace("S-X", "S-\xC2\xA0\xE2\x80\xA8X"),
                      "\nStageName = S-\xC2\xA0\xE2\x80\xA8X\n",
                      {"G1", "XXY1", "YXY1"},
                      false},
        FileBytesCase{"NoFinalLineEnd",
                      WithLineEnds(QByteArray(kXyIni).chopped(1), "\r\n"),
                      "\r\nStagename = S-Y\r\n\r\n[XXY1]\r\n",
                      {"G1", "XXY1", "YXY1"},
                      false},
        // XY1 would give XXY1, already a group: it is left out, XY2 is rewritten.
        FileBytesCase{"NameTaken",
                      SystemIni("XYInUse = XY1, XY2\nXYZInUse =\nMultipleAxesInUse =\n",
                                "[XY1]\nPositionerInUse = X, Y\n[XY2]\nPositionerInUse = X, Y\n"
                                "[XXY1]\nPositionerInUse = X\n[XXY1.X]\nStageName = Own\n")
                          .replace("SingleAxisInUse = G1", "SingleAxisInUse = G1, XXY1"),
                      "[XXY1]\nPositionerInUse = X\n[XXY1.X]\nStageName = Own\n",
                      {"G1", "XXY1", "XXY2", "YXY2"},
                      true}),
    [](const auto& info) { return std::string(info.param.what); });

// XY1 has nothing to split into new groups, so no rewrite is offered, yet it still takes two
// slots: with G1 that makes 3.
TEST_F(ConfigCheckTest, XyGroupWithoutPositionersCountsTwoSlotsAndAsksNothing) {
    StartController(SystemIni("XYInUse = XY1\nXYZInUse =\nMultipleAxesInUse =\n",
                              "[XY1]\nPositionerInUse =\n"));
    RunStart();
    ExpectNormalStart(3);
    ExpectSlot(1, "G1", "G1.A", "5");
    // The positioner list holds G1's only: the slots after it repeat it; labels stay.
    ExpectSlot(2, "XXY1", "G1.A", "2");
    ExpectSlot(3, "YXY1", "G1.A", "3");
    EXPECT_TRUE(NewInteractions().isEmpty());
}

// A positioner's full name is group, dot, positioner. With no positioner the dot stays at the end,
// which gives "No stage.".
TEST_F(ConfigCheckTest, MissingSingleAxisKeyGivesOneNoStageSlot) {
    StartController("[GROUPS]\nXYInUse =\nXYZInUse =\nMultipleAxesInUse =\n");
    RunStart();
    ExpectNormalStart(1);
    ExpectSlot(1, "No stage", "No stage.", "0");
    EXPECT_TRUE(NewInteractions().isEmpty());
}

TEST_F(ConfigCheckTest, CancelEndsTheProgramWithoutTouchingTheController) {
    StartController(kXyIni);
    dialogs_->QueueConfirm(false);
    RunStart();
    EXPECT_EQ(NewInteractions(), QStringList({Asked(Kind::kConfirmOkCancel, kQuestion)}));
    EXPECT_TRUE(State().ShutdownRequested);
    EXPECT_TRUE(test::ClosingEnded(Window()));
    EXPECT_EQ(controller_->File(kConfigFile), kXyIni);
    EXPECT_FALSE(QFile::exists(controller_->PathOf(kKeptFile)));
    // Nothing may be saved before the question is answered with OK, since a local system.sav is
    // what makes the restore item appear at the next start.
    EXPECT_FALSE(QFile::exists(Local("system.sav")));
    EXPECT_EQ(Reboots(), 0);
    // Still connected because no reboot cut the connection, and the application object lives until
    // EndProgram.
    EXPECT_TRUE(application_->Ftp().IsConnected());
}

// The kept copy goes up first: a refused upload stops the rewrite before the controller's own
// file changes.
TEST_F(ConfigCheckTest, ARefusedUploadStopsTheRewriteAndLeavesTheControllersFile) {
    StartController(kXyIni);
    // The upload goes to a temporary name first and is then renamed. The folder in the way lets
    // the transfer succeed and makes the rename fail.
    ASSERT_TRUE(QDir().mkpath(controller_->PathOf(kKeptFile)));  // a file cannot replace a folder
    dialogs_->QueueConfirm(true);
    RunStart();
    const QStringList seen = NewInteractions();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], Asked(Kind::kConfirmOkCancel, kQuestion));
    // Only the start is compared, up to the first digit of the reply code; the rest is the
    // server's own wording.
    EXPECT_TRUE(seen[1].startsWith(Asked(Kind::kMessage,
                                         "Upload of system.sav failed, the file on the server is "
                                         "as it was: RNTO system.sav failed: 5")))
        << seen[1].toStdString();
    EXPECT_TRUE(test::ClosingEnded(Window()));
    EXPECT_EQ(controller_->File(kConfigFile), kXyIni);
    // The temporary file must be removed again after the failed rename.
    EXPECT_FALSE(QFile::exists(controller_->PathOf(kKeptFile + QString(".uploading"))));
    EXPECT_EQ(Reboots(), 0);
}

// All three runs share one controller and one folder. Run 1 leaves system.sav in the temp folder,
// which makes run 2 show the restore item, and the restore in run 2 gives run 3 the same start as
// run 1.
TEST_F(ConfigCheckTest, RewriteRestartRestoreAndTheOfferAgain) {
    StartController(kXyIni);
    dialogs_->QueueConfirm(true);
    RunStart();
    ASSERT_EQ(NewInteractions().size(), 2);
    // Run 2 must not begin while the controller is still restarting, or it would find no
    // controller and start in simulation mode.
    ExpectRebootedInto({"G1", "XXY1", "YXY1"});

    // Run 2: only single-axis groups, the restore item shown.
    RunStart();
    ExpectNormalStart(3);
    ExpectSlot(1, "G1", "G1.A", "5");
    ExpectSlot(2, "XXY1", "XXY1.X", "3");
    ExpectSlot(3, "YXY1", "YXY1.Y", "4");
    EXPECT_TRUE(RestoreItem()->isVisible());
    EXPECT_TRUE(NewInteractions().isEmpty());

    dialogs_->QueueConfirm(true);
    RestoreItem()->trigger();
    // Read directly after trigger, with no waiting: both dialogs have to come up before the
    // command returns.
    EXPECT_EQ(NewInteractions(), QStringList({Asked(Kind::kConfirmYesNo, kRestoreQuestion),
                                              Asked(Kind::kMessage, RestoreTerminationMessage())}));
    // The pause and the reboot come after the command has returned, the window live meanwhile.
    EXPECT_FALSE(Window().IsClosed());
    EXPECT_FALSE(RestoreItem()->isEnabled()) << "the restore offered once";
    EXPECT_TRUE(test::WaitUntil([&] { return Window().IsClosed(); }))
        << "the window closing once the controller was rebooted";
    EXPECT_EQ(controller_->File(kConfigFile), test::ReadFileBytes(Local("system.sav")));
    // One reboot from the rewrite in run 1 and one from this restore.
    EXPECT_EQ(Reboots(), 2);
    ExpectRebootedInto({"G1", "XY1"});

    // Run 3: the XY group is back, and so is the offer.
    RunStart();
    // No answer is queued this time. An unscripted question counts as refused, so the program
    // closes and the controller keeps its XY group.
    EXPECT_EQ(NewInteractions(), QStringList({Asked(Kind::kConfirmOkCancel, kQuestion)}));
    EXPECT_TRUE(test::ClosingEnded(Window()));
}

TEST_F(ConfigCheckTest, RestoreAnsweredNoDoesNothing) {
    StartController(kSingleAxisIni);
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("temp")));
    // Its content differs from the controller's file, so an upload made in spite of the answer
    // would show in the comparison below.
    ASSERT_TRUE(test::WriteFileBytes(Local("system.sav"), "[GROUPS]\r\n"));
    RunStart();
    EXPECT_TRUE(RestoreItem()->isVisible());
    RestoreItem()->trigger();  // unscripted: No
    EXPECT_EQ(NewInteractions(), QStringList({Asked(Kind::kConfirmYesNo, kRestoreQuestion)}));
    EXPECT_FALSE(Window().IsClosed());
    EXPECT_EQ(controller_->File(kConfigFile), kSingleAxisIni);
    EXPECT_EQ(Reboots(), 0);
}

TEST_F(ConfigCheckTest, AMissingSystemIniShowsTheFtpErrorAndStartsInSimulationMode) {
    StartController();
    // The emulator supplies a system.ini of its own when given none, so it has to be deleted for
    // the download to fail.
    ASSERT_TRUE(QFile::remove(controller_->PathOf(kConfigFile)));
    RunStart();
    const QStringList messages = dialogs_->Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("RETR system.ini failed: 5")) << messages[0].toStdString();
    ExpectSimulationMode();
    // Ended here rather than by the fixture, so that the closing of the command connections can
    // still be observed.
    EndProgram();
    EXPECT_TRUE(test::WaitUntil([&] { return (*controller_)->ConnectionCount() == 0; }))
        << "the command connections closing; open: " << (*controller_)->ConnectionCount();
}

// A system.ini above what the check reads is stopped as the server announces it: the last
// good local copy stays and the program starts as without the file.
TEST_F(ConfigCheckTest, AnOversizedSystemIniIsRefusedAndTheLastGoodCopyKept) {
    StartController();
    // One byte above the limit, the smallest size that is refused.
    ASSERT_TRUE(test::WriteFileBytes(controller_->PathOf(kConfigFile),
                                     QByteArray(ftp::kSystemIniMaxBytes + 1, '\n')));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("temp")));
    ASSERT_TRUE(test::WriteFileBytes(Local("system.ini"), "last good copy"));
    RunStart();
    EXPECT_EQ(dialogs_->Messages(),
              QStringList({"RETR system.ini stopped: system.ini is larger than 4 MiB, the most the "
                           "program reads of it; the last good local copy is kept"}));
    EXPECT_EQ(test::ReadFileBytes(Local("system.ini")), "last good copy");
    ExpectSimulationMode();
}

// The sockets that opened before one failed are closed; the check goes on with the FTP server.
TEST_F(ConfigCheckTest, SocketsOfAFailedOpeningAreClosed) {
    StartController(kSingleAxisIni);
    (*controller_)->LimitConnections(3);
    RunStart();
    // One message only: the FTP log-in succeeds, so the missing FTP server is not reported.
    EXPECT_EQ(dialogs_->Messages(), QStringList({"NO XPS DETECTED at 127.0.0.1"}));
    EXPECT_FALSE(State().ControllerSocketsOpen);
    EXPECT_TRUE(test::WaitUntil([&] { return (*controller_)->ConnectionCount() == 0; }))
        << "the command connections closing; open: " << (*controller_)->ConnectionCount();
}

TEST_F(ConfigCheckTest, WithoutTheFtpLogInTheProgramRunsInSimulationMode) {
    StartController();
    QByteArray settings = controller_->Settings();
    // The replacement puts extra text in front of the password. The controller's address stays
    // right, so the command sockets open and just the log-in fails.
    settings.replace("PASS=", "PASS=wrong");
    ASSERT_TRUE(test::WriteFileBytes(SettingsPath(), settings));
    RunStart();
    EXPECT_EQ(dialogs_->Messages(), QStringList({"XPS FTP server not found"}));
    ExpectSimulationMode();
    // No command uses the sockets that opened: they are closed at once.
    EXPECT_TRUE(test::WaitUntil([&] { return (*controller_)->ConnectionCount() == 0; }))
        << "the command connections closing; open: " << (*controller_)->ConnectionCount();
    RestoreItem()->trigger();
    // Still the one message from the start: in simulation mode the restore command must not even
    // ask.
    EXPECT_EQ(dialogs_->Interactions().size(), 1u);

    // No controller at all.
    controller_.reset();
    RunStart();
    // The first entry belongs to the run before. The sockets are tried before the FTP server, and
    // a failure of the first does not skip the second.
    EXPECT_EQ(dialogs_->Messages().mid(1),
              QStringList({"NO XPS DETECTED at 127.0.0.1", "XPS FTP server not found"}));
    ExpectSimulationMode();
}

TEST(ConfigCheckMessages, TerminationMessagesBreakLinesWithLineFeedCarriageReturn) {
    EXPECT_EQ(CheckTerminationMessage(),
              "In order to proceed, QUORVEL will be terminated\n\r\n\r"
              "XPS will then restart for changes to take effect\n\r"
              "This will take approximately 70 seconds\n\r\n\r"
              "After XPS beeps, relaunch QUORVEL");
    // Ends with a line break and lacks the closing line about the beep and the relaunch.
    EXPECT_EQ(RestoreTerminationMessage(),
              "In order to proceed, QUORVEL will be terminated\n\r\n\r"
              "XPS will then restart for changes to take effect\n\r"
              "This will take approximately 70 seconds\n\r");
}

// Why the kept copy bypasses the FTP window's editor: its lines are not the file's bytes.
TEST(ConfigCheckMessages, TheFtpWindowsEditorNormalisesTheSixLineFile) {
    // The editor trims the spaces and the tab around "Key = 1", folds two empty lines into one and
    // starts with an empty line; saving then writes CR LF ends. Six lines go in and six come out,
    // but not the same ones. A kept copy made this way would not match the controller's file byte
    // for byte.
    QTemporaryDir dir;
    const QString path = dir.filePath("six.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[first]\n   Key = 1\t\n\n\n[second]\nLast = 2\n"));
    ftp::FtpService ftp;
    ftp::TFNClientFTP window(ftp);
    ASSERT_TRUE(window.LoadTextIntoEditor(path)) << window.errorString().toStdString();
    EXPECT_EQ(window.EditorLines(),
              QStringList({"", "[first]", "Key = 1", "", "[second]", "Last = 2"}));
    ASSERT_TRUE(window.SaveEditorLines(dir.filePath("six.use")));
    EXPECT_EQ(test::ReadFileBytes(dir.filePath("six.use")),
              "\r\n[first]\r\nKey = 1\r\n\r\n[second]\r\nLast = 2\r\n");
}

}  // namespace
}  // namespace quorvel::app
