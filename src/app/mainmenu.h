// The main window's menu MainMenu1 and the commands behind it that need no window of their own:
// the two setup dialogs and where the help page is (helpwindow.h shows it); and the keys of the
// axis count box that open the other windows.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quorvel::core {
class AppState;
}  // namespace quorvel::core

namespace quorvel::app {

struct MainMenuItems {
    QAction* about1 = nullptr;
    QAction* restoreXPSSysteminifile1 = nullptr;
    QMenu* setup = nullptr;
    QAction* timeout1 = nullptr;
    QAction* ipadress1 = nullptr;
    QAction* help1 = nullptr;
};

// Fills the menu bar, named MainMenu1, in the menu's order.
MainMenuItems BuildMainMenu(QMenuBar* bar);

// "Ip adress": the text as entered, unchecked, becomes the address in memory and in XPS.INI.
// Like "Time out", it takes effect at the next start.
void AskControllerAddress(core::AppState& state);
// "Time out": the leading whole number of the entered text (0 without digits).
void AskTimeOut(core::AppState& state);

// QUORVEL.HTM beside the program (a build tree) or in ../share/quorvel/ from its folder (an
// installed tree, wherever its prefix was moved); nullopt when neither is there.
std::optional<QString> FindHelpPage();

// Shows a window, brought back from the task bar and to the front.
void ShowInFront(QWidget* window);

// How a key's window is shown.
enum class Showing {
    kModal,
    // Beside the main window, in front of it, which stays usable: "STOP ALL" stays clickable
    // while the window moves axes. The window is one of the main window's own.
    kBeside,
};

// The windows opened by typed keys, matched exactly ("c" is not "C").
class WindowShortcuts {
public:
    void Set(QChar key, QWidget* window, Showing showing = Showing::kModal);
    // Shows the key's window when the controller connections are open; a key without a window
    // (one not created yet) opens nothing. A window shown beside comes to the front again.
    void Open(QChar key, bool controllerSocketsOpen) const;

private:
    struct Shortcut {
        QWidget* window;  // not owned; it lives until the program ends
        Showing showing;
    };
    std::map<char16_t, Shortcut> windows_;
};

// Reports each character typed into a widget, a read-only edit included.
class TypedKeys : public QObject {
    Q_OBJECT
public:
    explicit TypedKeys(QWidget* widget);

signals:
    void typed(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quorvel::app
