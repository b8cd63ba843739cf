// The maintenance window without a controller: the tabs and their axis lists, the error log
// with "Clear" and "Save", "Stop Read", the analog sliders and output boxes, what an empty
// connection pool does, and the names on the accessibility bus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <map>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "maintenance/analogio.h"
#include "maintenance/axislist.h"
#include "maintenance/consolelink.h"
#include "maintenance/errorlog.h"
#include "maintenance/maintenance.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::maintenance {
namespace {

constexpr int kDialogDeadlineMs = 5000;
const QStringList kPositioners = {"GROUP1.POS", "GROUP2.POS", "GROUP3.POS"};
const char* const kAxisLists[] = {"ComboBox7", "ComboBox6", "ComboBox5", "ComboBox8"};
const char* const kListTabs[] = {"TabSheet1", "TabSheet4", "TabSheet5", "TabSheet6"};
const QString kNoConnection = "Driver: no open connection with this socket id";
// The window opens on "XPS Goodies", whose showing reads the firmware version and the hardware
// list: without a controller both fail, one log line each.
const QStringList kOpeningLog = {"", kNoConnection, kNoConnection};

class MaintenanceWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(static_cast<int>(kPositioners.size())); }

    void TearDown() override {
        window_.reset();
        EXPECT_TRUE(test::TasksEnded()) << "the window's tasks to end";
        for (int id : lent_) pool_.ReleaseSocket(id);
        EXPECT_TRUE(test::AwaitEnd([this](auto done) { polling_.EndAll(qApp, done); }))
            << "the polling to end";
    }

    void Configure(int axisCount) {
        state_.AxisCount = axisCount;
        for (int slot = 1; slot <= axisCount; ++slot) {
            state_.PositionerName[slot].Assign(kPositioners[slot - 1].toStdString());
        }
    }

    // The window, shown, as the operator opens it, once the opening's reads have ended.
    TFMaintenance& Window() {
        if (!window_) {
            window_ = std::make_unique<TFMaintenance>(state_, pool_, polling_);
            window_->show();
            window_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
            Settle();
        }
        return *window_;
    }
    // Until the window's commands have ended, their outcome shown.
    void Settle() {
        EXPECT_TRUE(test::WaitUntil([this] { return window_->Link().Pending() == 0; }))
            << "the maintenance window's commands to end";
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return test::FindChild<Widget>(Window(), name);
    }
    void Click(const QString& name) {
        QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
        Settle();
    }
    void SelectTab(const QString& name) {
        Find<QTabWidget>("PageControl1")->setCurrentWidget(Find(name));
    }
    QStringList Entries(const QString& listName) {
        QStringList entries;
        auto* list = Find<QComboBox>(listName);
        for (int i = 0; i < list->count(); ++i) entries.append(list->itemText(i));
        return entries;
    }
    QStringList LogLines() { return Window().Log().Lines(); }

    // Lends every socket of the pool but `leave`, as busy workers would.
    void LendSockets(int leave = 0) {
        while (pool_.AcquireSocket() >= 0) {
        }
        for (int id = 0; id < leave; ++id) pool_.ReleaseSocket(id);
        for (int id = leave; id < core::ConnectionPool::kSize; ++id) lent_.push_back(id);
    }

    // The operator leaves an edit after typing into it.
    void TypeAndLeave(const QString& editName, const QString& text) {
        auto* edit = Find<QLineEdit>(editName);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    core::AppState state_;
    core::ConnectionPool pool_;  // never opened: every call fails with the driver's own code
    core::PositionPolling polling_{state_, pool_};
    std::vector<int> lent_;
    std::unique_ptr<TFMaintenance> window_;
};

TEST_F(MaintenanceWindowTest, TabsInOrderWithXpsGoodiesShownFirst) {
    auto* tabs = Find<QTabWidget>("PageControl1");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions.append(tabs->tabText(i));
    EXPECT_EQ(captions, QStringList({"Axis parameters", "digital I/O", "Analog I/O", "P.I.D.",
                                     "Test P.I.D.", "XPS Goodies"}));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "TabSheet6");
    EXPECT_EQ(Window().windowTitle(), "Maintenance");
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), "Error messages");
    // Opening the window ran the first tab's show handler.
    EXPECT_EQ(Entries("ComboBox8"), kPositioners);
}

