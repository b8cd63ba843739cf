#include "maintenance/analogio.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "driver/xps_driver.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"
#include "platform/numbers.h"

namespace quorvel::maintenance {

namespace {

constexpr std::array<const char*, AnalogIoPage::kChannels> kInputs = {"GPIO2.ADC1", "GPIO2.ADC2",
                                                                      "GPIO2.ADC3", "GPIO2.ADC4"};
constexpr std::array<const char*, AnalogIoPage::kChannels> kOutputs = {"GPIO2.DAC1", "GPIO2.DAC2",
                                                                       "GPIO2.DAC3", "GPIO2.DAC4"};
constexpr int kFirstInputBox = 58;   // Edit58 … Edit61
constexpr int kFirstOutputBox = 62;  // Edit62 … Edit65
constexpr int kSliderMiddle = 5000;
constexpr int kSliderMaximum = 10000;
constexpr int kSliderTick = 1000;
constexpr double kStepsPerUnit = 500;  // slider positions per unit of the value
constexpr int kValueDecimals = 8;      // values read
constexpr int kSliderDecimals = 3;     // values set by a slider

// The list's text as a decimal integer, unchecked: leading blanks, an optional sign and digits
// only; anything else counts as 0, like every unchecked number of the window.
int GainValue(const QComboBox* list) {
    const std::string text = list->currentText().toStdString();
    const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
    const char* first = text.data() + start + (text.compare(start, 1, "+") == 0 ? 1 : 0);
    const char* last = text.data() + text.size();
    int gain = 0;
    const auto [end, error] = std::from_chars(first, last, gain);
    return error == std::errc() && end == last ? gain : 0;
}

}  // namespace

// Clamped before it becomes an int, so no typed value can overflow the position; a half goes
// to the even integer.
int SliderPosition(double value) {
    const double position = std::nearbyint(value * kStepsPerUnit) + kSliderMiddle;
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kSliderMaximum)));
}

double SliderValue(int position) {
    return (position - kSliderMiddle) / kStepsPerUnit;
}

AnalogIoPage::AnalogIoPage(ConsoleLink& link, QWidget* parent) : QWidget(parent), link_(link) {
    auto* groups = new QGridLayout;
    for (int n = 0; n < kChannels; ++n) {
        groups->addWidget(BuildInputGroup(n), n, 0);
        groups->addWidget(BuildOutputGroup(n), n, 1);
    }
    auto* read = MakeButton(this, "Button50", "Read");
    auto* change = MakeButton(this, "Button51", "Change");
    connect(read, &QPushButton::clicked, this, [this] { Button50Click(); });
    connect(change, &QPushButton::clicked, this, [this] { Button51Click(); });
    groups->addWidget(read, kChannels, 0);
    groups->addWidget(change, kChannels, 1);
    commandButtons_ = {read, change};

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addStretch(1);
}

QWidget* AnalogIoPage::BuildInputGroup(int input) {
    QGroupBox* group = MakeNumberedGroup(this, "GroupBoxAI", "Analog input", input + 1);
    auto* grid = new QGridLayout(group);
    inputBoxes_[input] =
        MakeEdit(group, ControlName("Edit", kFirstInputBox + input), group->title());
    gains_[input] =
        MakeEditableList(group, ControlName("ComboBox", input + 1), group->title() + " gain");
    gains_[input]->addItems({"1", "2", "4", "8"});
    AddLabelledEdit(grid, 0, 0, "Value", inputBoxes_[input]);
    auto* gainLabel = new QLabel("Gain", group);
    gainLabel->setBuddy(gains_[input]);
    grid->addWidget(gainLabel, 0, 2);
    grid->addWidget(gains_[input], 0, 3);
    connect(gains_[input], &QComboBox::currentTextChanged, this,
            [this, input] { GainChange(input); });
    return group;
}

