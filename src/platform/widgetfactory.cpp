/*
 * Builds controls whose accessible name comes from the caption with its mnemonic marks resolved,
 * so the screen and the bus agree.
 */
#include "platform/widgetfactory.h"

#include <QLineEdit>
#include <QPushButton>

namespace quorvel::platform {

QString ShownText(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;  // the next character is shown: the one a mnemonic marks, or the second "&"
        }
        // An "&" with nothing after it is kept as it stands: "&Save" gives "Save", "R&&D" gives
        // "R&D" and "A&" stays "A&".
        shown += caption[i];
    }
    return shown;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption) {
    return Named(new QPushButton(caption, parent), name, ShownText(caption));
}

void SetCaption(QAbstractButton* button, const QString& caption) {
    button->setText(caption);
    button->setAccessibleName(ShownText(caption));
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& label) {
    return Named(new QLineEdit(parent), name, label);
}

}  // namespace quorvel::platform
