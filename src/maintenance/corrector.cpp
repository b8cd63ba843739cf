#include "maintenance/corrector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "driver/xps_driver.h"
#include "maintenance/axislist.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"
#include "maintenance/correctortypes.h"
#include "maintenance/elidedlabel.h"
#include "platform/numbers.h"

namespace quorvel::maintenance {

namespace {

constexpr std::size_t kNameLength = kXpsTextSize - 1;
constexpr int kShownDecimals = 4;
constexpr int kFfgaField = 11;  // FFGA and Friction: PIDDualFFVoltage only
constexpr int kFrictionField = 12;
constexpr int kDualCount = 13;  // values of PIDDualFFVoltage; the other PID types have 11

struct PidField {
    int edit;  // EditN
    const char* label;
    int row;     // on screen
    int column;  // on screen, in label and edit pairs
};

// Driver order; on screen KP … KS in one row, GKP … GKD in a second, the rest in a block.
constexpr std::array<PidField, 13> kPidFields = {{
    {77, "KP", 0, 0},
    {78, "KI", 0, 1},
    {80, "KD", 0, 2},
    {81, "KS", 0, 3},
    {79, "Int. time", 3, 0},
    {82, "C.O. freq.", 3, 1},
    {74, "GKP", 1, 0},
    {76, "GKI", 1, 1},
    {75, "GKD", 1, 2},
    {83, "KForm", 2, 2},
    {84, "FFGV", 2, 0},
    {85, "FFGA", 2, 1},
    {86, "Friction", 3, 2},
}};

struct PiField {
    int edit;
    const char* label;
};

constexpr std::array<PiField, 3> kPiFields = {{{71, "KP"}, {73, "KI"}, {72, "Integration time:"}}};

}  // namespace

CorrectorPage::CorrectorPage(ConsoleLink& link, QWidget* parent)
    : QWidget(parent),
      link_(link),
      axisList_(MakeAxisList(this, "ComboBox6")),
      closedLoop_(Named(new QCheckBox("Closed loop", this), "CheckBox2")),
      typeLabel_(Named(new ElidedLabel(QString(15, ' '), this), "Label89")) {
    // In the body: the boxes fill the field tables, which are initialised before it.
    pidBox_ = BuildPidBox();
    piBox_ = BuildPiPositionBox();
    auto* axisRow = new QHBoxLayout;
    auto* axisLabel = new QLabel("Axis", this);
    axisLabel->setBuddy(axisList_);
    auto* read = MakeButton(this, "Button52", "Read");
    auto* change = MakeButton(this, "Button53", "Change");
    axisRow->addWidget(axisLabel);
    axisRow->addWidget(axisList_, 1);
    axisRow->addWidget(read);
    axisRow->addWidget(change);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(axisRow);
    layout->addWidget(typeLabel_);
    layout->addWidget(closedLoop_);
    layout->addWidget(pidBox_);
    layout->addWidget(piBox_);
    layout->addStretch(1);
    piBox_->hide();

    commandButtons_ = {read, change};
    connect(read, &QPushButton::clicked, this, [this] { Button52Click(); });
    connect(change, &QPushButton::clicked, this, [this] { Button53Click(); });
    connect(axisList_, &QComboBox::currentTextChanged, this, [this] { ComboBox6Change(); });
}

QGroupBox* CorrectorPage::BuildPidBox() {
    auto* box = Named(new QGroupBox("PID:DualFFVoltage", this), "GroupBox19");
    auto* grid = new QGridLayout(box);
    for (std::size_t i = 0; i < kPidFields.size(); ++i) {
        const PidField& f = kPidFields[i];
        pidFields_[i] = MakeEdit(box, ControlName("Edit", f.edit), f.label);
        QLabel* label = AddLabelledEdit(grid, f.row, 2 * f.column, f.label, pidFields_[i]);
        if (i == kFfgaField) label->setObjectName("Label98");
        if (i == kFrictionField) label->setObjectName("Label99");
    }
    dualOnly_ = {pidFields_[kFfgaField], pidFields_[kFrictionField],
                 box->findChild<QLabel*>("Label98"), box->findChild<QLabel*>("Label99")};
    return box;
}

QGroupBox* CorrectorPage::BuildPiPositionBox() {
    auto* box = Named(new QGroupBox("PID : PIPosition", this), "GroupBox18");
    auto* grid = new QGridLayout(box);
    for (std::size_t i = 0; i < kPiFields.size(); ++i) {
        piFields_[i] = MakeEdit(box, ControlName("Edit", kPiFields[i].edit), kPiFields[i].label);
        AddLabelledEdit(grid, 0, 2 * static_cast<int>(i), kPiFields[i].label, piFields_[i]);
    }
    return box;
}

std::span<QLineEdit* const> CorrectorPage::Fields(const CorrectorType& type) const {
    const auto count = static_cast<std::size_t>(type.count);
    return type.piPosition ? std::span(piFields_).first(count) : std::span(pidFields_).first(count);
}

namespace {

// PositionerCorrectorTypeGet: the type text, empty when it failed.
QString ReadTypeText(int socket, const std::string& name, TaskLink& task) {
    char text[kXpsTextSize] = {};
    if (!task.Check(PositionerCorrectorTypeGet(socket, name.c_str(), text, sizeof text))) {
        text[0] = '\0';
    }
    return QString::fromLatin1(text);
}

}  // namespace

void CorrectorPage::ShowType(const QString& text, const char* separator) {
    typeLabel_->setText(QStringLiteral("Correction type") + separator + text);
}

// Without a free socket the tab stays as it was. A failed Get shows the values as they were
// before the call: 0.
void CorrectorPage::ReadCorrector() {
    const std::string name = AxisText(axisList_, kNameLength);
    const int number = ++readsStarted_;
    link_.RunWithSocket(
        "PositionerCorrectorTypeGet", commandButtons_,
        [name](int socket, TaskLink& task) {
            ReadResult read{ReadTypeText(socket, name, task), nullptr, {}};
            read.type = FindCorrectorType(read.typeText.toStdString());
            if (read.type != nullptr &&
                !task.Check(read.type->get(socket, name.c_str(), read.values))) {
                read.values = {};
            }
            return read;
        },
        [this, number](const ReadResult& read) {
            closedLoop_->hide();
            ShowType(read.typeText, " : ");
            pidBox_->hide();
            piBox_->hide();
            if (read.type != nullptr) ShowRead(*read.type, read.values);
            if (offer_ && offer_->read == number) ShowOffer(read.type);
        });
}

// The positioner is read first, so that its type's box shows and the values the proposal does not
// hold are the controller's.
void CorrectorPage::OfferGains(const QString& positioner, const std::vector<double>& values) {
    {
        const QSignalBlocker quiet(axisList_);
        axisList_->setEditText(positioner);
    }
    offer_ = Offer{positioner, values, readsStarted_ + 1};
    ReadCorrector();
}

// Fields only: nothing is sent before "Change". Reads started before the offer's own (a tab's
// showing) do not show it: that read's values would then cover it.
void CorrectorPage::ShowOffer(const CorrectorType* type) {
    const Offer offer = *std::exchange(offer_, std::nullopt);
    if (type == nullptr || offer.values.size() != static_cast<std::size_t>(type->count)) {
        link_.Log(
            QStringLiteral("The proposed gains do not fit the corrector of %1: nothing filled")
                .arg(offer.positioner));
        return;
    }
    const auto fields = Fields(*type);
    for (std::size_t i = 0; i < fields.size(); ++i) ShowGeneral(fields[i], offer.values[i]);
}

void CorrectorPage::ShowRead(const CorrectorType& type, const CorrectorValues& values) {
    closedLoop_->show();
    closedLoop_->setChecked(values.closedLoopStatus == 1);
    QGroupBox* box = type.piPosition ? piBox_ : pidBox_;
    box->setTitle(type.caption);
    box->show();
    if (!type.piPosition) {
        for (QWidget* widget : dualOnly_) widget->setVisible(type.count == kDualCount);
    }
    const auto fields = Fields(type);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ShowFixed(fields[i], values.values[i], kShownDecimals);
    }
}

