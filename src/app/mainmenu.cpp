/*
 * Fills the menu bar with its actions, asks for two settings, locates the help page and opens
 * windows by typed character. The builder only creates and returns the actions; connecting them to
 * commands is left to the caller. Each setup dialog changes the settings in memory first, then the
 * settings file, so both hold the same value. For the keys, an event filter emits one signal per
 * typed character, and a map from character to window decides what opens, provided the caller
 * reports the controller sockets open.
 */
#include "app/mainmenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <optional>

#include "core/appstate.h"
#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/numbers.h"

namespace quorvel::app {

namespace {

constexpr char kSetupCaption[] = "QUORVEL SETUP";
constexpr char kHelpPageName[] = "QUORVEL.HTM";
// From the program's folder in an installed tree (bin/ beside share/).
constexpr char kInstalledHelpPage[] = "../share/quorvel/QUORVEL.HTM";

// Takes a QWidget because the menu bar and a drop-down menu both accept actions that way; the menu
// also becomes the action's parent and deletes it.
QAction* AddItem(QWidget* menu, const char* name, const QString& caption) {
    auto* item = new QAction(caption, menu);
    item->setObjectName(QString::fromLatin1(name));
    menu->addAction(item);
    return item;
}

std::optional<QString> AskSetup(const char* prompt, const QString& current) {
    return platform::CurrentDialogs().InputLine(kSetupCaption, prompt, current);
}

// Folds ".." by text alone, without looking at the disk: from /opt/q/bin, "../share/x" gives
// /opt/q/share/x.
QString FromProgramFolder(const char* relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + relative);
}

}  // namespace

MainMenuItems BuildMainMenu(QMenuBar* bar) {
    bar->setObjectName("MainMenu1");
    MainMenuItems items;
    items.about1 = AddItem(bar, "About1", "About QUORVEL");
    items.restoreXPSSysteminifile1 =
        AddItem(bar, "RestoreXPSSysteminifile1", "Restore original  XPS \"System.ini\" file");
    items.setup = bar->addMenu("Setup");
    items.setup->setObjectName("Setup");
    items.timeout1 = AddItem(items.setup, "Timeout1", "Time out");
    items.ipadress1 = AddItem(items.setup, "Ipadress1", "Ip adress");
    items.help1 = AddItem(bar, "Help1", "Help");
    items.help1->setShortcut(QKeySequence::HelpContents);
    // The menu bar from the keyboard: F10 opens "Setup", whose arrows reach the other items.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    menuKey->setObjectName("MenuKey");
    QObject::connect(menuKey, &QShortcut::activated, bar,
                     [bar, setup = items.setup] { bar->setActiveAction(setup->menuAction()); });
    return items;
}

void AskControllerAddress(core::AppState& state) {
    const std::optional<QString> address = AskSetup("IP ADRESS", state.settings.address);
    // Only a missing answer leaves the settings alone; an empty text that is returned gets stored
    // like any other.
    if (!address) return;
    state.settings.address = *address;
    core::WriteControllerAddress(*state.settingsFile, *address);
    core::SaveSettingsOrSay(*state.settingsFile);
}

void AskTimeOut(core::AppState& state) {
    const std::optional<QString> text =
        AskSetup("TIME OUT TCP-IP", QString::number(state.settings.timeOut));
    if (!text) return;
    state.settings.timeOut = platform::LeadingInteger(text->toStdString());
    core::WriteTimeOut(*state.settingsFile, state.settings.timeOut);
    core::SaveSettingsOrSay(*state.settingsFile);
}

std::optional<QString> FindHelpPage() {
    // The order matters: a page beside the program wins over the installed one.
    for (const char* relative : {kHelpPageName, kInstalledHelpPage}) {
        const QString path = FromProgramFolder(relative);
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

void ShowInFront(QWidget* window) {
    // Clears just the minimized bit, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowShortcuts::Set(QChar key, QWidget* window, Showing showing) {
    // Setting a key again replaces its window and its way of showing.
    windows_[key.unicode()] = {window, showing};
}

void WindowShortcuts::Open(QChar key, bool controllerSocketsOpen) const {
    const auto found = windows_.find(key.unicode());
    if (!controllerSocketsOpen || found == windows_.end()) return;
    QWidget* window = found->second.window;
    if (window == nullptr) return;
    if (found->second.showing == Showing::kModal) {
        platform::CurrentDialogs().ShowModal(window);
        return;
    }
    ShowInFront(window);
}

TypedKeys::TypedKeys(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
}

bool TypedKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as Shift alone, emit nothing.
        for (const QChar key : text) emit typed(key);
    }
    // The event is passed on, so the widget still handles the key itself.
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel::app
