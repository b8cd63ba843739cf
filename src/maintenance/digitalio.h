// The "digital I/O" tab (TabSheet2): four 8-bit inputs and three 8-bit outputs, read once or
// every 100 ms, and each output written bit by bit. The single read and the writes are commands
// of the console link; the continuous pass has its own worker (DigitalReader).
#pragma once

#include <QWidget>
#include <array>

#include "maintenance/digitalreader.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvel::maintenance {

class ConsoleLink;

class DigitalIoPage : public QWidget {
public:
    static constexpr int kBits = 8;

    DigitalIoPage(ConsoleLink& link, QWidget* parent = nullptr);

    // "Read continuously" went down (on) or up.
    void SpeedButton9Click(bool down) { ReadContinuously(down); }
    void Button45Click() { ReadOnce(); }  // "Read one time"
    // SpeedButton10Click … SpeedButton12Click: digital output `output` (0 … 2).
    void SpeedButtonChangeClick(int output) { WriteOutput(output); }

private:
    void ReadContinuously(bool on);
    // A pass as a command of the console link, shown when it has ended.
    void ReadOnce();
    // Writes the output as its spin boxes are now.
    void WriteOutput(int output);
    using InputBoxes = std::array<QLineEdit*, kBits>;  // bit 0 … bit 7
    using OutputBoxes = std::array<QSpinBox*, kBits>;  // bit 0 … bit 7

    QWidget* BuildInputGroup(int input);
    QWidget* BuildOutputGroup(int output);
    // Shows what the pass read; groups whose call failed keep their display.
    void ShowPass(const DigitalPass& pass);
    // A pass of the timer: its failures through the streak.
    void ContinuousPassEnded(const DigitalPass& pass);

    ConsoleLink& link_;
    std::array<InputBoxes, kDigitalInputs.size()> inputs_{};
    std::array<OutputBoxes, kDigitalOutputs.size()> outputs_{};
    QPushButton* continuous_ = nullptr;                                 // SpeedButton9
    QPushButton* readOnce_ = nullptr;                                   // Button45
    std::array<QPushButton*, kDigitalOutputs.size()> changeButtons_{};  // SpeedButton10 … 12
    DigitalReader reader_;
    ErrorStreak streak_;
};

}  // namespace quorvel::maintenance