// Both field sets as they are now: which one goes out depends on the type the task reads.
CorrectorPage::Typed CorrectorPage::TypedValues() const {
    Typed typed;
    typed.closedLoopStatus = closedLoop_->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < pidFields_.size(); ++i) {
        typed.pid[i] = pidFields_[i]->text().toStdString();
    }
    for (std::size_t i = 0; i < piFields_.size(); ++i) {
        typed.pi[i] = piFields_[i]->text().toStdString();
    }
    return typed;
}

// A mistyped gain ("1,5", nothing) sent as 0 would close the loop without it: refused instead.
std::optional<CorrectorValues> CorrectorPage::ValuesFor(const Typed& typed,
                                                        const CorrectorType& type, TaskLink& task) {
    CorrectorValues values;
    values.closedLoopStatus = typed.closedLoopStatus;
    for (int i = 0; i < type.count; ++i) {
        const std::string& text = type.piPosition ? typed.pi[i] : typed.pid[i];
        const std::optional<double> value = platform::ParseStrict(text);
        if (!value) {
            const char* label = type.piPosition ? kPiFields[i].label : kPidFields[i].label;
            task.Log(QStringLiteral("\"%1\" is not a number: nothing sent").arg(label));
            return std::nullopt;
        }
        values.values[i] = *value;
    }
    return values;
}

// The two PIDFF types hide their box until the next read.
void CorrectorPage::SendCorrector() {
    const std::string name = AxisText(axisList_, kNameLength);
    link_.RunWithSocket(
        "PositionerCorrectorTypeGet", commandButtons_,
        [name, typed = TypedValues()](int socket, TaskLink& task) {
            const QString text = ReadTypeText(socket, name, task);
            const CorrectorType* type = FindCorrectorType(text.toStdString());
            if (type != nullptr) {
                if (const auto values = ValuesFor(typed, *type, task)) {
                    task.Check(type->set(socket, name.c_str(), *values));
                }
            }
            return std::pair(text, type);
        },
        [this](const std::pair<QString, const CorrectorType*>& changed) {
            const auto& [text, type] = changed;
            ShowType(text, ": ");
            if (type != nullptr && !type->piPosition && type->count != kDualCount) {
                pidBox_->hide();
                pidBox_->setTitle(type->caption);
            }
        });
}

}  // namespace quorvel::maintenance