TEST_F(MaintenanceWindowTest, EveryAxisListIsRefilledWhenItsTabIsShown) {
    for (std::size_t i = 0; i < std::size(kAxisLists); ++i) {
        SCOPED_TRACE(kAxisLists[i]);
        SelectTab(kListTabs[i]);
        auto* list = Find<QComboBox>(kAxisLists[i]);
        EXPECT_EQ(Entries(kAxisLists[i]), kPositioners);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText(), kPositioners[0]);

        list->setCurrentIndex(2);
        SelectTab("TabSheet2");
        SelectTab(kListTabs[i]);
        EXPECT_EQ(list->currentIndex(), 0) << "the choice is not kept across showings";
        EXPECT_EQ(list->count(), kPositioners.size()) << "entries are not added twice";
    }
}

TEST_F(MaintenanceWindowTest, ShowingThePidTabDoesNotRead) {
    SelectTab("TabSheet4");
    EXPECT_EQ(LogLines(), kOpeningLog) << "a read would have logged the failed call";
}

TEST_F(MaintenanceWindowTest, NoConfiguredAxisLeavesEveryListEmpty) {
    Configure(0);
    for (std::size_t i = 0; i < std::size(kAxisLists); ++i) {
        SelectTab(kListTabs[i]);
        auto* list = Find<QComboBox>(kAxisLists[i]);
        EXPECT_EQ(list->count(), 0) << kAxisLists[i];
        EXPECT_EQ(list->currentIndex(), -1) << kAxisLists[i];
        EXPECT_EQ(list->currentText(), "") << kAxisLists[i];
    }
}

TEST_F(MaintenanceWindowTest, ErrorLogStartsWithOneEmptyLineAndClearLeavesNone) {
    ErrorLog& log = Window().Log();
    EXPECT_EQ(log.Lines(), kOpeningLog);
    log.AddLine("first");
    log.AddLine("second");
    EXPECT_EQ(log.Lines(), kOpeningLog + QStringList({"first", "second"}));
    Click("Button16");
    EXPECT_EQ(log.Lines(), QStringList());
    EXPECT_TRUE(Find<QTextEdit>("RichEdit1")->toPlainText().isEmpty());
    log.AddLine("only");
    EXPECT_EQ(log.Lines(), QStringList({"only"}));
}

TEST_F(MaintenanceWindowTest, LogSurvivesClosingTheWindow) {
    Window().Log().AddLine("kept");
    Window().close();
    Window().show();
    Settle();
    EXPECT_EQ(LogLines(), kOpeningLog + QStringList({"kept"}) + kOpeningLog.mid(1))
        << "opening again shows XPS Goodies again";
}

// The real save dialog, as the operator types a name without extension into it.
TEST_F(MaintenanceWindowTest, SaveAddsTheExtensionAndWritesRichText) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto* box = Find<QTextEdit>("RichEdit1");
    QFont font = box->font();
    font.setPointSizeF(10.5);  // in half points 21; in points, or twice, it would read 10 or 42
    box->setFont(font);
    Window().Log().AddLine("Unknown positioner");
    Window().Log().AddLine("C:\\temp {x} \u00e9");
    bool typed = false;
    QTimer typist;
    const QDeadlineTimer deadline(kDialogDeadlineMs);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr && dialog->isActiveWindow() && !typed) {
            typed = true;
            QWidget* nameField = dialog->focusWidget();
            ASSERT_NE(qobject_cast<QLineEdit*>(nameField), nullptr);
            QTest::keyClicks(nameField, dir.filePath("log"));
            QTest::keyClick(nameField, Qt::Key_Return);
        } else if (deadline.hasExpired() && dialog != nullptr) {
            dialog->close();
        }
    });
    typist.start(10);
    Click("Button82");
    EXPECT_TRUE(typed) << "no save dialog became active within " << kDialogDeadlineMs << " ms";

    const QByteArray rtf = test::ReadFileBytes(dir.filePath("log.MES"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\f0\\fs21 ")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\par\r\nUnknown positioner\\par\r\nC:\\\\temp \\{x\\} \\u233?\\par"))
        << rtf.toStdString();
    EXPECT_TRUE(rtf.trimmed().endsWith('}'));
    EXPECT_EQ(LogLines().size(), kOpeningLog.size() + 2);
}

