#include "motionpanel.h"

#include <numbers.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "motioncommands.h"

namespace quorvel::motion {

namespace {

QString Numbered(const char* prefix, int slot, const char* suffix = "") {
    return QString::fromLatin1(prefix) + QString::number(slot) + QString::fromLatin1(suffix);
}

template <typename Widget>
Widget* Control(QWidget& window, const QString& name) {
    auto* widget = window.findChild<Widget*>(name);
    Q_ASSERT_X(widget != nullptr, "MotionPanel", qPrintable(name));
    return widget;
}

// The texts of the edits are not checked: whatever is not a number counts as 0, so a typo
// never turns into a motion of its own.
double NumberIn(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

}  // namespace

MotionPanel::MotionPanel(QWidget& window, MotionCommands& commands,
                         std::function<void()> layoutChanged)
    : commands_(commands), layoutChanged_(std::move(layoutChanged)) {
    FindControls(window);
    ConnectHandlers();
    app::SlotArray<QPushButton*> jogMinus;
    app::SlotArray<QPushButton*> jogPlus;
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        jogMinus[slot] = rows_[slot].jogMinus;
        jogPlus[slot] = rows_[slot].jogPlus;
    }
    jogButtons_ = std::make_unique<JogButtons>(
        &window, jogMinus, jogPlus,
        [this](int slot, int direction) { JogMouseDown(slot, direction); },
        [this](int slot) { JogMouseUp(slot); });
}

void MotionPanel::FindControls(QWidget& window) {
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        rows_[slot] = {
            Control<QFrame>(window, Numbered("PanelAxis", slot)),
            Control<QCheckBox>(window, Numbered("CheckBox", slot)),
            Control<QLineEdit>(window, Numbered("Edit", slot, "V1")),
            Control<QLineEdit>(window, Numbered("Edit", slot, "T1")),
            Control<QPushButton>(window, Numbered("BitBtn", slot, "T1")),
            Control<QPushButton>(window, Numbered("BitBtn", slot, "T2")),
            Control<QPushButton>(window, Numbered("BitBtn", slot, "J1")),
            Control<QPushButton>(window, Numbered("BitBtn", slot, "J2")),
            Control<QPushButton>(window, Numbered("BitBtn", slot)),
        };
    }
    absoluteButton_ = Control<QPushButton>(window, "BitBtnAbs");
    relativeButton_ = Control<QPushButton>(window, "BitBtnRel");
    jogButton_ = Control<QPushButton>(window, "BitBtnJog");
    absoluteBanner_ = Control<QLabel>(window, "LabelAbsolute");
    relativeBanner_ = Control<QLabel>(window, "LabelRelative");
    jogBanner_ = Control<QLabel>(window, "LabelJog");
    commandColumn_ = Control<QFrame>(window, "PanelT1");
    secondTargetColumn_ = Control<QFrame>(window, "PanelT2");
    jogColumn_ = Control<QFrame>(window, "PanelJ1");
    targetHeader_ = Control<QLabel>(window, "LabelT1");
    displacementHeader_ = Control<QLabel>(window, "LabelDisplacement");
    allLabel_ = Control<QLabel>(window, "LabelAllT1");
    allMinusButton_ = Control<QPushButton>(window, "BitBtnAllT1");
    allPlusButton_ = Control<QPushButton>(window, "BitBtnAllT2");
    selectAll_ = Control<QPushButton>(window, "BitBtnAll");
    selectNone_ = Control<QPushButton>(window, "BitBtnNone");
    stopButton_ = Control<QPushButton>(window, "BitBtnSTOP");
    reinitAll_ = Control<QPushButton>(window, "BitBtn10");
}

void MotionPanel::ConnectHandlers() {
    const auto onClick = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(absoluteButton_, [this] { BitBtnAbsClick(); });
    onClick(relativeButton_, [this] { BitBtnRelClick(); });
    onClick(jogButton_, [this] { BitBtnJogClick(); });
    onClick(selectAll_, [this] { BitBtnAllClick(); });
    onClick(selectNone_, [this] { BitBtnNoneClick(); });
    onClick(allMinusButton_, [this] { BitBtnAllT1Click(); });
    onClick(allPlusButton_, [this] { BitBtnAllT2Click(); });
    onClick(stopButton_, [this] { BitBtnSTOPClick(); });
    onClick(reinitAll_, [this] { BitBtn10Click(); });
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        const RowControls& row = rows_[slot];
        onClick(row.minus, [this, slot] { BitBtnT1Click(slot); });
        onClick(row.plus, [this, slot] { BitBtnT2Click(slot); });
        onClick(row.reinit, [this, slot] { BitBtnReInitClick(slot); });
        // A change by program counts as much as a click; setting the state a box has does not.
        connect(row.box, &QCheckBox::toggled, this, [this, slot] { CheckBoxClick(slot); });
    }
}

