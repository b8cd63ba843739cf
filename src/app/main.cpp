/*
 * Builds the main window with its table of axis slots, refreshes the rows while polling is on, and
 * ends the work with the controller step by step when the window closes. The constructor creates
 * the controls in tables indexed by slot from 1, hands them to the motion panel and loads the
 * saved row texts. From then on a display timer copies positions and statuses from the shared
 * state into the rows, and the axis count box decides which rows show and how large the window is.
 * Closing is a chain of callbacks: transfer, moves, polling, tasks, jog modes, then the sockets,
 * and each link relies on the one before having ended.
 */
#include "app/main.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/axisdisplay.h"
#include "app/axislayout.h"
#include "app/clicklabel.h"
#include "app/configcheck.h"
#include "app/helpwindow.h"
#include "app/messagestrip.h"
#include "app/slotnames.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "core/thread_pos.h"
#include "ftp/ftpservice.h"
#include "motion/motioncommands.h"
#include "motion/motionpanel.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/logging.h"
#include "platform/notices.h"
#include "platform/numbers.h"
#include "platform/widgetfactory.h"

namespace quorvel::app {

using platform::Place;

namespace {

constexpr int kDisplayPeriodMs = 200;  // Timer1, the axis display
constexpr int kStartDelayMs = 2000;    // Timer2, continuous update after the first showing
constexpr int kCloseRetryMs = 50;      // ms between two tries to close while FTP waits
constexpr int kFontPixels = 11;        // the pixel layout is drawn for this font size
constexpr int kContentMargin = 8;      // px right of and below the visible controls
constexpr int kStripGap = 8;           // px between the controls and the message strip below
constexpr int kButtonHeight = 25;      // px
constexpr int kEditHeight = 21;        // px
constexpr int kLabelHeight = 17;       // px
constexpr int kSlotButtonSize = 25;    // px, the square "-", "+", "<<" and ">>" buttons
constexpr int kRowControlTop = 12;     // px, edits in a row panel
constexpr int kRowButtonTop = 10;      // px, buttons and indicators in a row panel

// Slot n takes entry n - 1, so slot 1 starts as "X-Axis". These are starting texts, which
// ShowSlotName replaces.
const char* const kAxisNames[core::kSlotCount] = {
    "X-Axis",       "Y-axis",       "Z-axis",   "Theta-X-axis",
    "Theta-Y-axis", "Theta-Z-axis", "Actuator", "Dummy",
};

QFrame* MakePanel(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* panel = Place(new QFrame(parent), name, geometry);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

QPushButton* PlaceButton(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& geometry) {
    return Place(new QPushButton(caption, parent), name, geometry);
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, QPoint at,
                  int width) {
    return Place(new QLabel(caption, parent), name, QRect(at, QSize(width, kLabelHeight)));
}

QLineEdit* PlaceEdit(QWidget* parent, const QString& name, const QString& text, QPoint at,
                     int width) {
    return Place(new QLineEdit(text, parent), name, QRect(at, QSize(width, kEditHeight)));
}

// Starts from the font the widget already has, so the pixel size set on the client widget is kept
// and only the weight changes.
void SetBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

QLabel* MakeIndicator(QWidget* parent, const QString& name, const QString& caption,
                      const QColor& colour, const QRect& geometry) {
    auto* indicator = Place(new QLabel(caption, parent), name, geometry);
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PaintIndicator(indicator, colour);
    return indicator;
}

}  // namespace

// The order matters. The controls must exist before ConnectHandlers and FillMotionRows use them,
// and the motion panel takes the filled motionControls_ and the commands by reference.
// NumberofAxesChange is connected before motionPanel_ exists and uses it, so nothing between the
// two may change the text of the axis count box.
TForm1::TForm1(core::AppState& state, core::ConnectionPool& pool, core::PositionPolling& polling,
               QWidget* parent)
    : QMainWindow(parent), state_(state), pool_(pool), polling_(polling) {
    setObjectName("Form1");
    setWindowTitle("XPS Virtual Front Panel");
    client_ = new QWidget(this);
    // Set on the client widget so that the controls made inside it inherit the size their pixel
    // positions were drawn for.
    QFont font = client_->font();
    font.setPixelSize(kFontPixels);
    client_->setFont(font);
    setCentralWidget(client_);
    menu_ = BuildMainMenu(menuBar());
    // Makes the window follow the size of its central widget; FitToVisibleContent then resizes the
    // whole window by setting the client's fixed size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    BuildTopBar();
    BuildModeBar();
    BuildColumnHeaders();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) BuildRow(slot);
    BuildCommandColumn();
    BuildSecondTargetColumn();
    BuildJogColumn();
    BuildBanners();
    messageStrip_ = new MessageStrip(platform::CurrentNotices(), client_);
    // Not on "Quit": a stray Space or Return right after the start must not end the program.
    numberOfAxes_->setFocus();

