// The press-and-hold behaviour of the "<<" and ">>" buttons: a press of any mouse button is a
// press of the slot, each release of either button of the row its release. A held button that
// loses its press without a release (the window deactivated, the button hidden or disabled,
// the jog column left) is released all the same, once.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "core/appstate.h"

class QPushButton;
class QWidget;

namespace quorvel::motion {

class JogButtons : public QObject {
public:
    using Press = std::function<void(int slot, int direction)>;  // direction -1 "<<", +1 ">>"
    using Release = std::function<void(int slot)>;

    // Watches the buttons of every slot and the window that holds them.
    JogButtons(QWidget* window, const core::SlotArray<QPushButton*>& minusButtons,
               const core::SlotArray<QPushButton*>& plusButtons, Press press, Release release);

    // Releases every held slot, as if each had been let go.
    void ReleaseAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Button {
        QPushButton* widget;
        int slot;
        int direction;
    };
    const Button* Find(const QObject* watched) const;
    bool MousePressed(const Button& button, QEvent* event);
    bool MouseReleased(const Button& button, QEvent* event);
    // The press ended without a release event.
    void Lost(int slot);
    void ShowUp(int slot);

    QWidget* window_;
    std::vector<Button> buttons_;
    Press press_;
    Release release_;
    // Per slot: mouse buttons held down on the slot's jog buttons.
    core::SlotArray<int> held_;
};

}  // namespace quorvel::motion
