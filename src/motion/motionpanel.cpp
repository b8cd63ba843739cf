#include "motion/motionpanel.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "motion/motioncommands.h"
#include "platform/numbers.h"

namespace quorvel::motion {

namespace {

const char16_t* const kReinitCaption = u"Re-init %1\u2026";

// The texts of the edits are not checked: whatever is not a number counts as 0, so a typo
// never turns into a motion of its own.
double NumberIn(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

QLabel* MakeReinitCaption(QWidget& window) {
    auto* caption = new QLabel(&window);
    caption->setObjectName("LabelReinit");
    caption->setAccessibleName("Re-initialisation under way");
    caption->setTextFormat(Qt::PlainText);
    caption->hide();
    return caption;
}

}  // namespace

MotionPanel::MotionPanel(QWidget& window, const MotionControls& controls, MotionCommands& commands,
                         std::function<void()> layoutChanged)
    : c_(controls),
      commands_(commands),
      layoutChanged_(std::move(layoutChanged)),
      reinitCaption_(MakeReinitCaption(window)) {
    ConnectHandlers();
    core::SlotArray<QPushButton*> jogMinus;
    core::SlotArray<QPushButton*> jogPlus;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        jogMinus[slot] = c_.rows[slot].jogMinus;
        jogPlus[slot] = c_.rows[slot].jogPlus;
    }
    jogButtons_ = std::make_unique<JogButtons>(
        &window, jogMinus, jogPlus,
        [this](int slot, int direction) { JogMouseDown(slot, direction); },
        [this](int slot) { JogMouseUp(slot); });
}

MotionPanel::~MotionPanel() = default;

void MotionPanel::ConnectHandlers() {
    const auto onClick = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(c_.absoluteButton, [this] { BitBtnAbsClick(); });
    onClick(c_.relativeButton, [this] { BitBtnRelClick(); });
    onClick(c_.jogButton, [this] { BitBtnJogClick(); });
    onClick(c_.selectAll, [this] { BitBtnAllClick(); });
    onClick(c_.selectNone, [this] { BitBtnNoneClick(); });
    onClick(c_.allMinusButton, [this] { BitBtnAllT1Click(); });
    onClick(c_.allPlusButton, [this] { BitBtnAllT2Click(); });
    onClick(c_.stopButton, [this] { BitBtnSTOPClick(); });
    onClick(c_.reinitAll, [this] { BitBtn10Click(); });
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        const MotionControls::Row& row = c_.rows[slot];
        onClick(row.minus, [this, slot] { BitBtnT1Click(slot); });
        onClick(row.plus, [this, slot] { BitBtnT2Click(slot); });
        onClick(row.reinit, [this, slot] { BitBtnReInitClick(slot); });
        // A change by program counts as much as a click; setting the state a box has does not.
        connect(row.box, &QCheckBox::toggled, this, [this, slot] { CheckBoxClick(slot); });
    }
    connect(&commands_.Reinits(), &Reinitialisation::Progress, this,
            [this](int, const QString& group) { ShowReinit(group); });
    connect(&commands_.Reinits(), &Reinitialisation::Ended, this, [this] { EndReinit(); });
}

void MotionPanel::ShowReinit(const QString& group) {
    if (!reinitCue_) {
        std::vector<QWidget*> buttons{c_.reinitAll};
        for (int slot = 1; slot <= core::kSlotCount; ++slot)
            buttons.push_back(c_.rows[slot].reinit);
        reinitCue_ = std::make_unique<platform::BusyCue>(buttons);
    }
    reinitCaption_->setText(QString::fromUtf16(kReinitCaption).arg(group));
    reinitCaption_->adjustSize();
    reinitCaption_->show();
}

void MotionPanel::EndReinit() {
    reinitCue_.reset();
    reinitCaption_->hide();
}