    displayTimer_ = new QTimer(this);
    displayTimer_->setObjectName("Timer1");
    displayTimer_->setInterval(kDisplayPeriodMs);
    startTimer_ = new QTimer(this);
    startTimer_->setObjectName("Timer2");
    startTimer_->setInterval(kStartDelayMs);
    closeRetryTimer_ = new QTimer(this);
    closeRetryTimer_->setSingleShot(true);
    closeRetryTimer_->setInterval(kCloseRetryMs);

    ConnectHandlers();
    motionCommands_ = std::make_unique<motion::MotionCommands>(state_, pool_);
    FillMotionRows();
    motionPanel_ = std::make_unique<motion::MotionPanel>(*this, motionControls_, *motionCommands_,
                                                         [this] { FitToVisibleContent(); });
    PlaceReinitCaption(motionPanel_->ReinitCaption());
    FormCreate();
    FitToVisibleContent();
    // Runs from here to FormClose, but Timer1Timer does nothing at a tick while polling is off or
    // there are no axes.
    displayTimer_->start();
}

TForm1::~TForm1() = default;

void TForm1::BuildTopBar() {
    auto* bar = MakePanel(client_, "Panel2", {0, 0, 481, 33});
    quitButton_ = PlaceButton(bar, "BitBtn9", "Quit", {8, 4, 73, kButtonHeight});
    quitButton_->setShortcut(QKeySequence::Quit);
    numberOfAxes_ = PlaceEdit(bar, "NumberofAxes", "8", {88, 8}, 33);
    // The operator cannot edit the count; it changes through ShowAxisCount, whose setText triggers
    // NumberofAxesChange. The box still takes the focus, and TypedKeys passes the keys typed in it
    // on as window shortcuts.
    numberOfAxes_->setReadOnly(true);
    numberOfAxes_->setAccessibleName("Number of axes");
    numberOfAxes_->setToolTip(AxisCountToolTip());
    simulationLabel_ = MakeLabel(bar, "Labelsimulation", "SIMULATION", {360, 8}, 113);
    SetBold(simulationLabel_);
    // Text colours go through textColours_ and not straight into the widget, so that changeEvent
    // can put them back after a palette change.
    textColours_.Set(simulationLabel_, Qt::red);
    simulationLabel_->hide();
    closingLabel_ = MakeLabel(bar, "LabelClosing", QString(), {128, 8}, 225);
    SetBold(closingLabel_);
    closingLabel_->hide();
}

// In the top bar where closing says what it waits for; closing, which says more, covers it.
void TForm1::PlaceReinitCaption(QLabel* caption) {
    // The new parent comes first, because a position is relative to the parent: only inside the
    // same bar does the closing label's position mean the same place. A widget that gets a new
    // parent also lands on top of its siblings, hence the raise below.
    caption->setParent(closingLabel_->parentWidget());
    caption->move(closingLabel_->pos());
    closingLabel_->setAutoFillBackground(true);
    closingLabel_->raise();
}

void TForm1::BuildModeBar() {
    auto* bar = MakePanel(client_, "Panel42", {0, 32, 480, 41});
    auto& m = motionControls_;
    m.reinitAll = PlaceButton(bar, "BitBtn10", " Re-Init All", {8, 8, 73, kButtonHeight});
    m.stopButton = PlaceButton(bar, "BitBtnSTOP", "STOP ALL", {88, 8, 73, kButtonHeight});
    SetBold(m.stopButton);
    textColours_.Set(m.stopButton, Qt::red);
    m.absoluteButton = PlaceButton(bar, "BitBtnAbs", "Absolute", {176, 8, 61, kButtonHeight});
    m.relativeButton = PlaceButton(bar, "BitBtnRel", "Relative", {240, 8, 61, kButtonHeight});
    // The window starts in relative mode, and four places must agree on it: this disabled button,
    // the banner shown in BuildBanners, the visible "Displacement" header and the hidden "Target
    // 1" header in BuildCommandColumn.
    m.relativeButton->setEnabled(false);
    m.jogButton = PlaceButton(bar, "BitBtnJog", "Jog", {304, 8, 49, kButtonHeight});
    updateButton_ = PlaceButton(bar, "Button1", "Update", {368, 8, 105, kButtonHeight});
}

// The mode banners sit above the command columns, beside the top bar.
void TForm1::BuildBanners() {
    // The three banners share one rectangle, so showing one means hiding the others; otherwise
    // their texts overlap.
    const auto banner = [this](const char* name, const char* caption) {
        auto* label = MakeLabel(client_, name, caption, {496, 8}, 137);
        SetBold(label);
        label->hide();
        return label;
    };
    auto& m = motionControls_;
    m.absoluteBanner = banner("LabelAbsolute", "ABSOLUTE  MODE");
    m.relativeBanner = banner("LabelRelative", "RELATIVE MODE");
    m.jogBanner = banner("LabelJog", "JOG MODE");
    m.relativeBanner->show();
}

void TForm1::BuildColumnHeaders() {
    auto* headers = MakePanel(client_, "Panel1", {0, 80, 480, 33});
    MakeLabel(headers, "LabelStatus", "Status", {72, 8}, 49);
    MakeLabel(headers, "LabelPlug", "#", {128, 8}, 17);
    MakeLabel(headers, "LabelName", "Name", {160, 8}, 97);
    MakeLabel(headers, "LabelPosition", "Position", {304, 8}, 73);
    MakeLabel(headers, "LabelSpeed", "Speed", {384, 8}, 41);
    MakeLabel(headers, "LabelSelect", "Select", {432, 1}, 41)->hide();
    // "All" and "None" share one rectangle as well, and both start hidden; at most one of them
    // should show at a time.
    motionControls_.selectAll = PlaceButton(headers, "BitBtnAll", "All", {432, 16, 41, 15});
    motionControls_.selectAll->hide();
    motionControls_.selectNone = PlaceButton(headers, "BitBtnNone", "None", {432, 16, 41, 15});
    motionControls_.selectNone->hide();
}

// Makes the slot's panel and what lies inside it. The slot's motion buttons and displacement edit
// belong to the command and jog columns, so hiding this panel does not hide them.
void TForm1::BuildRow(int slot) {
    auto& t = tables_;
    auto* row =
        MakePanel(client_, core::SlotControlName("PanelAxis", slot), RowPanelGeometry(slot));
    t.rowPanels[slot] = row;
    t.reinitButtons[slot] = PlaceButton(row, core::SlotControlName("BitBtn", slot), "Re-Init",
                                        {8, kRowButtonTop, 49, kButtonHeight});

    // Stacked so a fault shows first: "F" above "OK", and the end-of-run halves above "F"
    // because they tell which limit was hit while the uncovered half still shows the red cell.
    const QRect cell{64, kRowButtonTop, 49, kButtonHeight};
    // Qt stacks a later sibling above an earlier one, so the order of creation here is the
    // stacking order. "OK" is the bottom one and stays visible at the start, while the three fault
    // indicators are hidden.
    t.okIndicators[slot] =
        MakeIndicator(row, core::SlotControlName("Status", slot, "OK"), "OK", Qt::green, cell);
    t.faultIndicators[slot] =
        MakeIndicator(row, core::SlotControlName("Status", slot, "ES"), "F", Qt::red, cell);
    // The halves split the 49 px cell at x = 88: "-" takes 24 px from 64, "+" the remaining 25 px.
    t.minusIndicators[slot] = MakeIndicator(row, core::SlotControlName("Status", slot, "FM"), "-",
                                            Qt::red, {cell.left(), cell.top(), 24, cell.height()});
    t.plusIndicators[slot] =
        MakeIndicator(row, core::SlotControlName("Status", slot, "FP"), "+", Qt::red,
                      {cell.left() + 24, cell.top(), 25, cell.height()});
    t.faultIndicators[slot]->hide();
    t.minusIndicators[slot]->hide();
    t.plusIndicators[slot]->hide();

    auto* label = Place(new ClickLabel(QString::number(slot), row), core::SlotLabelName(slot),
                        QRect(128, 14, 17, kLabelHeight));
    SetBold(label);
    connect(label, &ClickLabel::clicked, this, [this, slot] { SlotLabelClick(slot); });
    t.slotLabels[slot] = label;

    t.nameEdits[slot] = PlaceEdit(row, core::SlotControlName("Edit", slot, "N1"),
                                  kAxisNames[slot - 1], {152, kRowControlTop}, 145);
    t.nameEdits[slot]->setReadOnly(true);
    t.positionEdits[slot] =
        PlaceEdit(row, core::SlotControlName("Edit", slot, "P1"),
                  core::SlotControlName("", slot, ".00000"), {304, kRowControlTop}, 73);
    t.positionEdits[slot]->setReadOnly(true);
    textColours_.Set(t.positionEdits[slot], Qt::blue);
    // Slot 3 starts with "0.30"; FormCreate then replaces the text with the one ReadRowSetting
    // gives.
    t.speedEdits[slot] = PlaceEdit(row, core::SlotControlName("Edit", slot, "V1"),
                                   QString::number(slot * 0.1, 'f', 2), {384, kRowControlTop}, 41);

    auto* box =
        Place(new QCheckBox(row), core::SlotControlName("CheckBox", slot), QRect(440, 14, 17, 17));
    // Checked although hidden, because ShowSlotRow shows a row's motion buttons only when its box
    // is checked.
    box->setChecked(true);
    box->hide();
    t.selectionBoxes[slot] = box;
}

void TForm1::BuildCommandColumn() {
    auto& t = tables_;
    // Built at the height for the full number of slots; NumberofAxesChange later resizes it to the
    // current axis count.
    commandColumn_ =
        MakePanel(client_, "PanelT1", {488, 32, 153, ColumnHeightsFor(core::kSlotCount).command});
    auto& m = motionControls_;
    m.commandColumn = commandColumn_;
    // Both headers lie at the same point, since the column shows either a displacement or a
    // target; the second one is hidden below.
    m.displacementHeader =
        MakeLabel(commandColumn_, "LabelDisplacement", "Displacement", {40, 40}, 105);
    m.targetHeader = MakeLabel(commandColumn_, "LabelT1", "Target 1", {40, 40}, 105);
    m.allMinusButton = PlaceButton(commandColumn_, "BitBtnAllT1", "All-",
                                   {9, 64, kSlotButtonSize, kSlotButtonSize});
    m.allLabel = MakeLabel(commandColumn_, "LabelAllT1", "All", {64, 68}, 25);
    m.allPlusButton = PlaceButton(commandColumn_, "BitBtnAllT2", "All+",
                                  {121, 64, kSlotButtonSize, kSlotButtonSize});
    // The casts give the braced list one element type; a list mixing QLabel and QPushButton
    // pointers would not compile.
    for (QWidget* hidden :
         {static_cast<QWidget*>(m.targetHeader), static_cast<QWidget*>(m.allMinusButton),
          static_cast<QWidget*>(m.allLabel), static_cast<QWidget*>(m.allPlusButton)}) {
        hidden->hide();
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        const int top = CommandColumnTop(slot);
        t.minusButtons[slot] =
            PlaceButton(commandColumn_, core::SlotControlName("BitBtn", slot, "T1"), "-",
                        {9, top, kSlotButtonSize, kSlotButtonSize});
        // Two pixels lower than the buttons: the edit is 21 px high and the buttons 25, so (25 -
        // 21) / 2 = 2 centres it between them.
        t.displacementEdits[slot] =
            PlaceEdit(commandColumn_, core::SlotControlName("Edit", slot, "T1"),
                      core::SlotControlName("Pos. ", slot, ".1"), {40, top + 2}, 73);
        t.plusButtons[slot] =
            PlaceButton(commandColumn_, core::SlotControlName("BitBtn", slot, "T2"), "+",
                        {121, top, kSlotButtonSize, kSlotButtonSize});
    }
}

// Kept hidden in every mode; no command uses it.
void TForm1::BuildSecondTargetColumn() {
    secondTargetColumn_ =
        MakePanel(client_, "PanelT2", {488, 32, 153, ColumnHeightsFor(core::kSlotCount).command});
    motionControls_.secondTargetColumn = secondTargetColumn_;
    MakeLabel(secondTargetColumn_, "LabelT2", "Target 2", {40, 40}, 73);
    MakeLabel(secondTargetColumn_, "LabelScan", "Scan", {40, 64}, 73);
    secondTargetColumn_->hide();
}

void TForm1::BuildJogColumn() {
    auto& t = tables_;
    // The column spans x 536 to 609, inside the command column's 488 to 640, so the two overlap
    // when both are shown. It starts hidden.
    jogColumn_ =
        MakePanel(client_, "PanelJ1", {536, 64, 74, ColumnHeightsFor(core::kSlotCount).jog});
    motionControls_.jogColumn = jogColumn_;
    MakeLabel(jogColumn_, "LabelJogColumn", "Jog", {24, 16}, 33);
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        const int top = JogColumnTop(slot);
        t.jogMinusButtons[slot] =
            PlaceButton(jogColumn_, core::SlotControlName("BitBtn", slot, "J1"), "<<",
                        {8, top, kSlotButtonSize, kSlotButtonSize});
        t.jogPlusButtons[slot] =
            PlaceButton(jogColumn_, core::SlotControlName("BitBtn", slot, "J2"), ">>",
                        {41, top, kSlotButtonSize, kSlotButtonSize});
    }
    jogColumn_->hide();
}