// One step: the button of the mode entered is disabled, so no mode is entered twice in a row.
// Nothing goes to the controller; a slot left in the controller's jog mode leaves it at its
// next move.
void MotionPanel::EnterMode(Mode mode) {
    absoluteButton_->setEnabled(mode != Mode::Absolute);
    relativeButton_->setEnabled(mode != Mode::Relative);
    jogButton_->setEnabled(mode != Mode::Jog);
    commandColumn_->setVisible(mode != Mode::Jog);
    jogColumn_->setVisible(mode == Mode::Jog);
    secondTargetColumn_->hide();
    absoluteBanner_->setVisible(mode == Mode::Absolute);
    relativeBanner_->setVisible(mode == Mode::Relative);
    jogBanner_->setVisible(mode == Mode::Jog);
    // Jog mode leaves the flag, the headers and the captions of the command column as they are.
    if (mode != Mode::Jog) {
        relativeMode_ = mode == Mode::Relative;
        ShowRowCaptions(relativeMode_);
    }
    layoutChanged_();
}

// The "+" buttons of all eight rows, whatever their selection: rows that are not configured
// stay out of view because the command column ends above them.
void MotionPanel::ShowRowCaptions(bool relative) {
    targetHeader_->setVisible(!relative);
    displacementHeader_->setVisible(relative);
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        rows_[slot].minus->setText(relative ? "-" : "Go");
        rows_[slot].plus->setText("+");
        rows_[slot].plus->setVisible(relative);
    }
    allMinusButton_->setText(relative ? "All-" : "Go");
    allPlusButton_->setText(relative ? "All+" : "Go");
}

void MotionPanel::CheckBoxClick(int slot) {
    const RowControls& row = rows_[slot];
    const bool ticked = row.box->isChecked();
    for (QPushButton* button : {row.minus, row.plus, row.jogMinus, row.jogPlus}) {
        button->setVisible(ticked);
    }
    Allbuttons();
}

void MotionPanel::Allbuttons() {
    bool anyTicked = false;
    for (int slot = 1; slot <= app::kSlotCount; ++slot) anyTicked |= rows_[slot].box->isChecked();
    allMinusButton_->setVisible(anyTicked);
    allPlusButton_->setVisible(anyTicked);
    allLabel_->setVisible(anyTicked);
}

void MotionPanel::BitBtnAllClick() {
    selectAll_->hide();
    selectNone_->show();
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        if (Configured(slot)) rows_[slot].box->setChecked(true);
    }
}

void MotionPanel::BitBtnNoneClick() {
    selectAll_->show();
    selectNone_->hide();
    for (int slot = 1; slot <= app::kSlotCount; ++slot) rows_[slot].box->setChecked(false);
}

void MotionPanel::BitBtnT1Click(int slot) {
    const double value = NumberIn(rows_[slot].target);
    const double speed = NumberIn(rows_[slot].speed);
    if (relativeMode_) {
        commands_.StartRelativeMove(slot, -value, speed);
    } else {
        commands_.StartAbsoluteMove(slot, value, speed);
    }
}

void MotionPanel::BitBtnT2Click(int slot) {
    commands_.StartRelativeMove(slot, NumberIn(rows_[slot].target), NumberIn(rows_[slot].speed));
}

void MotionPanel::BitBtnAllT1Click() {
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        if (RowCommandAvailable(slot)) BitBtnT1Click(slot);
    }
}

// "All+" steps forward in relative mode; in absolute mode its caption is "Go" like "All-"'s.
void MotionPanel::BitBtnAllT2Click() {
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        if (!RowCommandAvailable(slot)) continue;
        if (relativeMode_) {
            BitBtnT2Click(slot);
        } else {
            BitBtnT1Click(slot);
        }
    }
}

bool MotionPanel::Configured(int slot) const {
    return !rows_[slot].panel->isHidden();
}

// Selected rows show their buttons; the axis display disables them while the group is not
// ready.
bool MotionPanel::RowCommandAvailable(int slot) const {
    const RowControls& row = rows_[slot];
    return Configured(slot) && row.box->isChecked() && !row.minus->isHidden() &&
           row.minus->isEnabled();
}

void MotionPanel::JogMouseDown(int slot, int direction) {
    commands_.JogCommand(slot, direction * NumberIn(rows_[slot].speed));
}

void MotionPanel::JogMouseUp(int slot) {
    commands_.JogCommand(slot, 0);
}

void MotionPanel::BitBtnSTOPClick() {
    commands_.KillAllGroups();
}

void MotionPanel::BitBtnReInitClick(int slot) {
    commands_.ReinitAxis(slot);
}

// Each slot's whole sequence, home search included, before the next one.
void MotionPanel::BitBtn10Click() {
    for (int slot = 1; slot <= app::kSlotCount; ++slot) {
        if (Configured(slot)) commands_.ReinitAxis(slot);
    }
}

void MotionPanel::EndAll() {
    jogButtons_->ReleaseAll();
    commands_.EndAll();
}

}  // namespace quorvel::motion
