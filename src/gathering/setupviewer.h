// The column setup dialog TFsetupviewer ("Gathering file viever setup"): multiplier, offset
// and visibility of one column at a time, stored for every column by "Save". It holds the
// column table that it shares with the viewer and edits it in place.
#pragma once

#include <QDialog>
#include <QStringList>

#include "gathering/gatheringfile.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
}

namespace quorvel::gathering {

class TFsetupviewer : public QDialog {
    Q_OBJECT
public:
    explicit TFsetupviewer(core::AppState& state, QWidget* parent = nullptr);

    ColumnTable& Columns() { return columns_; }
    // The list of ComboBox1: the current file's column names, the first one shown.
    void SetColumnNames(const QStringList& names);

    void FormShow();
    void ComboBox1Change();
    void Edit1Change();
    void Edit2Change();
    void CheckBox1Click();
    void Button1Click();  // "Save"
    void Button2Click();  // "Abort"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectCurrentColumn();
    void TakeChosenColumn();
    void TakeMultiplier();
    void TakeOffset();
    void TakeVisible();
    void SaveEveryColumn();
    void ShowCurrentColumn();

    core::AppState& state_;
    ColumnTable columns_;
    QComboBox* columnList_;
    QLineEdit* multiplierEdit_;
    QLineEdit* offsetEdit_;
    QCheckBox* visibleBox_;
    QPushButton* saveButton_;
    QPushButton* abortButton_;
};

// The dialog's number format: 3 decimals, at most 6 significant digits, exponent form when
// more than 6 digits precede the point.
QString SetupNumberText(double value);

}  // namespace quorvel::gathering