void TForm1::FillMotionRows() {
    const auto& t = tables_;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        // The fields are filled by position. Several neighbours have the same type, so two buttons
        // or two edits swapped here would still compile and the panel would then work on the wrong
        // control.
        motionControls_.rows[slot] = {
            t.rowPanels[slot],         t.selectionBoxes[slot], t.speedEdits[slot],
            t.displacementEdits[slot], t.minusButtons[slot],   t.plusButtons[slot],
            t.jogMinusButtons[slot],   t.jogPlusButtons[slot], t.reinitButtons[slot]};
    }
}

void TForm1::ConnectHandlers() {
    connect(quitButton_, &QPushButton::clicked, this, &TForm1::BitBtn9Click);
    connect(updateButton_, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(numberOfAxes_, &QLineEdit::textChanged, this, &TForm1::NumberofAxesChange);
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        // A new name, such as one from ShowSlotName, passes through here to the other controls of
        // the slot, so whoever sets the name need not rename them.
        connect(tables_.nameEdits[slot], &QLineEdit::textChanged, this,
                [this, slot] { NameSlotControls(tables_, slot); });
    }
    connect(displayTimer_, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(startTimer_, &QTimer::timeout, this, &TForm1::Timer2Timer);
    // The retry is an ordinary close request and passes through closeEvent from the top, so the
    // transfer is checked again each time.
    connect(closeRetryTimer_, &QTimer::timeout, this, &QWidget::close);
    connect(menu_.about1, &QAction::triggered, this, &TForm1::About1Click);
    connect(menu_.restoreXPSSysteminifile1, &QAction::triggered, this,
            &TForm1::RestoreXPSSysteminifile1Click);
    connect(menu_.timeout1, &QAction::triggered, this, &TForm1::Timeout1Click);
    connect(menu_.ipadress1, &QAction::triggered, this, &TForm1::Ipadress1Click);
    connect(menu_.help1, &QAction::triggered, this, &TForm1::Help1Click);
    connect(new TypedKeys(numberOfAxes_), &TypedKeys::typed, this, &TForm1::NumberofAxesKeyPress);
}

// Opens the settings file and fills the window from it. Both settingsPath and secrets must be set
// in the state before the window is made, since secrets is dereferenced here. SaveRowTexts is the
// counterpart that writes the row texts back.
void TForm1::FormCreate() {
    state_.settingsFile = std::make_unique<platform::IniFile>(state_.settingsPath);
    auto& file = *state_.settingsFile;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        tables_.displacementEdits[slot]->setText(
            core::ReadRowSetting(file, core::RowSetting::Displacement, slot));
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        tables_.speedEdits[slot]->setText(
            core::ReadRowSetting(file, core::RowSetting::Speed, slot));
    }
    QStringList problems;
    state_.settings = core::ReadConnectionSettings(file, *state_.secrets, &problems);
    for (const QString& problem : problems) platform::CurrentDialogs().Message(problem);
    // Written back at once so the file holds them even when they came from the defaults, and
    // a password typed into the file in the clear is stored protected from now on.
    core::WriteConnectionSettings(file, *state_.secrets, state_.settings);
}

