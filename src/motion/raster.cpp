#include "raster.h"

#include <appstate.h>
#include <numbers.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "motioncommands.h"

namespace quorvel::motion {

namespace {

constexpr std::int32_t kStatusMoving = 44;
constexpr std::uint32_t kWaitMs = 250;       // one look at a moving group
constexpr std::uint32_t kStartGapMs = 1000;  // from the X move to the Y move of the start
constexpr int kClientWidth = 489;            // px
constexpr int kClientHeight = 376;           // px

double NumberIn(const QLineEdit* edit) {
    return platform::ParseLax(edit->text().toStdString());
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// An edit with its label beside it in the grid; the label's text is the edit's spoken name.
QLineEdit* AddEdit(QGridLayout* grid, int row, int column, const char* labelName,
                   const QString& label, const char* name, const QString& text) {
    QWidget* parent = grid->parentWidget();
    auto* caption = new QLabel(label, parent);
    caption->setObjectName(labelName);
    caption->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

}  // namespace

RasterScan::RasterScan(core::AppState& state, MotionCommands& motion, RasterView& view,
                       platform::TickSource tick)
    : state_(state), motion_(motion), view_(view), tick_(tick) {}

void RasterScan::InitialiseXY() {
    motion_.ReinitAxis(kX);
    motion_.ReinitAxis(kY);
}

void RasterScan::MoveToStart() {
    const RasterValues values = view_.Values();
    motion_.StartAbsoluteMove(kX, values.xStart, values.xSpeed);
    platform::BusyDelay(kStartGapMs, tick_);
    motion_.StartAbsoluteMove(kY, values.yStart, values.ySpeed);
}

void RasterScan::Run() {
    if (running_) return;
    running_ = true;
    scanStop_ = false;
    view_.ShowScanning(true);
    const int passes = view_.Values().passes;
    for (int pass = 1; pass <= passes; ++pass) RunPass(pass);
    view_.ShowScanning(false);
    running_ = false;
}

// The second wait after each move gives the polling another chance to see the move under way
// when the first look came before the status changed.
void RasterScan::RunPass(int pass) {
    const RasterValues x = view_.Values();
    if (!scanStop_) {
        motion_.StartRelativeMove(kX, pass % 2 == 1 ? x.xLength : -x.xLength, x.xSpeed);
    }
    WaitWhileMoving(kX);
    const RasterValues y = view_.Values();
    WaitWhileMoving(kX);
    if (!scanStop_) motion_.StartRelativeMove(kY, y.yStep, y.ySpeed);
    WaitWhileMoving(kY);
    WaitWhileMoving(kY);
}

void RasterScan::WaitWhileMoving(int slot) {
    do {
        platform::PumpingDelay(kWaitMs, tick_);
    } while (state_.SlotGroupStatus(slot) == kStatusMoving);
}

// In simulation mode a running scan restores the buttons itself when it ends.
void RasterScan::KillAll() {
    scanStop_ = true;
    motion_.KillAllGroups();
    if (!state_.simulationMode) view_.ShowScanning(false);
}

TFraster::TFraster(core::AppState& state, MotionCommands& motion, QWidget* parent,
                   platform::TickSource tick)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      scan_(state, motion, *this, tick) {
    setObjectName("Fraster");
    setWindowTitle("Raster");
    BuildControls();
    ConnectHandlers();
    ShowScanning(false);
    setFixedSize(kClientWidth, kClientHeight);
}

void TFraster::BuildControls() {
    button1_ = MakeButton(this, "Button1", "Initialisation X Y");

    auto* groupBox1 = new QGroupBox(QString::fromUtf8("Position de départ"), this);
    groupBox1->setObjectName("GroupBox1");
    auto* start = new QGridLayout(groupBox1);
    edit1_ = AddEdit(start, 0, 0, "Label1", "X", "Edit1", "5");
    edit2_ = AddEdit(start, 0, 2, "Label2", "Y", "Edit2", "5");
    button2_ = MakeButton(groupBox1, "Button2", QString::fromUtf8("position de départ"));
    start->addWidget(button2_, 0, 4);

    auto* scanBox = new QWidget(this);
    auto* scan = new QGridLayout(scanBox);
    edit3_ = AddEdit(scan, 0, 0, "Label3", "Longueur en  X", "Edit3", "25");
    edit4_ = AddEdit(scan, 0, 2, "Label4", "Vitesse en  X", "Edit4", "2");
    edit5_ = AddEdit(scan, 1, 0, "Label5", "pas en  Y", "Edit5", "1");
    edit6_ = AddEdit(scan, 1, 2, "Label6", "Vitesse en  Y", "Edit6", "2");
    edit7_ = AddEdit(scan, 2, 0, "Label7", "Nombre d'A/R", "Edit7", "10");

    bitBtn1_ = MakeButton(this, "BitBtn1", "Lancer le scan");
    bitBtn2_ = MakeButton(this, "BitBtn2", "stopper le scan");
    bitBtn4_ = MakeButton(this, "BitBtn4", "Kill all");
    bitBtn3_ = MakeButton(this, "BitBtn3", "&Close");
    bitBtn3_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    auto* scanButtons = new QHBoxLayout;
    scanButtons->addWidget(bitBtn1_);
    scanButtons->addWidget(bitBtn2_);
    auto* windowButtons = new QHBoxLayout;
    windowButtons->addWidget(bitBtn4_);
    windowButtons->addStretch();
    windowButtons->addWidget(bitBtn3_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(button1_, 0, Qt::AlignLeft);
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
    onClick(button1_, &TFraster::Button1Click);
    onClick(button2_, &TFraster::Button2Click);
    onClick(bitBtn1_, &TFraster::BitBtn1Click);
    onClick(bitBtn2_, &TFraster::BitBtn2Click);
    onClick(bitBtn3_, &TFraster::BitBtn3Click);
    onClick(bitBtn4_, &TFraster::BitBtn4Click);
}

RasterValues TFraster::Values() const {
    RasterValues values;
    values.xStart = NumberIn(edit1_);
    values.yStart = NumberIn(edit2_);
    values.xLength = NumberIn(edit3_);
    values.xSpeed = NumberIn(edit4_);
    values.yStep = NumberIn(edit5_);
    values.ySpeed = NumberIn(edit6_);
    // An empty text or one without leading digits gives no pass.
    values.passes = platform::LeadingInteger(edit7_->text().toStdString());
    return values;
}

void TFraster::ShowScanning(bool scanning) {
    bitBtn1_->setEnabled(!scanning);
    bitBtn2_->setEnabled(scanning);
    bitBtn3_->setEnabled(!scanning);
}

void TFraster::reject() {
    if (bitBtn3_->isEnabled()) QDialog::reject();
}

}  // namespace quorvel::motion
