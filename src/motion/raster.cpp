#include "motion/raster.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/appstate.h"
#include "core/tasks.h"
#include "motion/motioncommands.h"
#include "motion/move_relative.h"
#include "motion/movesetup.h"
#include "platform/numbers.h"
#include "platform/screenfit.h"
#include "platform/widgetfactory.h"

namespace quorvel::motion {

namespace {

constexpr std::int32_t kStatusMoving = 44;
constexpr int kClientWidth = 489;   // px
constexpr int kClientHeight = 376;  // px

double NumberIn(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

// Return in an edit starts nothing.
QPushButton* MakeNonDefaultButton(QWidget* parent, const char* name, const QString& caption) {
    QPushButton* button = platform::MakeButton(parent, name, caption);
    button->setAutoDefault(false);
    return button;
}

// An edit with its label beside it in the grid; the label's text is the edit's spoken name.
QLineEdit* AddEdit(QGridLayout* grid, int row, int column, const char* labelName,
                   const QString& label, const char* name, const QString& text) {
    QWidget* parent = grid->parentWidget();
    auto* caption = platform::Named(new QLabel(label, parent), labelName);
    caption->setTextFormat(Qt::PlainText);
    QLineEdit* edit = platform::MakeEdit(parent, name, label);
    edit->setText(text);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

}  // namespace

RasterScan::RasterScan(core::AppState& state, MotionCommands& motion, core::ConnectionPool& pool,
                       RasterView& view, RasterTiming timing)
    : state_(state), motion_(motion), pool_(pool), view_(view), timing_(timing) {
    look_.setSingleShot(true);
    look_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a wait early
    QObject::connect(&look_, &QTimer::timeout, &context_, [this] {
        if (state_.SlotGroupStatus(lookSlot_) == kStatusMoving) return look_.start(timing_.look);
        const std::function<void()> next = std::move(afterLook_);  // it may set the next one
        next();
    });
    startGap_.setSingleShot(true);
    startGap_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&startGap_, &QTimer::timeout, &context_,
                     [this] { motion_.StartAbsoluteMove(kY, start_.yStart, start_.ySpeed); });
    motion_.OnStop(&context_, [this] { StopOnStopAll(); });
}

void RasterScan::InitialiseXY() {
    motion_.ReinitAxes({kX, kY});
}

// The values of the click, Y's included; a second click within the gap restarts it.
void RasterScan::MoveToStart() {
    start_ = view_.Values();
    motion_.StartAbsoluteMove(kX, start_.xStart, start_.xSpeed);
    startGap_.start(timing_.startGap);
}

void RasterScan::Run() {
    if (running_) return;
    running_ = true;
    scanStop_ = false;
    view_.ShowScanning(true);
    passes_ = view_.Values().passes;
    pass_ = 1;
    StartPass();
}

void RasterScan::StartPass() {
    if (pass_ > passes_) return EndScan();
    const RasterValues x = view_.Values();
    MoveUnlessStopped(kX, pass_ % 2 == 1 ? x.xLength : -x.xLength, x.xSpeed,
                      [this] { WaitWhileMoving(kX, [this] { AfterXMoved(); }); });
}

// The second wait after each move gives the polling another chance to see the move under way
// when the first look came before the status changed.
void RasterScan::AfterXMoved() {
    const RasterValues y = view_.Values();
    WaitWhileMoving(kX, [this, y] { MoveY(y); });
}

void RasterScan::MoveY(const RasterValues& y) {
    MoveUnlessStopped(kY, y.yStep, y.ySpeed, [this] {
        WaitWhileMoving(kY, [this] { WaitWhileMoving(kY, [this] { EndPass(); }); });
    });
}

void RasterScan::EndPass() {
    ++pass_;
    StartPass();
}

// The move runs as the Move_Relative worker would run it, the main window's setup first, and
// says the same on the strip; its task's end tells the scan whether it went.
void RasterScan::MoveUnlessStopped(int slot, double displacement, double speed,
                                   std::function<void()> next) {
    if (scanStop_) return next();
    if (state_.simulationMode) {
        motion_.StartRelativeMove(slot, displacement, speed);
        return next();
    }
    if (motion_.Closing()) return EndScan();
    core::CurrentTasks().Run<bool>(
        &context_,
        [setup = MoveSetup(state_, pool_, slot, speed, kRelativeMoveTexts), &pool = pool_,
         group = state_.GroupName[slot],
         displacement] { return setup() && MoveRelative(pool, group.c_str(), displacement); },
        [this, next = std::move(next)](bool moved) {
            if (!moved) return EndScan();
            next();
        });
}

void RasterScan::WaitWhileMoving(int slot, std::function<void()> next) {
    lookSlot_ = slot;
    afterLook_ = std::move(next);
    look_.start(timing_.look);
}

void RasterScan::EndScan() {
    running_ = false;
    view_.ShowScanning(false);
}

// STOP ALL of any window acts on the scan as "Kill all": no move after it, and outside
// simulation mode the buttons back at once.
void RasterScan::StopOnStopAll() {
    if (!running_) return;
    scanStop_ = true;
    if (!state_.simulationMode) view_.ShowScanning(false);
}

// In simulation mode a running scan restores the buttons itself when it ends.
void RasterScan::KillAll() {
    scanStop_ = true;
    motion_.KillAllGroups();
    if (!state_.simulationMode) view_.ShowScanning(false);
}

TFraster::TFraster(core::AppState& state, MotionCommands& motion, core::ConnectionPool& pool,
                   QWidget* parent, RasterTiming timing)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      scan_(state, motion, pool, *this, timing) {
    setObjectName("Fraster");
    setWindowTitle("Raster");
    BuildControls();
    ConnectHandlers();
    ShowScanning(false);
    setFixedSize(kClientWidth, kClientHeight);
    // Beside the main window, whose STOP ALL stays in view at the left.
    platform::FitToScreenWhenShown(this, platform::ScreenPlace::kRightEdge);
}

void TFraster::BuildControls() {
    initialiseButton_ = MakeNonDefaultButton(this, "Button1", "Initialisation X Y");

    auto* groupBox1 = new QGroupBox(QString::fromUtf8("Position de départ"), this);
    groupBox1->setObjectName("GroupBox1");
    auto* start = new QGridLayout(groupBox1);
    startXEdit_ = AddEdit(start, 0, 0, "Label1", "X", "Edit1", "5");
    startYEdit_ = AddEdit(start, 0, 2, "Label2", "Y", "Edit2", "5");
    startPositionButton_ =
        MakeNonDefaultButton(groupBox1, "Button2", QString::fromUtf8("position de départ"));
    start->addWidget(startPositionButton_, 0, 4);

    auto* scanBox = new QWidget(this);
    auto* scan = new QGridLayout(scanBox);
    lengthXEdit_ = AddEdit(scan, 0, 0, "Label3", "Longueur en  X", "Edit3", "25");
    speedXEdit_ = AddEdit(scan, 0, 2, "Label4", "Vitesse en  X", "Edit4", "2");
    stepYEdit_ = AddEdit(scan, 1, 0, "Label5", "pas en  Y", "Edit5", "1");
    speedYEdit_ = AddEdit(scan, 1, 2, "Label6", "Vitesse en  Y", "Edit6", "2");
    returnTripsEdit_ = AddEdit(scan, 2, 0, "Label7", "Nombre d'A/R", "Edit7", "10");

    runButton_ = MakeNonDefaultButton(this, "BitBtn1", "Lancer le scan");
    stopButton_ = MakeNonDefaultButton(this, "BitBtn2", "stopper le scan");
    killAllButton_ = MakeNonDefaultButton(this, "BitBtn4", "Kill all");
    closeButton_ = MakeNonDefaultButton(this, "BitBtn3", "&Close");
    closeButton_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    auto* scanButtons = new QHBoxLayout;
    scanButtons->addWidget(runButton_);
    scanButtons->addWidget(stopButton_);
    auto* windowButtons = new QHBoxLayout;
    windowButtons->addWidget(killAllButton_);
    windowButtons->addStretch();
    windowButtons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(initialiseButton_, 0, Qt::AlignLeft);
    layout->addWidget(groupBox1);
    layout->addWidget(scanBox);
    layout->addLayout(scanButtons);
    layout->addStretch();
    layout->addLayout(windowButtons);
}

void TFraster::ConnectHandlers() {
    const auto onClick = [this](QPushButton* button, void (TFraster::*handler)()) {
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(initialiseButton_, &TFraster::Button1Click);
    onClick(startPositionButton_, &TFraster::Button2Click);
    onClick(runButton_, &TFraster::BitBtn1Click);
    onClick(stopButton_, &TFraster::BitBtn2Click);
    onClick(closeButton_, &TFraster::BitBtn3Click);
    onClick(killAllButton_, &TFraster::BitBtn4Click);
}

RasterValues TFraster::Values() const {
    RasterValues values;
    values.xStart = NumberIn(startXEdit_);
    values.yStart = NumberIn(startYEdit_);
    values.xLength = NumberIn(lengthXEdit_);
    values.xSpeed = NumberIn(speedXEdit_);
    values.yStep = NumberIn(stepYEdit_);
    values.ySpeed = NumberIn(speedYEdit_);
    // An empty text or one without leading digits gives no pass.
    values.passes = platform::LeadingInteger(returnTripsEdit_->text().toStdString());
    return values;
}

void TFraster::ShowScanning(bool scanning) {
    runButton_->setEnabled(!scanning);
    stopButton_->setEnabled(scanning);
    closeButton_->setEnabled(!scanning);
}

void TFraster::reject() {
    if (closeButton_->isEnabled()) QDialog::reject();
}

}  // namespace quorvel::motion