void TForm1::FormShow() {
    // The start-up benchmark waits for this line.
    qCDebug(platform::LogApp) << "main window shown";
    // Calling start on a running timer begins its 2 s again, so a window shown twice in quick
    // succession starts polling 2 s after the second showing.
    startTimer_->start();
}

// Runs at each activation, not just the first. Slot 1 is selected again each time, so clearing its
// box does not outlast a switch to another window and back, and the rows are laid out anew from
// the count box.
void TForm1::FormActivate() {
    tables_.selectionBoxes[1]->setChecked(true);
    NumberofAxesChange();
}

// Closing is always allowed.
void TForm1::FormCloseQuery() {
    polling_.TurnOff();
}

// The steps after it each start once the one before has ended.
void TForm1::FormClose() {
    displayTimer_->stop();
    // Also Timer2: polling must not start again while closing waits for the workers.
    startTimer_->stop();
    // The workers of polling end first, then the tasks; only then does LeaveJogModes talk to the
    // controller, so that its exchange does not run beside theirs.
    polling_.EndAll(this, [this] { WhenTasksEnded([this] { LeaveJogModes(); }); });
}

// A task, so that a slow controller leaves the window live while jog mode is left.
void TForm1::LeaveJogModes() {
    // Reads the edits, so it must run here on the window's thread and not inside the task, which
    // touches no widgets.
    SaveRowTexts();
    core::CurrentTasks().Run(
        this, [this] { core::LeaveJogModes(state_, pool_); },
        [this] { WhenTasksEnded([this] { FinishClosing(); }); });
}

