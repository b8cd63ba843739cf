/*
 * Lets the operator edit one column's multiplier, offset and visibility at a time, directly in the
 * column table this dialog owns and hands out by reference. Choosing a column moves the table's
 * current column and refills the controls; each change in a control goes straight back into that
 * column's entry. Column numbers start at 1, list indexes at 0. Only saving passes the entries to
 * the settings file, for all columns at once.
 */
#include "gathering/setupviewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/appstate.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/screenfit.h"
#include "platform/widgetfactory.h"

namespace quorvel::gathering {

namespace {

constexpr int kDecimals = 3;
constexpr int kSignificant = 6;

// Created without a parent: the dialog takes ownership when the form layout holding the label is
// installed in it.
QLabel* Label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

double EditValue(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

}  // namespace

QString SetupNumberText(double value) {
    return QString::fromStdString(platform::FormatFixed(value, kDecimals, kSignificant));
}

TFsetupviewer::TFsetupviewer(core::AppState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      columnList_(platform::Named(new QComboBox(this), QStringLiteral("ComboBox1"),
                                  QStringLiteral("Data"))),
      multiplierEdit_(
          platform::MakeEdit(this, QStringLiteral("Edit1"), QStringLiteral("Multiplier"))),
      offsetEdit_(platform::MakeEdit(this, QStringLiteral("Edit2"), QStringLiteral("Offset"))),
      visibleBox_(platform::Named(new QCheckBox(QStringLiteral("Visible"), this),
                                  QStringLiteral("CheckBox1"), QStringLiteral("Visible"))),
      saveButton_(platform::MakeButton(this, QStringLiteral("Button1"), QStringLiteral("Save"))),
      abortButton_(platform::MakeButton(this, QStringLiteral("Button2"), QStringLiteral("Abort"))) {
    // Both start texts are set before the change handlers are connected, so they never reach the
    // table.
    multiplierEdit_->setText(QStringLiteral("1"));
    offsetEdit_->setText(QStringLiteral("0.000"));
    setObjectName(QStringLiteral("TFsetupviewer"));
    setWindowTitle(QStringLiteral("Gathering file viever setup"));
    auto* form = new QFormLayout;
    form->addRow(Label(QStringLiteral("Data"), columnList_), columnList_);
    form->addRow(Label(QStringLiteral("Multiplier"), multiplierEdit_), multiplierEdit_);
    form->addRow(Label(QStringLiteral("Offset"), offsetEdit_), offsetEdit_);
    form->addRow(visibleBox_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addWidget(abortButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // In a QDialog, push buttons are auto-default, so Enter in an edit would press one; switched
    // off, Enter neither saves nor closes.
    saveButton_->setAutoDefault(false);
    abortButton_->setAutoDefault(false);

    // activated: the operator's choice only, not the list being filled.
    connect(columnList_, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(multiplierEdit_, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(offsetEdit_, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    // clicked comes from the operator only; the setChecked of a column being shown does not raise
    // it.
    connect(visibleBox_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(abortButton_, &QPushButton::clicked, this, [this] { Button2Click(); });
    platform::FitToScreenWhenShown(this);
}

void TFsetupviewer::SetColumnNames(const QStringList& names) {
    columnList_->clear();
    columnList_->addItems(names);
    // Does not touch the table's current column, as activated stays silent here; the next show
    // event selects that column again.
    columnList_->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void TFsetupviewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFsetupviewer::FormShow() {
    SelectCurrentColumn();
}

void TFsetupviewer::ComboBox1Change() {
    TakeChosenColumn();
}

// Runs at every keystroke, so a half-typed number is already parsed and stored.
void TFsetupviewer::Edit1Change() {
    TakeMultiplier();
}

void TFsetupviewer::Edit2Change() {
    TakeOffset();
}

void TFsetupviewer::CheckBox1Click() {
    TakeVisible();
}

void TFsetupviewer::Button1Click() {
    SaveEveryColumn();
}

void TFsetupviewer::Button2Click() {
    reject();
}

void TFsetupviewer::SelectCurrentColumn() {
    // Column 3 is index 2. A selection made by code raises no activated, hence the explicit refill
    // that follows.
    columnList_->setCurrentIndex(columns_.currentColumn - 1);
    ShowCurrentColumn();
}

void TFsetupviewer::TakeChosenColumn() {
    columns_.currentColumn = columnList_->currentIndex() + 1;
    ShowCurrentColumn();
}

void TFsetupviewer::TakeMultiplier() {
    columns_.Entry(columns_.currentColumn).multiplier = EditValue(multiplierEdit_);
}

void TFsetupviewer::TakeOffset() {
    columns_.Entry(columns_.currentColumn).offset = EditValue(offsetEdit_);
}

void TFsetupviewer::TakeVisible() {
    columns_.Entry(columns_.currentColumn).visible = visibleBox_->isChecked();
}

void TFsetupviewer::SaveEveryColumn() {
    platform::IniFile& settings = *state_.settingsFile;
    // Covers columns 1 to columnCount, not just the one shown; with a count of 0 no entry is
    // written, yet the flush still runs.
    for (int j = 1; j <= columns_.columnCount; ++j) WriteColumnSetup(settings, columns_.Entry(j));
    if (!settings.Flush()) platform::CurrentDialogs().Message(settings.errorString());
    accept();
}

// The shown texts are written back as the edits' change handlers do on any change, also when
// a text happens to be the one already there: the column then holds the values as shown.
void TFsetupviewer::ShowCurrentColumn() {
    // A reference into the table, so taking the texts back below changes this same entry: a
    // multiplier of 0.12345 is shown as 0.123 and is 0.123 from then on.
    const Tconfigmesure& column = columns_.Entry(columns_.currentColumn);
    {
        const QSignalBlocker block1(multiplierEdit_);
        const QSignalBlocker block2(offsetEdit_);
        multiplierEdit_->setText(SetupNumberText(column.multiplier));
        offsetEdit_->setText(SetupNumberText(column.offset));
    }
    // Needed because the blocked edits did not call their handlers; both act on the current
    // column, which must be set before this method runs.
    TakeMultiplier();
    TakeOffset();
    visibleBox_->setChecked(column.visible);
}

}  // namespace quorvel::gathering
