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

namespace quorvel::gathering {

namespace {

constexpr int kDecimals = 3;
constexpr int kSignificant = 6;

template <typename Widget>
Widget* Named(Widget* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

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
      comboBox1_(Named(new QComboBox(this), "ComboBox1", QStringLiteral("Data"))),
      edit1_(
          Named(new QLineEdit(QStringLiteral("1"), this), "Edit1", QStringLiteral("Multiplier"))),
      edit2_(
          Named(new QLineEdit(QStringLiteral("0.000"), this), "Edit2", QStringLiteral("Offset"))),
      checkBox1_(Named(new QCheckBox(QStringLiteral("Visible"), this), "CheckBox1",
                       QStringLiteral("Visible"))),
      button1_(
          Named(new QPushButton(QStringLiteral("Save"), this), "Button1", QStringLiteral("Save"))),
      button2_(Named(new QPushButton(QStringLiteral("Abort"), this), "Button2",
                     QStringLiteral("Abort"))) {
    setObjectName(QStringLiteral("TFsetupviewer"));
    setWindowTitle(QStringLiteral("Gathering file viever setup"));
    auto* form = new QFormLayout;
    form->addRow(Label(QStringLiteral("Data"), comboBox1_), comboBox1_);
    form->addRow(Label(QStringLiteral("Multiplier"), edit1_), edit1_);
    form->addRow(Label(QStringLiteral("Offset"), edit2_), edit2_);
    form->addRow(checkBox1_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    button1_->setAutoDefault(false);
    button2_->setAutoDefault(false);

    // activated: the operator's choice only, not the list being filled.
    connect(comboBox1_, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(edit1_, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(edit2_, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    connect(checkBox1_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TFsetupviewer::SetColumnNames(const QStringList& names) {
    comboBox1_->clear();
    comboBox1_->addItems(names);
    comboBox1_->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void TFsetupviewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFsetupviewer::FormShow() {
    comboBox1_->setCurrentIndex(columns_.currentColumn - 1);
    ShowCurrentColumn();
}

void TFsetupviewer::ComboBox1Change() {
    columns_.currentColumn = comboBox1_->currentIndex() + 1;
    ShowCurrentColumn();
}

void TFsetupviewer::Edit1Change() {
    columns_.Entry(columns_.currentColumn).multiplier = EditValue(edit1_);
}

void TFsetupviewer::Edit2Change() {
    columns_.Entry(columns_.currentColumn).offset = EditValue(edit2_);
}

void TFsetupviewer::CheckBox1Click() {
    columns_.Entry(columns_.currentColumn).visible = checkBox1_->isChecked();
}

void TFsetupviewer::Button1Click() {
    platform::IniFile& settings = *state_.settingsFile;
    for (int j = 1; j <= columns_.columnCount; ++j) WriteColumnSetup(settings, columns_.Entry(j));
    if (!settings.Flush()) platform::CurrentDialogs().Message(settings.errorString());
    accept();
}

void TFsetupviewer::Button2Click() {
    reject();
}

// The shown texts are written back as the edits' change handlers do on any change, also when
// a text happens to be the one already there: the column then holds the values as shown.
void TFsetupviewer::ShowCurrentColumn() {
    const Tconfigmesure& column = columns_.Entry(columns_.currentColumn);
    {
        const QSignalBlocker block1(edit1_);
        const QSignalBlocker block2(edit2_);
        edit1_->setText(SetupNumberText(column.multiplier));
        edit2_->setText(SetupNumberText(column.offset));
    }
    Edit1Change();
    Edit2Change();
    checkBox1_->setChecked(column.visible);
}

}  // namespace quorvel::gathering