void TForm1::FinishClosing() {
    core::CloseControllerSockets(state_, pool_);
    LogClosingNotices();
    // Must be set before close(), because closeEvent accepts the request only when closed_ is true
    // and ignores it otherwise. Closed is emitted after that, when the sockets are already closed.
    closed_ = true;
    close();
    emit Closed();
}

// What the strip received while closing would go with the window unseen: the log keeps it
// (on standard error by default), without a box that would hold the program's end.
void TForm1::LogClosingNotices() {
    for (const QString& text : closingNotices_) qCInfo(platform::LogApp).noquote() << text;
}

// Stores the texts as they stand, without checking that they are numbers. Both columns are written
// first, then the file is saved once.
void TForm1::SaveRowTexts() {
    auto& file = *state_.settingsFile;
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        core::WriteRowSetting(file, core::RowSetting::Displacement, slot,
                              tables_.displacementEdits[slot]->text());
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        core::WriteRowSetting(file, core::RowSetting::Speed, slot,
                              tables_.speedEdits[slot]->text());
    }
    core::SaveSettingsOrSay(file);
}

void TForm1::BitBtn9Click() {
    // Takes the same way as the window's own close button, so Quit also waits for transfers, moves
    // and tasks.
    close();
}

// The caption follows the switch: once closing has begun, TurnOn leaves it off.
void TForm1::ToggleContinuousUpdate() {
    if (polling_.IsOn()) {
        polling_.TurnOff();
    } else {
        polling_.TurnOn();
    }
    updateButton_->setText(polling_.IsOn() ? "Stop update" : "Continuous update");
}

