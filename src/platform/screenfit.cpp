/*
 * Fits a window onto the free area of its screen at its first Show event. FitToScreenWhenShown
 * hangs an event filter on the window, which owns it; the filter resizes and moves the window
 * once, then goes away.
 */
#include "platform/screenfit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quorvel::platform {

namespace {

// The start of a span of `length` moved into [start, start + room), its start kept in view.
int Within(int at, int length, int start, int room) {
    // A span longer than the room pulls the upper limit back to `start`, which also keeps clamp's
    // limits in order.
    return std::clamp(at, start, std::max(start, start + room - length));
}

void FitToScreen(QWidget* window, ScreenPlace place) {
    const QRect screen = window->screen()->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(
        window->size().boundedTo(screen.size() - frame).expandedTo(window->minimumSizeHint()));
    // Read again because the resize changed the frame.
    const QRect outer = window->frameGeometry();
    // QRect::right() is the last pixel inside, hence the + 1.
    const int x = place == ScreenPlace::kRightEdge ? screen.right() + 1 - outer.width() : outer.x();
    window->move(Within(x, outer.width(), screen.x(), screen.width()),
                 Within(outer.y(), outer.height(), screen.y(), screen.height()));
}

// Removes itself once it has fitted the window.
class FitOnFirstShow : public QObject {
public:
    FitOnFirstShow(QWidget* window, ScreenPlace place)
        : QObject(window), window_(window), place_(place) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            FitToScreen(window_, place_);
            // Deferred, as this object's own eventFilter is still running.
            deleteLater();
            window_->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget* window_;
    ScreenPlace place_;
};

}  // namespace

void FitToScreenWhenShown(QWidget* window, ScreenPlace place) {
    new FitOnFirstShow(window, place);
}

}  // namespace quorvel::platform