QWidget* AnalogIoPage::BuildOutputGroup(int output) {
    QGroupBox* group = MakeNumberedGroup(this, "GroupBoxAO", "Analog output", output + 1);
    auto* grid = new QGridLayout(group);
    outputBoxes_[output] =
        MakeEdit(group, ControlName("Edit", kFirstOutputBox + output), group->title());
    outputBoxes_[output]->setText("0.000");
    auto* slider = Named(new QSlider(Qt::Horizontal, group), ControlName("TrackBar", output + 1));
    slider->setRange(0, kSliderMaximum);
    slider->setTickInterval(kSliderTick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(kSliderMiddle);
    slider->setAccessibleName(group->title() + " slider");
    sliders_[output] = slider;
    AddLabelledEdit(grid, 0, 0, "Value", outputBoxes_[output]);
    grid->addWidget(slider, 1, 0, 1, 2);
    connect(slider, &QSlider::valueChanged, this, [this, output] { TrackBarChange(output); });
    connect(outputBoxes_[output], &QLineEdit::editingFinished, this,
            [this, output] { OutputExit(output); });
    return group;
}

namespace {

// The gain and the value are each one variable for the whole read: a failed call shows the
// last value this read obtained, 0 if none.
AnalogIoPage::Read ReadAnalog(int socket, TaskLink& task) {
    AnalogIoPage::Read read;
    int gain = 0;
    for (int n = 0; n < AnalogIoPage::kChannels; ++n) {
        int answer = 0;
        if (task.Check(GPIOAnalogGainGet(socket, 1, kInputs[n], &answer))) gain = answer;
        read.gains[n] = gain;
    }
    double value = 0;
    const auto readValue = [&](const char* name) {
        double answer = 0;
        if (task.Check(GPIOAnalogGet(socket, 1, name, &answer))) value = answer;
        return value;
    };
    for (int n = 0; n < AnalogIoPage::kChannels; ++n) read.inputs[n] = readValue(kInputs[n]);
    for (int n = 0; n < AnalogIoPage::kChannels; ++n) read.outputs[n] = readValue(kOutputs[n]);
    return read;
}

}  // namespace

void AnalogIoPage::ReadAnalogIo() {
    link_.RunWithSocket("GPIOAnalogGet", commandButtons_, ReadAnalog,
                        [this](const Read& read) { ShowRead(read); });
}

// Each output box's slider follows its value, as leaving the box does.
void AnalogIoPage::ShowRead(const Read& read) {
    for (int n = 0; n < kChannels; ++n) {
        const QSignalBlocker quiet(gains_[n]);
        gains_[n]->setEditText(QString::number(read.gains[n]));
    }
    for (int n = 0; n < kChannels; ++n) ShowFixed(inputBoxes_[n], read.inputs[n], kValueDecimals);
    for (int n = 0; n < kChannels; ++n) {
        ShowFixed(outputBoxes_[n], read.outputs[n], kValueDecimals);
        OutputExit(n);
    }
}

// A mistyped voltage ("abc") sent as 0 V would drive the output: nothing is sent instead.
void AnalogIoPage::SendAnalogOutputs() {
    std::array<double, kChannels> values{};
    for (int n = 0; n < kChannels; ++n) {
        const std::optional<double> value =
            platform::ParseStrict(outputBoxes_[n]->text().toStdString());
        if (!value) {
            link_.Log(
                QStringLiteral("\"Analog output %1\" is not a number: nothing sent").arg(n + 1));
            return;
        }
        values[n] = *value;
    }
    link_.RunWithSocket(
        "GPIOAnalogSet", commandButtons_,
        [values](int socket, TaskLink& task) {
            for (int n = 0; n < kChannels; ++n) {
                task.Check(GPIOAnalogSet(socket, 1, kOutputs[n], &values[n]));
            }
        },
        [] {});
}

// The list stays usable while its gain is sent: typing goes on, each keystroke's gain in turn.
void AnalogIoPage::GainChange(int input) {
    const int gain = GainValue(gains_[input]);
    link_.RunWithSocket(
        "GPIOAnalogGainSet", {},
        [input, gain](int socket, TaskLink& task) {
            task.Check(GPIOAnalogGainSet(socket, 1, kInputs[input], &gain));
        },
        [] {});
}

void AnalogIoPage::TrackBarChange(int output) {
    ShowFixed(outputBoxes_[output], SliderValue(sliders_[output]->value()), kSliderDecimals);
}

// A slider that does not move leaves the typed text as it is.
void AnalogIoPage::OutputExit(int output) {
    sliders_[output]->setValue(SliderPosition(LaxValue(outputBoxes_[output])));
}

}  // namespace quorvel::maintenance