TEST_F(MaintenanceWindowTest, SaveAsksWithTheMeasuresFilterAndCancelWritesNothing) {
    test::ScopedScriptedDialogs dialogs;
    Window().Log().AddLine("entry");
    Click("Button82");
    const auto interactions = dialogs->Interactions();
    ASSERT_EQ(interactions.size(), 1u);
    EXPECT_EQ(interactions[0].kind, test::ScriptedDialogs::Kind::kSaveFileName);
    EXPECT_EQ(interactions[0].details.mid(0, 2),
              QStringList({"Measures (*.MES);;All (*.*)", "MES"}));
    EXPECT_EQ(LogLines(), kOpeningLog + QStringList({"entry"}));
}

// A folder that cannot be made: its place holds a file.
TEST_F(MaintenanceWindowTest, SaveToAFileThatCannotBeWrittenSaysSoAndKeepsTheLog) {
    test::ScopedScriptedDialogs dialogs;
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteFileBytes(dir.filePath("file"), "not a folder"));
    const QString path = dir.filePath("file/folder/log.MES");
    dialogs->QueueFileName(path);
    Window().Log().AddLine("entry");
    Click("Button82");
    ASSERT_EQ(dialogs->Messages().size(), 1);
    EXPECT_TRUE(dialogs->Messages()[0].startsWith("Cannot create file \"" + path + "\". "))
        << dialogs->Messages()[0].toStdString();
    EXPECT_EQ(LogLines(), kOpeningLog + QStringList({"entry"}));
}

// A save cut short leaves its temporary beside the file: the next save of that file removes it
// and replaces the file whole.
TEST_F(MaintenanceWindowTest, SaveReplacesTheFileWholeAndRemovesTheLeftoversOfACutShortSave) {
    test::ScopedScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("log.MES");
    ASSERT_TRUE(test::WriteFileBytes(path, "an older log, longer than the new one"));
    ASSERT_TRUE(test::WriteFileBytes(path + ".aBcDeF", "{\\rtf1 cut"));
    dialogs->QueueFileName(path);
    Window().Log().AddLine("entry");
    Click("Button82");
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join('\n').toStdString();
    EXPECT_EQ(test::ReadFileBytes(path), Window().Log().Rtf());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"log.MES"}));
}

TEST_F(MaintenanceWindowTest, StopReadSwitchesPositionPollingOffAndOnAgain) {
    polling_.TurnOn();
    auto* button = Find<QPushButton>("Button32");
    EXPECT_EQ(button->text(), "Stop Read");
    Click("Button32");
    EXPECT_FALSE(polling_.IsOn());
    EXPECT_EQ(button->text(), "Read positions");
    Click("Button32");
    EXPECT_TRUE(polling_.IsOn());
    EXPECT_EQ(button->text(), "Stop Read");
}

// A name typed whole over a pick is the entry it names; any other text selects nothing.
TEST_F(MaintenanceWindowTest, SelectedAxisIsTheEntryShownAndAnotherTypedNameSelectsNothing) {
    auto* list = Find<QComboBox>("ComboBox8");
    list->setCurrentIndex(1);
    EXPECT_EQ(SelectedSlot(list, state_, Window().Link()), 2);
    list->lineEdit()->setText("GROUP3.POS");
    EXPECT_EQ(SelectedSlot(list, state_, Window().Link()), 3);
    list->lineEdit()->setText("GROUP9.POS");
    EXPECT_EQ(SelectedSlot(list, state_, Window().Link()), std::nullopt);
    EXPECT_EQ(LogLines(), kOpeningLog + QStringList({"No axis selected: \"GROUP9.POS\" is not "
                                                     "an entry of the list"}));
}

struct SliderCase {
    int position;
    const char* shown;
};

TEST_F(MaintenanceWindowTest, SliderWritesItsValueWithThreeDecimals) {
    const SliderCase cases[] = {
        {7500, "5.000"}, {0, "-10.000"}, {10000, "10.000"}, {5001, "0.002"}, {4999, "-0.002"}};
    for (const SliderCase& c : cases) {
        Find<QAbstractSlider>("TrackBar1")->setValue(c.position);
        EXPECT_EQ(Find<QLineEdit>("Edit62")->text(), c.shown) << c.position;
    }
}

