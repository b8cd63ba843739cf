/*
 * Makes named and captioned Qt controls for the maintenance pages and converts between an edit's
 * text and a number, leaving the number formats to the platform helpers.
 */
#include "maintenance/controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/numbers.h"

namespace quorvel::maintenance {

QString ControlName(const char* kind, int number) {
    return QString::fromLatin1(kind) + QString::number(number);
}

QGroupBox* MakeNumberedGroup(QWidget* parent, const char* kind, const QString& caption,
                             int number) {
    // A caption must not hold a place marker of its own: the second arg fills the lowest marker
    // left, so a %1 inside the caption would take the number.
    const QString title = QStringLiteral("%1 #%2").arg(caption).arg(number);
    return Named(new QGroupBox(title, parent), ControlName(kind, number));
}

QLabel* AddLabelledEdit(QGridLayout* grid, int row, int column, const QString& label,
                        QLineEdit* edit) {
    auto* caption = new QLabel(label, edit->parentWidget());
    caption->setBuddy(edit);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return caption;
}

QComboBox* MakeEditableList(QWidget* parent, const QString& name, const QString& label) {
    auto* list = Named(new QComboBox(parent), name);
    list->setEditable(true);
    // Has to follow setEditable(true), which creates the line edit together with a default
    // completer; a list without a line edit has no completer to remove.
    list->setCompleter(nullptr);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setAccessibleName(label);
    return list;
}

void ShowGeneral(QLineEdit* edit, double value) {
    edit->setText(QString::fromStdString(platform::FormatGeneral(value)));
}

void ShowFixed(QLineEdit* edit, double value, int decimals) {
    edit->setText(QString::fromStdString(platform::FormatFixed(value, decimals)));
}

double LaxValue(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

}  // namespace quorvel::maintenance
