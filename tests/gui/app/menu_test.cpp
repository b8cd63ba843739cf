// The main menu offscreen: its items, the two setup dialogs, the help window, the about box and
// the keys of the axis count box that open the other windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "app/about.h"
#include "app/helpwindow.h"
#include "app/main.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::app {
namespace {

using Kind = test::ScriptedDialogs::Kind;

// Fixture that builds the main window over a settings file in a temporary folder. Tests trigger
// menu actions by object name, then compare three things: the dialogs recorded by dialogs_, the
// values in state_ and what reached the file. Members are destroyed in reverse order, so window_
// goes first, while polling_, pool_, state_ and the folder it was built on still exist.
class MenuTest : public ::testing::Test {
protected:
    MenuTest() {
        // The paths and the secret store are set before TForm1 is constructed, so its constructor
        // already sees them in state_.
        state_.settingsPath = dir_.filePath("XPS.INI");
        state_.secrets = std::make_unique<platform::SecretStore>(dir_.filePath("XPS.key"));
        window_ = std::make_unique<TForm1>(state_, pool_, polling_);
    }

    // A missing object is reported as a failure but does not end the test, and null is returned. A
    // caller that must not go on with null needs its own ASSERT_NE, as the help test has.
    template <typename Object>
    Object* Find(const QString& name) {
        auto* object = window_->findChild<Object*>(name);
        EXPECT_NE(object, nullptr) << name.toStdString();
        return object;
    }

    void Trigger(const char* item) { Find<QAction>(item)->trigger(); }

    // Opens the file afresh on each call, so the answer comes from what was written and not from
    // state_. The fallback "absent" keeps a missing key apart from a stored 0 or empty text.
    QString Stored(const char* key) {
        return platform::IniFile(state_.settingsPath).ReadString("TCP-IP", key, "absent");
    }

    // Declared first, so the scripting is in place before the window is built and until after it
    // is gone.
    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    core::AppState state_;
    core::ConnectionPool pool_;
    // Its initializer uses state_ and pool_, so it has to stay declared after both.
    core::PositionPolling polling_{state_, pool_};
    std::unique_ptr<TForm1> window_;
};

TEST_F(MenuTest, TheMenuHoldsItsItemsInOrder) {
    const QMenuBar* bar = window_->menuBar();
    EXPECT_EQ(bar->objectName(), "MainMenu1");
    QStringList captions;
    for (const QAction* item : bar->actions()) captions.append(item->text());
    EXPECT_EQ(captions, QStringList({"About QUORVEL", "Restore original  XPS \"System.ini\" file",
                                     "Setup", "Help"}));
    EXPECT_EQ(bar->actions()[1]->objectName(), "RestoreXPSSysteminifile1");
    EXPECT_TRUE(bar->actions()[1]->isVisible());
    QStringList setup;
    // Name and caption are joined into one string, so a single comparison checks both along with
    // the order.
    for (const QAction* item : Find<QMenu>("Setup")->actions()) {
        setup.append(item->objectName() + ":" + item->text());
    }
    EXPECT_EQ(setup, QStringList({"Timeout1:Time out", "Ipadress1:Ip adress"}));
    for (const char* name : {"About1", "Help1"}) EXPECT_NE(Find<QAction>(name), nullptr);
}

struct TimeOutCase {
    // An empty string is still an entry, not a Cancel: it stores 0.
    std::optional<QString> entered;  // nullopt: Cancel
    int stored;
};

// The rows share one window and run in order, each starting from the value the last one left.
// "150abc" gives 150, and "  -20 ms" gives -20: leading spaces are skipped and the sign is kept.
// Text without a leading number gives 0. The Cancel row expects 3000 only because the row before
// it stored that, so reordering the rows breaks it.
TEST_F(MenuTest, TimeOutKeepsTheLeadingWholeNumberAndCancelWritesNothing) {
    const TimeOutCase cases[] = {
        {"150abc", 150}, {"abc", 0},     {"  -20 ms", -20},
        {"", 0},         {"3000", 3000}, {std::nullopt, 3000},
    };
    for (const auto& [entered, stored] : cases) {
        SCOPED_TRACE(entered.value_or("Cancel").toStdString());
        // Taken before the trigger, because the dialog has to offer the value then in force: the
        // second row must be shown 150.
        const QString shown = QString::number(state_.settings.timeOut);
        // Comparing the whole file also catches a Cancel that changes some other key.
        const QByteArray before = test::ReadFileBytes(state_.settingsPath);
        // The answer must be queued first: the dialog is asked and answered inside Trigger, and an
        // unscripted one counts as Cancel.
        dialogs_->QueueInput(entered);
        Trigger("Timeout1");
        const auto asked = dialogs_->Interactions().back();
        EXPECT_EQ(asked.kind, Kind::kInputLine);
        EXPECT_EQ(asked.text, "TIME OUT TCP-IP");
        EXPECT_EQ(asked.details, QStringList({"QUORVEL SETUP", shown}));
        EXPECT_EQ(state_.settings.timeOut, stored);
        if (entered) {
            EXPECT_EQ(Stored("TIME OUT"), QString::number(stored));
        } else {
            EXPECT_EQ(test::ReadFileBytes(state_.settingsPath), before);
        }
    }
}

// The text is neither parsed nor checked: words and an octet of 300 reach both state_ and the file
// unchanged.
TEST_F(MenuTest, AddressIsStoredAsEnteredAndCancelWritesNothing) {
    dialogs_->QueueInput(QString("not an address, 10.0.0.300"));
    Trigger("Ipadress1");
    auto asked = dialogs_->Interactions().back();
    EXPECT_EQ(asked.text, "IP ADRESS");
    EXPECT_EQ(asked.details, QStringList({"QUORVEL SETUP", "192.168.0.254"}));
    EXPECT_EQ(state_.settings.address, "not an address, 10.0.0.300");
    EXPECT_EQ(Stored("ADR IP"), "not an address, 10.0.0.300");

    const QByteArray before = test::ReadFileBytes(state_.settingsPath);
    Trigger("Ipadress1");  // unscripted: Cancel
    // The second dialog offers the text entered before, which shows that it is filled from the
    // current setting.
    EXPECT_EQ(dialogs_->Interactions().back().details[1], "not an address, 10.0.0.300");
    EXPECT_EQ(state_.settings.address, "not an address, 10.0.0.300");
    EXPECT_EQ(test::ReadFileBytes(state_.settingsPath), before);
}

// Receives the URL the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    // Has to be a slot, since QDesktopServices finds it by the name "Open" through the
    // meta-object.
    void Open(const QUrl& url) { opened.append(url); }
};