void TForm1::Timer2Timer() {
    // The operator may have pressed the update button during the delay. Without the test, a press
    // at 1 s would turn polling on and the toggle at 2 s would turn it off again.
    if (!polling_.IsOn()) ToggleContinuousUpdate();
    startTimer_->stop();
}

void TForm1::Timer1Timer() {
    if (!polling_.IsOn() || state_.AxisCount <= 0) return;
    // The count is capped because the tables end at kSlotCount: with 3 axes slots 1 to 3 are
    // refreshed, and a count above kSlotCount still stops at the last slot.
    for (int slot = 1; slot <= std::min(state_.AxisCount, core::kSlotCount); ++slot)
        ShowSlotValues(slot);
}

// Copies one slot's values from the shared state into its row. It asks the controller nothing, so
// a slow answer cannot hold up the display.
void TForm1::ShowSlotValues(int slot) {
    auto& t = tables_;
    t.positionEdits[slot]->setText(
        QString::fromStdString(platform::FormatFixed(state_.SlotPosition(slot), 4)));

    const Indicators indicators = IndicatorsFor(state_.SlotHardwareStatus(slot));
    t.okIndicators[slot]->setVisible(indicators.ok);
    t.faultIndicators[slot]->setVisible(indicators.fault);
    t.plusIndicators[slot]->setVisible(indicators.plus);
    t.minusIndicators[slot]->setVisible(indicators.minus);

    const GroupReadiness readiness = ReadinessFor(state_.SlotGroupStatus(slot));
    // A moving group counts as ready: its name takes the ready colour, its label the moving
    // colour, and its buttons stay enabled. Only NotReady disables them.
    const bool ready = readiness != GroupReadiness::NotReady;
    textColours_.Set(t.nameEdits[slot], ready ? kReadyColour : kNotReadyColour);
    textColours_.Set(t.slotLabels[slot], readiness == GroupReadiness::Moving ? kMovingColour
                                         : ready                             ? kReadyColour
                                                                             : kNotReadyColour);
    // The slot's "Re-Init" button is not in this list, so a group that is not ready does not
    // disable it here.
    for (QPushButton* button : {t.plusButtons[slot], t.minusButtons[slot], t.jogPlusButtons[slot],
                                t.jogMinusButtons[slot]}) {
        button->setEnabled(ready);
    }
}