// One step: the button of the mode entered is disabled, so no mode is entered twice in a row.
// Nothing goes to the controller; a slot left in the controller's jog mode leaves it at its
// next move.
void MotionPanel::EnterMode(Mode mode) {
    c_.absoluteButton->setEnabled(mode != Mode::Absolute);
    c_.relativeButton->setEnabled(mode != Mode::Relative);
    c_.jogButton->setEnabled(mode != Mode::Jog);
    c_.commandColumn->setVisible(mode != Mode::Jog);
    c_.jogColumn->setVisible(mode == Mode::Jog);
    c_.secondTargetColumn->hide();
    c_.absoluteBanner->setVisible(mode == Mode::Absolute);
    c_.relativeBanner->setVisible(mode == Mode::Relative);
    c_.jogBanner->setVisible(mode == Mode::Jog);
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
    c_.targetHeader->setVisible(!relative);
    c_.displacementHeader->setVisible(relative);
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        c_.rows[slot].minus->setText(relative ? "-" : "Go");
        c_.rows[slot].plus->setText("+");
        c_.rows[slot].plus->setVisible(relative);
    }
    c_.allMinusButton->setText(relative ? "All-" : "Go");
    c_.allPlusButton->setText(relative ? "All+" : "Go");
}

void MotionPanel::FollowRowSelection(int slot) {
    const MotionControls::Row& row = c_.rows[slot];
    const bool ticked = row.box->isChecked();
    for (QPushButton* button : {row.minus, row.plus, row.jogMinus, row.jogPlus}) {
        button->setVisible(ticked);
    }
    KeepPlusOfMode(slot);
    Allbuttons();
}

void MotionPanel::RowsShown() {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) KeepPlusOfMode(slot);
}

// "+" steps relatively whatever the mode: shown in absolute mode, it would step by the target.
void MotionPanel::KeepPlusOfMode(int slot) {
    if (!relativeMode_) c_.rows[slot].plus->hide();
}

void MotionPanel::Allbuttons() {
    bool anyTicked = false;
    for (int slot = 1; slot <= core::kSlotCount; ++slot)
        anyTicked |= c_.rows[slot].box->isChecked();
    c_.allMinusButton->setVisible(anyTicked);
    c_.allPlusButton->setVisible(anyTicked);
    c_.allLabel->setVisible(anyTicked);
}

void MotionPanel::SelectConfiguredRows() {
    c_.selectAll->hide();
    c_.selectNone->show();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (Configured(slot)) c_.rows[slot].box->setChecked(true);
    }
}

void MotionPanel::SelectNoRow() {
    c_.selectAll->show();
    c_.selectNone->hide();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) c_.rows[slot].box->setChecked(false);
}

void MotionPanel::StartRowMove(int slot) {
    const double value = NumberIn(c_.rows[slot].target);
    const double speed = NumberIn(c_.rows[slot].speed);
    if (relativeMode_) {
        commands_.StartRelativeMove(slot, -value, speed);
    } else {
        commands_.StartAbsoluteMove(slot, value, speed);
    }
}

void MotionPanel::StepRowForward(int slot) {
    commands_.StartRelativeMove(slot, NumberIn(c_.rows[slot].target),
                                NumberIn(c_.rows[slot].speed));
}

void MotionPanel::StartSelectedMoves() {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (RowCommandAvailable(slot)) StartRowMove(slot);
    }
}

// "All+" steps forward in relative mode; in absolute mode its caption is "Go" like "All-"'s.
void MotionPanel::StepSelectedForward() {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (!RowCommandAvailable(slot)) continue;
        if (relativeMode_) {
            StepRowForward(slot);
        } else {
            StartRowMove(slot);
        }
    }
}

bool MotionPanel::Configured(int slot) const {
    return !c_.rows[slot].panel->isHidden();
}

// Selected rows show their buttons; the axis display disables them while the group is not
// ready.
bool MotionPanel::RowCommandAvailable(int slot) const {
    const MotionControls::Row& row = c_.rows[slot];
    return Configured(slot) && row.box->isChecked() && !row.minus->isHidden() &&
           row.minus->isEnabled();
}

void MotionPanel::JogMouseDown(int slot, int direction) {
    commands_.JogCommand(slot, direction * NumberIn(c_.rows[slot].speed));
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
void MotionPanel::ReinitConfiguredAxes() {
    std::vector<int> configured;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (Configured(slot)) configured.push_back(slot);
    }
    commands_.ReinitAxes(configured);
}

void MotionPanel::EndAll(QObject* context, std::function<void()> then) {
    jogButtons_->ReleaseAll();
    commands_.EndAll(context, std::move(then));
}

}  // namespace quorvel::motion
