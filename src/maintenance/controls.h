// Building the maintenance window's controls: each carries its control name as objectName and
// is named on the accessibility bus by its caption or, for an edit, by the label beside it.
#pragma once

#include <QString>

#include "platform/widgetfactory.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace quorvel::maintenance {

using platform::MakeButton;
using platform::MakeEdit;
using platform::Named;

// "Edit" and 26 give "Edit26": the controls of a family are numbered.
QString ControlName(const char* kind, int number);
// The group "<caption> #<number>", named `kind` followed by the number.
QGroupBox* MakeNumberedGroup(QWidget* parent, const char* kind, const QString& caption, int number);
// Row `row` of the grid: the label in column `column`, the edit right of it; the label is the
// edit's buddy. The label, for callers that show and hide it.
QLabel* AddLabelledEdit(QGridLayout* grid, int row, int column, const QString& label,
                        QLineEdit* edit);
// An editable drop-down list that keeps its entries as they are: no completion of typed text
// and no entries added by typing.
QComboBox* MakeEditableList(QWidget* parent, const QString& name, const QString& label);

// The general format of a number read from the controller.
void ShowGeneral(QLineEdit* edit, double value);
// The fixed format with `decimals` digits after ".".
void ShowFixed(QLineEdit* edit, double value, int decimals);
// The text of an edit converted without a check: 0 for anything that is not a number.
double LaxValue(const QLineEdit* edit);

}  // namespace quorvel::maintenance
