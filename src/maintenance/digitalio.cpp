/*
 * Shows the controller's digital inputs and outputs as one box per bit and writes an output from
 * its spin boxes. Single reads and writes go as tasks through the console link, while the
 * continuous read belongs to the reader. Both kinds of read end in ShowPass, which also sets the
 * output spin boxes, so a pass replaces values that were set there but not yet written. The two
 * reads exclude each other: the single read's button is off while continuous reading is on, and a
 * single read holds the continuous switch until it ends.
 */
#include "maintenance/digitalio.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "driver/xps_driver.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"

namespace quorvel::maintenance {

namespace {

constexpr int kFirstInputBox = 26;      // Edit26 is bit 0 of input #1; eight boxes per input
constexpr int kFirstOutputBox = 1;      // SpinEdit1 is bit 0 of output #1
constexpr int kFirstChangeButton = 10;  // SpeedButton10 writes output #1
// Eight ones, one for each box of an output: a write covers the whole output, not just the bits
// that were changed.
constexpr unsigned short kAllBits = 255;
constexpr int kBoxWidth = 28;  // px

// Bit k sits under the label k + 1; the labels run from 8 at the left to 1 at the right.
int Column(int bit) {
    // Bit 0 gives 8 - 1 - 0 = column 7 and bit 7 gives column 0, which leaves column 8 free for
    // the "Change" button.
    return DigitalIoPage::kBits - 1 - bit;
}

// The grid of a group: the bit labels over the boxes.
QGridLayout* BitGrid(QGroupBox* group) {
    auto* grid = new QGridLayout(group);
    for (int bit = 0; bit < DigitalIoPage::kBits; ++bit) {
        auto* label = new QLabel(QString::number(bit + 1), group);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, Column(bit));
    }
    return grid;
}

QString BitName(const QString& group, int bit) {
    return QStringLiteral("%1 bit %2").arg(group).arg(bit + 1);
}

}  // namespace

