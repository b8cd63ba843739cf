/*
 * Fills the dialog from the settings file at each showing and, on OK, writes its two values back.
 * Loading and storing also copy the delay into the shared TestData, where the next step test picks
 * it up, and both finish by passing the check box's state to the charts. Cancel only closes the
 * dialog, so the file, the delay and the axis stay as loaded. The settings file is dereferenced
 * unchecked, so it must exist before the first showing.
 */
#include "servotest/paramfft.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/appstate.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/screenfit.h"
#include "servotest/testcharts.h"
#include "servotest/testseries.h"

namespace quorvel::servotest {

namespace {

const char* const kSection = "TESTPID";
const char* const kDelayKey = "DELAY";
const char* const kLogKey = "LOG";
constexpr int kDefaultDelay = 50;  // ms

}  // namespace

Tfparamfft::Tfparamfft(core::AppState& state, TestData& data, TestCharts& charts, QWidget* parent)
    : QDialog(parent), state_(state), data_(data), charts_(charts) {
    setObjectName("fparamfft");
    setWindowTitle("FTT Parameters");
    platform::FitToScreenWhenShown(this);
    logarithmic_ = new QCheckBox("Logarithmic FFT", this);
    logarithmic_->setObjectName("CheckBox1");
    // This text is only a start value: LoadSettings replaces it before the dialog first appears.
    delay_ = new QLineEdit("0.0000", this);
    delay_->setObjectName("Edit1");
    delay_->setAccessibleName("Delay before acquisition");
    auto* label = new QLabel("Delay before acquisition", this);
    label->setBuddy(delay_);
    auto* unit = new QLabel("ms", this);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("BitBtn1");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtn2");
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(logarithmic_, 0, 0, 1, 3);
    grid->addWidget(label, 1, 0);
    grid->addWidget(delay_, 1, 1);
    grid->addWidget(unit, 1, 2);
    grid->addWidget(cancel, 2, 0);
    grid->addWidget(ok, 2, 1, 1, 2);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

// Loading at each showing, not in the constructor, drops edits left behind by an earlier Cancel,
// since the same widgets are reused.
void Tfparamfft::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void Tfparamfft::LoadSettings() {
    const platform::IniFile& settings = *state_.settingsFile;
    data_.AcquisitionDelay = settings.ReadInteger(kSection, kDelayKey, kDefaultDelay);
    delay_->setText(QString::number(data_.AcquisitionDelay));
    logarithmic_->setChecked(settings.ReadBool(kSection, kLogKey, true));
    SetSpectrumAxis();
}

// A refused write keeps the value in memory; the settings file says so itself.
void Tfparamfft::StoreAndClose() {
    charts_.ResetSpectrumZoom();
    // The parsed integer is stored, not the text, so the next showing displays the number as it
    // was understood. A step test copies the delay when it starts, raising a negative one to 0, so
    // a run already under way keeps its old value.
    data_.AcquisitionDelay = platform::LeadingDigits(delay_->text().toStdString());
    platform::IniFile& settings = *state_.settingsFile;
    settings.WriteInteger(kSection, kDelayKey, data_.AcquisitionDelay);
    settings.WriteBool(kSection, kLogKey, logarithmic_->isChecked());
    SetSpectrumAxis();
    accept();
}

void Tfparamfft::SetSpectrumAxis() {
    charts_.SetSpectrumLogarithmic(logarithmic_->isChecked());
}

}  // namespace quorvel::servotest
