/*
 * Draws a label's text cut to the width it has and caps the width it asks of its layout.
 */
#include "maintenance/elidedlabel.h"

#include <QPainter>

namespace quorvel::maintenance {

namespace {

constexpr int kMinimumCharacters = 12;
constexpr int kPreferredCharacters = 40;

}  // namespace

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * kMinimumCharacters,
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QSize full = QLabel::sizeHint();
    return {std::min(full.width(), fontMetrics().averageCharWidth() * kPreferredCharacters),
            full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // Decided at each paint, since the room changes with the window; the empty string removes the
    // tooltip once the whole text fits again.
    setToolTip(shown == text() ? QString() : text());
    QPainter painter(this);
    painter.drawText(room, static_cast<int>(alignment()), shown);
}

}  // namespace quorvel::maintenance
