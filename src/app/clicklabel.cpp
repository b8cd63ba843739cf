/*
 * Reports a click when the left button is released inside the label; releasing outside cancels it.
 */
#include "app/clicklabel.h"

#include <QMouseEvent>

namespace quorvel::app {

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

}  // namespace quorvel::app
