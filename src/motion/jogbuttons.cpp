#include "motion/jogbuttons.h"

#include <QEvent>
#include <QPushButton>
#include <QWidget>

namespace quorvel::motion {

JogButtons::JogButtons(QWidget* window, const core::SlotArray<QPushButton*>& minusButtons,
                       const core::SlotArray<QPushButton*>& plusButtons, Press press,
                       Release release)
    : window_(window), press_(std::move(press)), release_(std::move(release)) {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        buttons_.push_back({minusButtons[slot], slot, -1});
        buttons_.push_back({plusButtons[slot], slot, +1});
    }
    window_->installEventFilter(this);
    for (const Button& button : buttons_) button.widget->installEventFilter(this);
}

void JogButtons::ReleaseAll() {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) Lost(slot);
}

bool JogButtons::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::WindowDeactivate) ReleaseAll();
        return false;
    }
    const Button* button = Find(watched);
    if (button == nullptr) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return MousePressed(*button, event);
        case QEvent::MouseButtonRelease:
            return MouseReleased(*button, event);
        case QEvent::MouseButtonDblClick:
            // The second press of a double click came as a press of its own already.
            event->accept();
            return true;
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            Lost(button->slot);
            return false;
        case QEvent::EnabledChange:
            if (!button->widget->isEnabled()) Lost(button->slot);
            return false;
        default:
            return false;
    }
}

const JogButtons::Button* JogButtons::Find(const QObject* watched) const {
    for (const Button& button : buttons_) {
        if (button.widget == watched) return &button;
    }
    return nullptr;
}

// The button itself never sees its presses and releases, so it cannot lose track of them
// while the handlers run; it only shows the held state. The pointer stays captured by the
// widget that got the press until the last mouse button is up, so the release comes back here
// even when the pointer has left the button.
bool JogButtons::MousePressed(const Button& button, QEvent* event) {
    // A disabled button ignores the mouse.
    if (!button.widget->isEnabled()) return false;
    event->accept();
    button.widget->setDown(true);
    ++held_[button.slot];
    press_(button.slot, button.direction);
    return true;
}

bool JogButtons::MouseReleased(const Button& button, QEvent* event) {
    event->accept();
    // Nothing is held when the press was already released for it (Lost).
    if (held_[button.slot] == 0) return true;
    if (--held_[button.slot] == 0) ShowUp(button.slot);
    release_(button.slot);
    return true;
}

void JogButtons::Lost(int slot) {
    if (held_[slot] == 0) return;
    held_[slot] = 0;
    ShowUp(slot);
    release_(slot);
}

void JogButtons::ShowUp(int slot) {
    for (const Button& button : buttons_) {
        if (button.slot == slot) button.widget->setDown(false);
    }
}

}  // namespace quorvel::motion