// The test program has no page beside it: Help says so in its window, and shows a page there.
TEST_F(MenuTest, HelpShowsThePageInAWindowOfTheProgramAndSaysSoWhenThereIsNone) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    Trigger("Help1");
    // The handler is global to the process, so it is removed before any ASSERT can leave the test
    // and destroy catcher.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(catcher.opened.empty()) << "the page went to the desktop";
    EXPECT_TRUE(dialogs_->Interactions().empty());
    auto* window = Find<HelpWindow>("HelpWindow");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "QUORVEL help");
    auto* page = window->findChild<QTextBrowser*>("HelpPage");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->accessibleName().isEmpty());
    const QString folder = QCoreApplication::applicationDirPath();
    // The expected message keeps "/../" as it stands, so the folder must be reported without being
    // normalized.
    EXPECT_EQ(page->toPlainText(), "No help page was found: QUORVEL.HTM is neither in " + folder +
                                       " nor in " + folder + "/../share/quorvel/.");

    window->Load(QString(QUORVEL_HELP_PAGE));
    EXPECT_EQ(page->source(), QUrl::fromLocalFile(QUORVEL_HELP_PAGE));
    EXPECT_TRUE(page->toPlainText().contains("XPS Virtual Front Panel"));
    // A URL with only a fragment refers to the page already loaded, so the text must survive the
    // jump.
    page->setSource(QUrl("#main"));
    EXPECT_TRUE(page->toPlainText().contains("XPS Virtual Front Panel")) << "an anchor emptied it";

    // Nothing has created this file in the temporary folder, so the load fails and the message
    // replaces the page shown before.
    window->Load(dir_.filePath("QUORVEL.HTM"));
    EXPECT_EQ(page->toPlainText(),
              "The help page " + dir_.filePath("QUORVEL.HTM") + " could not be read.");

    // Closing only hides the window. The second Help must show the same object again, so one
    // HelpWindow child remains.
    window->close();
    Trigger("Help1");
    EXPECT_EQ(window_->findChildren<HelpWindow*>().size(), 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MenuTest, AboutBoxShowsItsTextsAndOkClosesIt) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About QUORVEL");
    const std::pair<const char*, const char*> texts[] = {
        {"ProductName", "QUORVEL"},
        {"Version", "Version 1.05"},
        {"Comments", "For XPS Release 1.02"},
        {"Copyright", "November 2004"},
    };
    for (const auto& [name, text] : texts) {
        auto* label = box.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), text);
    }
    EXPECT_FALSE(box.findChild<QLabel*>("ProgramIcon")->pixmap().isNull());
    EXPECT_EQ(box.layout()->sizeConstraint(), QLayout::SetFixedSize);
    auto* ok = box.findChild<QPushButton*>("OKButton");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());

    // The menu shows the box handed in here. The modal call is recorded rather than run, so
    // Trigger returns without anyone pressing OK.
    window_->SetAboutBox(&box);
    Trigger("About1");
    ASSERT_EQ(dialogs_->Interactions().size(), 1u);
    EXPECT_EQ(dialogs_->Interactions()[0].kind, Kind::kShowModal);
    EXPECT_EQ(dialogs_->Interactions()[0].text, "AboutBox");

    // Shown without a modal loop, so that a real click can reach OK and the later check for a
    // hidden box means something.
    box.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

