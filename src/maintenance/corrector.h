// The "P.I.D." tab (TabSheet4): the servo corrector of the positioner named by ComboBox6. A
// read asks the controller for the corrector type, then shows that type's parameters only. Read
// and Change are commands of the console link: the tab shows their outcome when the task ends.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maintenance/correctortypes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace quorvel::maintenance {

class ConsoleLink;
class TaskLink;
struct CorrectorType;

class CorrectorPage : public QWidget {
public:
    CorrectorPage(ConsoleLink& link, QWidget* parent = nullptr);

    QComboBox* AxisList() const { return axisList_; }

    // "Read", and ComboBox6Change: a pick or a keystroke reads too. The list stays usable while
    // a read waits, so each keystroke's read comes in turn.
    void Button52Click() { ReadCorrector(); }
    void ComboBox6Change() { ReadCorrector(); }
    void Button53Click() { SendCorrector(); }  // "Change"
    // Reads the positioner, then shows `values` (driver order) in its type's fields; "Change"
    // sends them. The proposal of the loop view comes this way.
    void OfferGains(const QString& positioner, const std::vector<double>& values);

private:
    void ReadCorrector();
    void SendCorrector();
    // What a read gives: the type text (empty when it failed), the type (nullptr for one this
    // tab does not handle) and its values.
    struct ReadResult {
        QString typeText;
        const CorrectorType* type;
        CorrectorValues values;
    };
    // The operator's texts of both parameter boxes and the closed-loop status: which box goes
    // out depends on the type the task reads.
    struct Typed {
        int closedLoopStatus = 0;
        std::array<std::string, 13> pid;
        std::array<std::string, 3> pi;
    };

    QGroupBox* BuildPidBox();
    QGroupBox* BuildPiPositionBox();
    // Label89: "Correction type" + separator + the type text.
    void ShowType(const QString& text, const char* separator);
    // The parameter box, check box and fields of the type, with the values read.
    void ShowRead(const CorrectorType& type, const CorrectorValues& values);
    Typed TypedValues() const;
    // After the offer's read: the offer in the fields of the type read.
    void ShowOffer(const CorrectorType* type);
    // Task's thread: the type's values from the texts typed; at the first one that is not a
    // number, one line naming its field is logged and there are none.
    static std::optional<CorrectorValues> ValuesFor(const Typed& typed, const CorrectorType& type,
                                                    TaskLink& task);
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
    std::vector<QWidget*> commandButtons_;  // "Read" and "Change" wait together
    struct Offer {
        QString positioner;
        std::vector<double> values;
        int read;  // the number of the read that shows it
    };
    std::optional<Offer> offer_;
    int readsStarted_ = 0;
};

}  // namespace quorvel::maintenance
