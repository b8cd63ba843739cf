// A label that never asks for more width than a few characters: a text too long for the room it
// has ends in an ellipsis, and the whole text is then its tooltip. A long controller text (a
// corrector type, a version) thus cannot widen its window past the screen.
#pragma once

#include <QLabel>

namespace quorvel::maintenance {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvel::maintenance
