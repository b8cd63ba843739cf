// A label that reports a click, for the slot labels of the axis rows.
#pragma once

#include <QLabel>

namespace quorvel::app {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quorvel::app