struct LeaveCase {
    int sliderBefore;
    const char* typed;
    int sliderAfter;
    const char* shownAfter;
};

TEST_F(MaintenanceWindowTest, LeavingAnOutputBoxMovesItsSlider) {
    const LeaveCase cases[] = {
        {5000, "2.5", 6250, "2.500"},
        {5000, "12", 10000, "10.000"},
        {10000, "12", 10000, "12"},  // the slider does not move: the typed text stays
        {5000, "-12", 0, "-10.000"},
        {5000, "1e300", 10000, "10.000"},  // clamped before it becomes a position
        {5000, "-1e300", 0, "-10.000"},
        {5000, "0.003", 5002, "0.004"},  // 1.5 steps: the half goes to the even position
        {5000, "0.005", 5002, "0.004"},  // 2.5 steps
        {5000, "0.007", 5004, "0.008"},
        {6000, "", 5000, "0.000"},  // unchecked: an empty box counts as 0
        {6000, "abc", 5000, "0.000"},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.typed);
        Find<QAbstractSlider>("TrackBar1")->setValue(c.sliderBefore);
        TypeAndLeave("Edit62", c.typed);
        EXPECT_EQ(Find<QAbstractSlider>("TrackBar1")->value(), c.sliderAfter);
        EXPECT_EQ(Find<QLineEdit>("Edit62")->text(), c.shownAfter);
    }
}

TEST(SliderPositionTest, HugeValuesStayInsideTheSlider) {
    EXPECT_EQ(SliderPosition(1e308), 10000);
    EXPECT_EQ(SliderPosition(-1e308), 0);
    EXPECT_EQ(SliderPosition(4.3e6), 10000);  // 2.15E9 steps: beyond a 32-bit int
    EXPECT_EQ(SliderValue(5617), 1.234);
}

// An empty pool: the operation logs which call found no socket, calls nothing and gives back
// nothing (a call on the never-opened sockets would log the driver's error instead).
TEST_F(MaintenanceWindowTest, WithoutAFreeSocketNothingIsCalledNorGivenBack) {
    struct Case {
        const char* tab;
        std::function<void()> act;
        const char* call;
    };
    const auto set = [this](const char* name, const char* text) {
        Find<QLineEdit>(name)->setText(text);
    };
    for (const char* name : {"Edit_velocity", "Edit_acceleration", "Edit_jerk_min", "Edit_jerk_max",
                             "Edit_NotchFrequency1", "Edit_NotchBandwith1", "Edit_NotchGain1",
                             "Edit_NotchFrequency2", "Edit_NotchBandwith2", "Edit_NotchGain2"}) {
        set(name, "1");
    }
    const Case cases[] = {
        {"TabSheet1", [this] { Click("Button54"); }, "PositionerSGammaParametersGet"},
        {"TabSheet1", [this] { Click("Button55"); }, "PositionerSGammaParametersSet"},
        {"TabSheet1", [this] { Click("Button57"); }, "PositionerCorrectorNotchFiltersGet"},
        {"TabSheet1", [this] { Click("Button56"); }, "PositionerCorrectorNotchFiltersSet"},
        {"TabSheet2", [this] { Click("Button45"); }, "GPIODigitalGet"},
        {"TabSheet2", [this] { Click("SpeedButton10"); }, "GPIODigitalSet"},
        {"TabSheet3", [this] { Click("Button50"); }, "GPIOAnalogGet"},
        {"TabSheet3", [this] { Click("Button51"); }, "GPIOAnalogSet"},
        {"TabSheet3",
         [this] {
             Find<QComboBox>("ComboBox2")->setCurrentIndex(1);
             Settle();
         },
         "GPIOAnalogGainSet"},
        {"TabSheet4", [this] { Click("Button52"); }, "PositionerCorrectorTypeGet"},
        {"TabSheet4", [this] { Click("Button53"); }, "PositionerCorrectorTypeGet"},
    };
    Window();
    LendSockets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        SelectTab(c.tab);
        Window().Log().Clear();
        c.act();
        EXPECT_EQ(
            LogLines(),
            QStringList({QStringLiteral("No socket usable for \"%1\" function").arg(c.call)}));
        EXPECT_EQ(pool_.AcquireSocket(), -1) << "a socket was given back";
    }
}

