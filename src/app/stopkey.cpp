#include "app/stopkey.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quorvel::app {

StopKey::StopKey(std::function<void()> stop) : stop_(std::move(stop)) {
    QCoreApplication::instance()->installEventFilter(this);
}

StopKey::~StopKey() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// Taken for itself, the key reaches no widget: it is seen once, at its first receiver.
bool StopKey::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != kKey) return QObject::eventFilter(watched, event);
    // Accepting the override keeps any shortcut from claiming the key: its press follows.
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) stop_();
    return true;
}

}  // namespace quorvel::app
