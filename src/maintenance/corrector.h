// The "P.I.D." tab (TabSheet4): the servo corrector of the positioner named by ComboBox6. A
// read asks the controller for the corrector type, then shows that type's parameters only.
#pragma once

#include <QWidget>
#include <array>
#include <span>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace quorvel::maintenance {

class ConsoleLink;
struct CorrectorType;
struct CorrectorValues;

class CorrectorPage : public QWidget {
public:
    CorrectorPage(ConsoleLink& link, QWidget* parent = nullptr);

    QComboBox* AxisList() const { return axisList_; }

    // "Read", and ComboBox6Change: a pick or a keystroke reads too.
    void Button52Click();
    void ComboBox6Change() { Button52Click(); }
    // "Change".
    void Button53Click();

private:
    QGroupBox* BuildPidBox();
    QGroupBox* BuildPiPositionBox();
    // PositionerCorrectorTypeGet into Label89 as "Correction type" + separator + the type
    // text, empty when it failed; the type, or nullptr for one this tab does not handle.
    const CorrectorType* ReadType(int socket, const std::string& name, const char* separator);
    // The parameter box, check box and fields of the type, with the values read.
    void ShowRead(const CorrectorType& type, const CorrectorValues& values);
    CorrectorValues TypedValues(const CorrectorType& type) const;
    // The edits of the type's values in driver order.
    std::span<QLineEdit* const> Fields(const CorrectorType& type) const;

    ConsoleLink& link_;
    QComboBox* axisList_;          // ComboBox6
    QCheckBox* closedLoop_;        // CheckBox2
    QLabel* typeLabel_;            // Label89
    QGroupBox* pidBox_ = nullptr;  // GroupBox19, the three PID types
    QGroupBox* piBox_ = nullptr;   // GroupBox18, PIPosition
    // KP, KI, KD, KS, Int. time, C.O. freq., GKP, GKI, GKD, KForm, FFGV, FFGA, Friction.
    std::array<QLineEdit*, 13> pidFields_{};
    std::array<QWidget*, 4> dualOnly_{};    // Edit85, Edit86, Label98, Label99
    std::array<QLineEdit*, 3> piFields_{};  // KP, KI, integration time
};

}  // namespace quorvel::maintenance
