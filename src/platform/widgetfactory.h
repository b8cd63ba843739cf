// Building a window's controls: each carries its control name as objectName, and what a person
// reads or uses is named on the accessibility bus by what it shows.
#pragma once

#include <QRect>
#include <QString>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvel::platform {

template <typename Widget>
Widget* Named(Widget* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

template <typename Widget>
Widget* Named(Widget* widget, const QString& name, const QString& accessibleName) {
    widget->setAccessibleName(accessibleName);
    return Named(widget, name);
}

// For windows laid out at fixed places, as the controller's own panels are.
template <typename Widget>
Widget* Place(Widget* widget, const QString& name, const QRect& geometry) {
    widget->setGeometry(geometry);
    return Named(widget, name);
}

// A caption as a person reads it: a mnemonic's "&" is not shown, "&&" shows as "&".
QString ShownText(const QString& caption);

// A button named on the bus by its caption as shown.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption);
// A caption changed later: the accessible name follows it.
void SetCaption(QAbstractButton* button, const QString& caption);
// An edit named on the bus by `label`, the caption shown beside it.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& label);

}  // namespace quorvel::platform