TEST_F(MaintenanceWindowTest, AnErrorWithoutASecondSocketIsLoggedWithItsCode) {
    Window();
    LendSockets(1);  // the operation's own socket only
    Click("Button54");
    EXPECT_EQ(LogLines(),
              kOpeningLog + QStringList({QStringLiteral("No socket usable for \"ErrorStringGet\" "
                                                        "function (error code %1)")
                                             .arg(kDriverErrorBadSocket)}));
}

// Named, and told apart from the other controls of its group (the bit boxes of one I/O).
TEST_F(MaintenanceWindowTest, EveryControlIsNamedOnTheAccessibilityBus) {
    Window();
    QStringList unnamed;
    QStringList twins;
    std::map<std::pair<QWidget*, QString>, QString> seen;  // parent and name → control
    for (QWidget* widget : Window().findChildren<QWidget*>()) {
        const bool operated =
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
            qobject_cast<QSpinBox*>(widget) || qobject_cast<QTextEdit*>(widget);
        const QString name = widget->objectName();
        if (!operated || name.isEmpty() || name.startsWith("qt_")) continue;  // Qt's own parts
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
        const QString spoken = item != nullptr ? item->text(QAccessible::Name).trimmed() : "";
        if (spoken.isEmpty()) unnamed.append(name);
        const auto [other, added] = seen.emplace(std::pair(widget->parentWidget(), spoken), name);
        if (!added) twins.append(other->second + " and " + name + ": " + spoken);
    }
    EXPECT_EQ(unnamed, QStringList());
    EXPECT_EQ(twins, QStringList());
}

// After a line longer than the log is wide, each new line still shows from its first character.
TEST_F(MaintenanceWindowTest, TheErrorLogShowsEachNewLineFromItsStart) {
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    auto* box = Find<QTextEdit>("RichEdit1");
    Window().Log().AddLine(QString(400, 'x'));
    for (int i = 0; i < 15; ++i)
        Window().Log().AddLine("No socket usable for \"GPIODigitalGet\" function");
    QCoreApplication::processEvents();
    ASSERT_GT(box->horizontalScrollBar()->maximum(), 0) << "the long line is wider than the log";
    EXPECT_EQ(box->horizontalScrollBar()->value(), 0);
}

// A controller text of 254 characters (a corrector type, a version, a task name) ends in an
// ellipsis, whole in the tooltip, and the window keeps within the screen.
TEST_F(MaintenanceWindowTest, ALongControllerTextDoesNotWidenTheWindow) {
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    const struct {
        const char* tab;
        const char* label;
        const char* prefix;
    } cases[] = {
        {"TabSheet4", "Label89", "Correction type : "},
        {"TabSheet6", "Label1", "DLL version: "},
        {"TabSheet6", "Label2", "Firmware: "},
        {"TabSheet6", "Label16", ""},
    };
    for (const auto& c : cases) {
        SelectTab(c.tab);
        Settle();  // the showing's reads, which set the version labels
        auto* label = Find<QLabel>(c.label);
        const QString text = c.prefix + QString(254, 'T');
        label->setText(text);
        label->show();
        QCoreApplication::processEvents();
        label->repaint();
        EXPECT_LE(Window().minimumSizeHint().width(), 1280) << c.label;
        EXPECT_LE(Window().width(), 1280) << c.label;
        EXPECT_EQ(label->toolTip(), text) << c.label;
    }
}

// The window's design size is larger than the test's screen: it first shows as small as its
// layout lets it, its top left corner on the screen.
TEST_F(MaintenanceWindowTest, TheWindowFirstShowsWithinItsScreen) {
    const QRect screen = Window().screen()->availableGeometry();
    const QSize least = Window().minimumSizeHint();
    EXPECT_LE(Window().width(), std::max(screen.width(), least.width()));
    EXPECT_LE(Window().height(), std::max(screen.height(), least.height()));
    EXPECT_GE(Window().frameGeometry().left(), screen.left());
    EXPECT_GE(Window().frameGeometry().top(), screen.top());
}

}  // namespace
}  // namespace quorvel::maintenance