void TForm1::SlotLabelClick(int slot) {
    ShowGroupStatusText(state_, pool_, slot, tables_.slotLabels[slot]);
}

// Lays the window out for the count in the box: a count of 3 shows slots 1 to 3 and hides the
// rest. The rows come first, then the motion panel's correction for the mode, and the fit last,
// since it measures what is visible in the end.
void TForm1::NumberofAxesChange() {
    const int axisCount = platform::LeadingInteger(numberOfAxes_->text().toStdString());
    const ColumnHeights heights = ColumnHeightsFor(axisCount);
    jogColumn_->resize(jogColumn_->width(), heights.jog);
    commandColumn_->resize(commandColumn_->width(), heights.command);
    secondTargetColumn_->resize(secondTargetColumn_->width(), heights.command);
    for (int slot = core::kSlotCount; slot >= 1; --slot) ShowSlotRow(slot, axisCount >= slot);
    // Showing the rows shows their "+" buttons; the mode says whether they stay.
    motionPanel_->RowsShown();
    FitToVisibleContent();
}

void TForm1::ShowSlotRow(int slot, bool shown) {
    auto& t = tables_;
    t.rowPanels[slot]->setVisible(shown);
    // The edit and the four buttons below live in other panels than the row, so each needs its own
    // call.
    t.displacementEdits[slot]->setVisible(shown);
    // A row shown but not selected keeps its buttons as they are.
    if (!shown || t.selectionBoxes[slot]->isChecked()) {
        for (QPushButton* button : {t.jogMinusButtons[slot], t.jogPlusButtons[slot],
                                    t.minusButtons[slot], t.plusButtons[slot]}) {
            button->setVisible(shown);
        }
    }
    // Follows the axis count and not the selection: a row shown with its box unchecked still
    // stores true.
    state_.shown[slot].store(shown);
}

void TForm1::ShowSimulationMode(bool simulation) {
    simulationLabel_->setVisible(simulation);
}

void TForm1::About1Click() {
    if (aboutBox_ != nullptr) platform::CurrentDialogs().ShowModal(aboutBox_);
}

// Once the restore has begun, the program ends with it: the command is not offered twice, unless
// its upload failed.
void TForm1::RestoreSystemIni() {
    QAction* item = menu_.restoreXPSSysteminifile1;
    // Without an FTP service the command does nothing. When the operator says No the call gives
    // false and the item stays enabled; when the sequence ends, close() takes the usual way
    // through closeEvent.
    if (ftp_ != nullptr &&
        RestoreOriginalSystemIni(
            state_, pool_, *ftp_, this, [this] { close(); }, [item] { item->setEnabled(true); })) {
        item->setEnabled(false);
    }
}

void TForm1::Timeout1Click() {
    AskTimeOut(state_);
}

void TForm1::Ipadress1Click() {
    AskControllerAddress(state_);
}

void TForm1::Help1Click() {
    ShowHelpPage(this);
}

void TForm1::NumberofAxesKeyPress(QChar key) {
    shortcuts_.Open(key, state_.ControllerSocketsOpen);
}

// The pointer may be null: the restore command then does nothing, and closing does not wait for a
// transfer.
void TForm1::SetFtp(ftp::FtpService* ftp) {
    ftp_ = ftp;
}

void TForm1::SetAboutBox(QDialog* window) {
    aboutBox_ = window;
}

void TForm1::SetShortcutWindow(QChar key, QWidget* window, Showing showing) {
    shortcuts_.Set(key, window, showing);
}

void TForm1::ShowRestoreItem(bool shown) {
    menu_.restoreXPSSysteminifile1->setVisible(shown);
}

// QLineEdit reports textChanged only for a text that differs. The box starts with "8", so a first
// count of 8 lays out nothing here, and the rows are laid out when the window is next activated.
void TForm1::ShowAxisCount(int axisCount) {
    numberOfAxes_->setText(QString::number(axisCount));
}

void TForm1::ShowSlotName(int slot, const QString& name) {
    tables_.nameEdits[slot]->setText(name);
}

void TForm1::ShowSlotLabel(int slot, const QString& caption) {
    tables_.slotLabels[slot]->setText(caption);
}

void TForm1::Allbuttons() {
    motionPanel_->Allbuttons();
}

QAbstractButton* TForm1::ReinitAllButton() const {
    return motionControls_.reinitAll;
}

motion::MotionCommands& TForm1::Motion() {
    return *motionCommands_;
}

