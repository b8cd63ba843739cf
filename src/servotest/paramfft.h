// Unit paramFFT: the dialog Tfparamfft ("FTT Parameters"): a logarithmic spectrum axis and the
// delay between the gathering's start and the test move, both kept in section TESTPID of the
// settings file.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace quorvel::core {
class AppState;
}

namespace quorvel::servotest {

class TestCharts;
struct TestData;

class Tfparamfft : public QDialog {
public:
    Tfparamfft(core::AppState& state, TestData& data, TestCharts& charts,
               QWidget* parent = nullptr);

    void FormActivate() { LoadSettings(); }   // each time it is shown
    void BitBtn2Click() { StoreAndClose(); }  // OK

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The settings into the dialog and the spectrum axis.
    void LoadSettings();
    // The delay and the axis kind stored, the spectrum axis set; the dialog closes.
    void StoreAndClose();
    void SetSpectrumAxis();

    core::AppState& state_;
    TestData& data_;
    TestCharts& charts_;
    QCheckBox* logarithmic_;  // CheckBox1
    QLineEdit* delay_;        // Edit1, ms
};

}  // namespace quorvel::servotest
