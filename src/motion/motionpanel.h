// The main window's motion controls: the three mode buttons with their banners, columns and
// captions, the row selection, and the handlers of the row buttons ("-"/"Go", "+", "<<", ">>",
// "Re-Init"), of the all-rows buttons, of "STOP ALL" and of " Re-Init All". The window hands its
// controls over by type (MotionControls); the commands themselves are MotionCommands'. While a
// re-initialisation runs, the re-init buttons are disabled and a caption of the panel's own
// (ReinitCaption) names the group under way.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/appstate.h"
#include "motion/jogbuttons.h"
#include "platform/busycue.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvel::motion {

class MotionCommands;

// The controls the panel drives, as the window built them.
struct MotionControls {
    struct Row {
        QFrame* panel = nullptr;          // PanelAxisN
        QCheckBox* box = nullptr;         // CheckBoxN
        QLineEdit* speed = nullptr;       // EditNV1
        QLineEdit* target = nullptr;      // EditNT1, displacement or target
        QPushButton* minus = nullptr;     // BitBtnNT1, "-" or "Go"
        QPushButton* plus = nullptr;      // BitBtnNT2, "+"
        QPushButton* jogMinus = nullptr;  // BitBtnNJ1, "<<"
        QPushButton* jogPlus = nullptr;   // BitBtnNJ2, ">>"
        QPushButton* reinit = nullptr;    // BitBtnN, "Re-Init"
    };
    core::SlotArray<Row> rows;
    QPushButton* absoluteButton = nullptr;  // BitBtnAbs
    QPushButton* relativeButton = nullptr;  // BitBtnRel
    QPushButton* jogButton = nullptr;       // BitBtnJog
    QLabel* absoluteBanner = nullptr;       // LabelAbsolute
    QLabel* relativeBanner = nullptr;       // LabelRelative
    QLabel* jogBanner = nullptr;            // LabelJog
    QFrame* commandColumn = nullptr;        // PanelT1
    QFrame* secondTargetColumn = nullptr;   // PanelT2
    QFrame* jogColumn = nullptr;            // PanelJ1
    QLabel* targetHeader = nullptr;         // LabelT1 "Target 1"
    QLabel* displacementHeader = nullptr;   // LabelDisplacement
    QLabel* allLabel = nullptr;             // LabelAllT1
    QPushButton* allMinusButton = nullptr;  // BitBtnAllT1
    QPushButton* allPlusButton = nullptr;   // BitBtnAllT2
    QPushButton* selectAll = nullptr;       // BitBtnAll
    QPushButton* selectNone = nullptr;      // BitBtnNone
    QPushButton* stopButton = nullptr;      // BitBtnSTOP
    QPushButton* reinitAll = nullptr;       // BitBtn10
};

class MotionPanel : public QObject {
public:
    enum class Mode { Absolute, Relative, Jog };

    // `window` holds the controls and the caption; `layoutChanged` runs after a mode change has
    // shown or hidden a column.
    MotionPanel(QWidget& window, const MotionControls& controls, MotionCommands& commands,
                std::function<void()> layoutChanged);
    ~MotionPanel() override;

    // LabelReinit, a child of the window, hidden but while a re-initialisation runs, then
    // reading "Re-init GROUP2…": the window gives it its place.
    QLabel* ReinitCaption() const { return reinitCaption_; }

    // Mode buttons "Absolute", "Relative" and "Jog".
    void BitBtnAbsClick() { EnterMode(Mode::Absolute); }
    void BitBtnRelClick() { EnterMode(Mode::Relative); }
    void BitBtnJogClick() { EnterMode(Mode::Jog); }

    // CheckBox1Click … CheckBox8Click: on every change of the box's state. In absolute mode the
    // row's "+" stays hidden.
    void CheckBoxClick(int slot) { FollowRowSelection(slot); }
    void FollowRowSelection(int slot);
    // For the window, once it has shown its rows again (activation, axis count): re-applies the
    // mode to the "+" buttons it may have shown, which stay hidden in absolute mode.
    void RowsShown();
    void BitBtnAllClick() { SelectConfiguredRows(); }
    void BitBtnNoneClick() { SelectNoRow(); }
    void SelectConfiguredRows();
    void SelectNoRow();
    // Shows the all-rows controls when at least one box is ticked.
    void Allbuttons();

    // BitBtn1T1Click … BitBtn8T1Click ("-" or "Go") and BitBtn1T2Click … BitBtn8T2Click ("+").
    void BitBtnT1Click(int slot) { StartRowMove(slot); }
    void BitBtnT2Click(int slot) { StepRowForward(slot); }
    // Relative: steps back by the row's target; absolute: goes to it.
    void StartRowMove(int slot);
    void StepRowForward(int slot);
    // "All-"/"Go" and "All+"/"Go": the command of the caption for every selected configured
    // row whose own "-"/"Go" button is there to click (shown and enabled).
    void BitBtnAllT1Click() { StartSelectedMoves(); }
    void BitBtnAllT2Click() { StepSelectedForward(); }
    void StartSelectedMoves();
    void StepSelectedForward();

    // BitBtn1J1MouseDown … (direction -1, "<<") and BitBtn1J2MouseDown … (+1, ">>"): a jog
    // at the row's speed as typed at the moment of the press. BitBtn1J2MouseUp …: the release
    // of either button of the row.
    void JogMouseDown(int slot, int direction);
    void JogMouseUp(int slot);

    void BitBtnSTOPClick();
    // BitBtn1Click … BitBtn8Click ("Re-Init").
    void BitBtnReInitClick(int slot);
    // " Re-Init All": every configured slot in order, one after the other.
    void BitBtn10Click() { ReinitConfiguredAxes(); }
    void ReinitConfiguredAxes();

    // Closing: a jog still held is released, then MotionCommands::EndAll.
    void EndAll(QObject* context, std::function<void()> then);

private:
    void ConnectHandlers();
    // A re-initialisation goes on with the slot's group: the cue is held, the caption names it.
    void ShowReinit(const QString& group);
    void EndReinit();
    void EnterMode(Mode mode);
    void ShowRowCaptions(bool relative);
    // Hides the slot's "+" outside relative mode.
    void KeepPlusOfMode(int slot);
    bool Configured(int slot) const;
    // The row's "-"/"Go" button is there for the operator to click.
    bool RowCommandAvailable(int slot) const;

    const MotionControls c_;
    MotionCommands& commands_;
    std::function<void()> layoutChanged_;
    // RelativeMode: true in relative mode, false in absolute mode; jog mode leaves it. Read by
    // the "-"/"Go" buttons.
    bool relativeMode_ = true;
    std::unique_ptr<JogButtons> jogButtons_;
    QLabel* reinitCaption_;
    // The re-init buttons disabled while a re-initialisation runs.
    std::unique_ptr<platform::BusyCue> reinitCue_;
};

}  // namespace quorvel::motion
