// The "Analog I/O" tab (TabSheet3): four analog inputs with their gains and four analog outputs,
// each output with a slider for -10 … +10; read on request, outputs sent on request.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

class QComboBox;
class QLineEdit;
class QSlider;

namespace quorvel::maintenance {

class ConsoleLink;

// Slider positions 0 … 10000 stand for (position - 5000) / 500.
int SliderPosition(double value);
double SliderValue(int position);

class AnalogIoPage : public QWidget {
public:
    static constexpr int kChannels = 4;

    // What "Read" gives for gain list n, input box n and output box n.
    struct Read {
        std::array<int, kChannels> gains{};
        std::array<double, kChannels> inputs{};
        std::array<double, kChannels> outputs{};
    };

    AnalogIoPage(ConsoleLink& link, QWidget* parent = nullptr);

    void Button50Click() { ReadAnalogIo(); }       // "Read"
    void Button51Click() { SendAnalogOutputs(); }  // "Change"
    // ComboBox1Change … ComboBox4Change: sends the gain of input `input` (0 … 3).
    void GainChange(int input);
    // TrackBar1Change … TrackBar4Change: the slider's value into its output box.
    void TrackBarChange(int output);
    // Edit62Exit … Edit65Exit: the slider to the box's value.
    void OutputExit(int output);

private:
    // Gains, inputs and outputs with one socket, shown when the task has ended.
    void ReadAnalogIo();
    // The four output boxes as they are now, sent with one socket.
    void SendAnalogOutputs();
    QWidget* BuildInputGroup(int input);
    QWidget* BuildOutputGroup(int output);
    void ShowRead(const Read& read);

    ConsoleLink& link_;
    std::array<QLineEdit*, kChannels> inputBoxes_{};   // Edit58 … Edit61
    std::array<QComboBox*, kChannels> gains_{};        // ComboBox1 … ComboBox4
    std::array<QLineEdit*, kChannels> outputBoxes_{};  // Edit62 … Edit65
    std::array<QSlider*, kChannels> sliders_{};        // TrackBar1 … TrackBar4
    std::vector<QWidget*> commandButtons_;             // "Read" and "Change" wait together
};

}  // namespace quorvel::maintenance