DigitalIoPage::DigitalIoPage(ConsoleLink& link, QWidget* parent)
    : QWidget(parent),
      link_(link),
      reader_(
          link.Pool(), [this](const DigitalPass& pass) { ContinuousPassEnded(pass); }, this) {
    auto* groups = new QGridLayout;
    for (int input = 0; input < static_cast<int>(kDigitalInputs.size()); ++input) {
        groups->addWidget(BuildInputGroup(input), input, 0);
    }
    for (int output = 0; output < static_cast<int>(kDigitalOutputs.size()); ++output) {
        groups->addWidget(BuildOutputGroup(output), output, 1);
    }

    continuous_ = MakeButton(this, "SpeedButton9", "Read continuously");
    continuous_->setCheckable(true);
    readOnce_ = MakeButton(this, "Button45", "Read one time");
    // Uses toggled rather than clicked because the new state matters, and it also arrives when
    // code changes the switch.
    connect(continuous_, &QPushButton::toggled, this,
            [this](bool down) { SpeedButton9Click(down); });
    connect(readOnce_, &QPushButton::clicked, this, [this] { Button45Click(); });
    // The three outputs fill rows 0 to 2 of this column, so the two buttons start at row 3, beside
    // the fourth input.
    groups->addWidget(continuous_, 3, 1);
    groups->addWidget(readOnce_, 4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addStretch(1);
}

QWidget* DigitalIoPage::BuildInputGroup(int input) {
    QGroupBox* group = MakeNumberedGroup(this, "GroupBoxDI", "Digital input", input + 1);
    QGridLayout* grid = BitGrid(group);
    for (int bit = 0; bit < kBits; ++bit) {
        // Numbers run on from input to input: bit 0 of the second input is 26 + 1 * 8 + 0 = 34, so
        // Edit34.
        const int number = kFirstInputBox + input * kBits + bit;
        auto* box = MakeEdit(group, ControlName("Edit", number), BitName(group->title(), bit));
        // Stands for "not read yet": it stays until a pass brings a value for this input.
        box->setText("X");
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedWidth(kBoxWidth);
        grid->addWidget(box, 1, Column(bit));
        inputs_[input][bit] = box;
    }
    return group;
}

QWidget* DigitalIoPage::BuildOutputGroup(int output) {
    QGroupBox* group = MakeNumberedGroup(this, "GroupBoxDO", "Digital output", output + 1);
    QGridLayout* grid = BitGrid(group);
    for (int bit = 0; bit < kBits; ++bit) {
        const int number = kFirstOutputBox + output * kBits + bit;
        auto* box = Named(new QSpinBox(group), ControlName("SpinEdit", number));
        // WriteOutput shifts these values without masking them, so a value above 1 would spill
        // into the next bit.
        box->setRange(0, 1);
        box->setAccessibleName(BitName(group->title(), bit));
        grid->addWidget(box, 1, Column(bit));
        outputs_[output][bit] = box;
    }
    auto* change =
        MakeButton(group, ControlName("SpeedButton", kFirstChangeButton + output), "Change");
    // The buttons of all outputs read "Change"; the description tells them apart for assistive
    // tools.
    change->setAccessibleDescription(group->title());
    changeButtons_[output] = change;
    grid->addWidget(change, 1, kBits);
    connect(change, &QPushButton::clicked, this,
            [this, output] { SpeedButtonChangeClick(output); });
    return group;
}

void DigitalIoPage::ReadContinuously(bool on) {
    // Done before the reader starts, so that errors of an earlier run do not affect which lines
    // the new run logs.
    if (on) streak_.Reset();
    reader_.SetContinuous(on);
    readOnce_->setEnabled(!on);
}

// The continuous switch waits too: it must not change while the pass it would lock out runs.
void DigitalIoPage::ReadOnce() {
    // The pass runs in the task and touches no widget; its result is handed to the second function
    // for display. Errors are logged line by line as they come, without the streak that filters
    // those of the continuous read.
    link_.Run(
        {readOnce_, continuous_},
        [](TaskLink& task) {
            return ReadDigitalPass(task.Pool(), [&task](const QString& line) { task.Log(line); });
        },
        [this](const DigitalPass& pass) { ShowPass(pass); });
}

void DigitalIoPage::ContinuousPassEnded(const DigitalPass& pass) {
    ShowPass(pass);
    for (const QString& line : streak_.Filter(pass.errors)) link_.Log(line);
}

void DigitalIoPage::ShowPass(const DigitalPass& pass) {
    for (std::size_t input = 0; input < pass.inputs.size(); ++input) {
        // An entry without a value is skipped, which differs from a value of 0: that one sets all
        // eight boxes to 0.
        if (!pass.inputs[input]) continue;
        for (int bit = 0; bit < kBits; ++bit) {
            // The shift binds tighter than the mask, and the mask tighter than the choice. A value
            // of 5 puts "1" at bits 0 and 2 and "0" at the others.
            inputs_[input][bit]->setText(*pass.inputs[input] >> bit & 1U ? "1" : "0");
        }
    }
    for (std::size_t output = 0; output < pass.outputs.size(); ++output) {
        if (!pass.outputs[output]) continue;
        for (int bit = 0; bit < kBits; ++bit) {
            outputs_[output][bit]->setValue(static_cast<int>(*pass.outputs[output] >> bit & 1U));
        }
    }
}

// The byte is put together here, before the task starts, and captured by value, so later changes
// to the spin boxes do not alter what is sent. Bits 0 and 3 set give 1 + 8 = 9.
void DigitalIoPage::WriteOutput(int output) {
    unsigned short value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        value |= static_cast<unsigned short>(outputs_[output][bit]->value() << bit);
    }
    link_.RunWithSocket(
        "GPIODigitalSet", {changeButtons_[output]},
        [output, value](int socket, TaskLink& task) {
            task.Check(GPIODigitalSet(socket, kDigitalOutputs[output], kAllBits, value));
        },
        [] {});
}

}  // namespace quorvel::maintenance