struct ShortcutCase {
    const char* typed;
    bool socketsOpen;
    const char* opened;  // objectName of the window shown, or nullptr
};

// A window opens only if the letter is upper case, has a window registered and the sockets are
// open. "C" opens its window in the third row but not in the second, where the sockets are closed,
// nor does "c" in the fourth. "G" and "R" have no window registered here.
TEST_F(MenuTest, UpperCaseKeysOpenTheirWindowsOnlyWithTheControllerConnected) {
    QWidget ftpWindow;
    ftpWindow.setObjectName("TFNClientFTP");
    QWidget maintenance;
    maintenance.setObjectName("FMaintenance");
    window_->SetShortcutWindow('C', &ftpWindow);
    window_->SetShortcutWindow('M', &maintenance);
    const ShortcutCase cases[] = {
        {"M", false, nullptr}, {"C", false, nullptr},       {"C", true, "TFNClientFTP"},
        {"c", true, nullptr},  {"M", true, "FMaintenance"}, {"G", true, nullptr},
        {"R", true, nullptr},  {"x", true, nullptr},
    };
    auto* box = Find<QLineEdit>("NumberofAxes");
    for (const auto& [typed, socketsOpen, opened] : cases) {
        SCOPED_TRACE(std::string(typed) + (socketsOpen ? " connected" : " simulation"));
        state_.ControllerSocketsOpen = socketsOpen;
        // Interactions pile up over the rows, so each row is judged by the growth from its own
        // starting count.
        const std::size_t before = dialogs_->Interactions().size();
        QTest::keyClicks(box, typed);
        const auto interactions = dialogs_->Interactions();
        if (opened == nullptr) {
            EXPECT_EQ(interactions.size(), before);
        } else {
            ASSERT_EQ(interactions.size(), before + 1);
            EXPECT_EQ(interactions.back().kind, Kind::kShowModal);
            EXPECT_EQ(interactions.back().text, opened);
        }
        // The typed letter must not stay in the box, whether or not it opened a window.
        EXPECT_EQ(box->text(), "8");
    }
}

// A window shown beside the main window: no modal loop, and typed again it comes back, also
// from the taskbar.
TEST_F(MenuTest, AWindowShownBesideOpensWithoutModalityAndComesBackWhenTypedAgain) {
    // Qt::Dialog makes this a window of its own despite having a parent. As a local it is
    // destroyed before window_ and leaves its parent's child list, so it is not deleted twice.
    QWidget beside(window_.get(), Qt::Dialog);
    beside.setObjectName("Fraster");
    window_->SetShortcutWindow('R', &beside, Showing::kBeside);
    state_.ControllerSocketsOpen = true;
    auto* box = Find<QLineEdit>("NumberofAxes");
    QTest::keyClicks(box, "R");
    EXPECT_TRUE(beside.isVisible());
    EXPECT_EQ(beside.windowModality(), Qt::NonModal);
    // A modal opening would have been recorded here, as it is for windows registered without
    // kBeside.
    EXPECT_TRUE(dialogs_->Interactions().empty());

    beside.showMinimized();
    QTest::keyClicks(box, "R");
    EXPECT_TRUE(beside.isVisible());
    // Qt counts a minimized window as visible, so this check, not the one before it, proves that
    // the window was restored.
    EXPECT_FALSE(beside.isMinimized());
    EXPECT_TRUE(dialogs_->Interactions().empty());
}

}  // namespace
}  // namespace quorvel::app

#include "menu_test.moc"