// The message strip goes under whatever else shows, as wide as it.
void TForm1::FitToVisibleContent() {
    QRect controls;
    // Tests isHidden and not isVisible: before the window is shown its children are not visible,
    // yet this already runs in the constructor. The strip is left out because it is placed by this
    // result; counting it would push it further down at each call.
    for (const QWidget* child : client_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != messageStrip_ && !child->isHidden()) controls |= child->geometry();
    }
    // QRect's right and bottom are the last pixels inside, hence the + 1. With the command column
    // as the rightmost control, right() is 488 + 153 - 1 = 640, so the strip becomes 641 px wide;
    // if nothing reaches further, the client is 641 + 8 = 649 px wide.
    messageStrip_->PlaceAt(controls.bottom() + 1 + kStripGap, controls.right() + 1);
    // Also after a mode change, which changes what the row commands do.
    for (int slot = 1; slot <= core::kSlotCount; ++slot) NameSlotControls(tables_, slot);
    const QRect content = controls | messageStrip_->geometry();
    client_->setFixedSize(content.right() + 1 + kContentMargin,
                          content.bottom() + 1 + kContentMargin);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; it neither starts the delay again nor moves the window.
    if (event->spontaneous()) return;
    FormShow();
    // At the screen's left, halfway down: the windows it opens beside it (maintenance, raster)
    // stand at the right edge and leave STOP ALL in view.
    if (!placed_) {
        // Once only, so that a later showing leaves the window where the operator has moved it.
        placed_ = true;
        const QRect screenArea = screen()->availableGeometry();
        QRect frame = frameGeometry();
        // Centring sets both directions and moveLeft then overrides the horizontal one, so only
        // the height on the screen remains from the centring. The frame is measured with its title
        // bar, which is also what move() positions.
        frame.moveCenter(screenArea.center());
        frame.moveLeft(screenArea.left());
        move(frame.topLeft());
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange arrives both when the window gains the focus and when it loses it; the
    // second test keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (event->type() == QEvent::PaletteChange) textColours_.Reapply();
}

// Closing is a sequence of steps, each started by the end of the one before (a worker's, a
// task's, a timer's), so the window handles its events throughout, "STOP ALL" included. The
// request that starts it is ignored; its last step closes the window.
void TForm1::closeEvent(QCloseEvent* event) {
    // The final pass, from FinishClosing. Until then each request is ignored, and one that arrives
    // while the sequence runs does not start a second sequence.
    if (closed_) {
        event->accept();
        return;
    }
    event->ignore();
    if (closing_) return;
    // Closing under a running transfer would cut it short, a controller file half written, so
    // the window tries again once the transfer has ended.
    if (ftp_ != nullptr && ftp_->IsBusy()) {
        ShowClosingWait("Closing after the transfer ends");
        closeRetryTimer_->start();
        return;
    }
    StartClosing();
}

// Before the closing sequence proper, while the display and polling still run: the operator
// sees the axes come to rest and can still press "STOP ALL".
void TForm1::StartClosing() {
    closing_ = true;
    // Collects the texts for LogClosingNotices. Each change looks at the front entry only and
    // skips a text already in the list, so a notice that repeats is logged once.
    connect(&platform::CurrentNotices(), &platform::Notices::Changed, this, [this] {
        const auto& entries = platform::CurrentNotices().Entries();
        if (!entries.empty() && !closingNotices_.contains(entries.front().text)) {
            closingNotices_.append(entries.front().text);
        }
    });
    if (motionCommands_->Workers().Running() > 0 || motionCommands_->Reinits().Running()) {
        ShowClosingWait("Closing after the moves end");
    }
    // Polling is turned off only in this callback, once the moves have ended; turning it off
    // earlier would freeze the positions the operator is watching.
    motionPanel_->EndAll(this, [this] {
        closingLabel_->hide();
        FormCloseQuery();
        FormClose();
    });
}

void TForm1::WhenTasksEnded(std::function<void()> then) {
    if (core::CurrentTasks().Running() > 0) ShowClosingWait("Closing after the controller answers");
    core::CurrentTasks().WhenAllEnded(this, [this, then = std::move(then)] {
        // Hidden before the next step runs, because that step may put up a waiting text of its
        // own, which would otherwise be hidden at once.
        closingLabel_->hide();
        then();
    });
}

void TForm1::ShowClosingWait(const QString& text) {
    closingLabel_->setText(text);
    closingLabel_->show();
}

}  // namespace quorvel::app
