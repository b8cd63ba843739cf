/*
 * Shows and sends two sets of numbers for one positioner, the motion profile and the notch
 * filters. A click copies the axis text, and for a send the parsed fields, on the window's thread;
 * ReadInto or SendChecked then hands the driver call to the console link, whose continuation fills
 * the edits or reports the values as taken. A proposed notch is first offered on a button, then
 * sits in the fields with proposalAxis_ set until it is sent, the filters are read again or the
 * operator changes the axis. The edit arrays keep the driver's argument order, on which the calls
 * and FillNotch rely.
 */
#include "maintenance/axisparameters.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <vector>

#include "driver/xps_driver.h"
#include "maintenance/axislist.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"
#include "platform/numbers.h"
#include "platform/widgetfactory.h"

namespace quorvel::maintenance {

namespace {

// The handlers copy the positioner name into a text of this many characters.
constexpr std::size_t kNameLength = 100;

// A set's table and its edits are parallel arrays: index i must mean the same value in both, or a
// message would name the wrong field.
struct CheckedField {
    const char* name;
    const char* label;
    const char* message;  // logged when the text is not a number
};

// Driver order.
constexpr std::array<CheckedField, 4> kProfileFields = {{
    {"Edit_velocity", "Speed", "Speed not usable"},
    {"Edit_acceleration", "Acceleration", "Acceleration not usable"},
    {"Edit_jerk_min", "\"Jerk\" min", "\"Min jerk\" not usable"},
    {"Edit_jerk_max", "\"Jerk\" max", "\"Max jerk\" not usable"},
}};
// On screen acceleration comes first.
constexpr std::array<int, 4> kProfileScreenOrder = {1, 0, 2, 3};

// Indices 0 to 2 belong to filter 1 and 3 to 5 to filter 2, each as frequency, bandwidth, gain.
// The grid placing, FillNotch and the driver calls count on this, so a reordering must reach them
// all.
constexpr std::array<CheckedField, 6> kFilterFields = {{
    {"Edit_NotchFrequency1", "Frequency 1", "Problem with \"Notch Frequency #1\" parameter"},
    {"Edit_NotchBandwith1", "bandwidth 1", "Problem with \"Notch Bandwith #1\" parameter"},
    {"Edit_NotchGain1", "Gain 1", "Problem with \"Notch Gain #1\" parameter"},
    {"Edit_NotchFrequency2", "Frequency 2", "Problem with \"Notch Frequency #2\" parameter"},
    {"Edit_NotchBandwith2", "Bandwidth 2", "Problem with \"Notch Bandwith #2\" parameter"},
    {"Edit_NotchGain2", "Gain 2", "Problem with \"Notch Gain #2 parameter\""},
}};

// N comes from the table, so storing the result in an edit array of another size does not compile.
template <std::size_t N>
std::array<QLineEdit*, N> MakeEdits(QWidget* parent, const std::array<CheckedField, N>& fields) {
    std::array<QLineEdit*, N> edits{};
    for (std::size_t i = 0; i < N; ++i) {
        edits[i] = MakeEdit(parent, fields[i].name, fields[i].label);
    }
    return edits;
}

// The values of the edits in order; at the first text that is not a number, its message is
// logged and there are none.
template <std::size_t N>
std::optional<std::array<double, N>> ReadChecked(const std::array<QLineEdit*, N>& edits,
                                                 const std::array<CheckedField, N>& fields,
                                                 ConsoleLink& link) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        // The loop ends at the first bad text, so one click logs one message even when several
        // fields are wrong.
        const auto value = platform::ParseStrict(edits[i]->text().toStdString());
        if (!value) {
            link.Log(fields[i].message);
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

// A "Read": the values shown in general format once the task has them, then `shown`; a refusal
// leaves the edits as they are.
template <std::size_t N, typename Get>
void ReadInto(
    ConsoleLink& link, const char* operation, std::vector<QWidget*> busy,
    const std::array<QLineEdit*, N>& edits, Get get, std::function<void()> shown = [] {}) {
    link.RunWithSocket(
        operation, std::move(busy),
        [get](int socket, TaskLink& task) {
            // The driver writes into this local array on the task's thread; the edits are touched
            // only in the continuation, on the window's thread.
            std::array<double, N> values{};
            const bool read = task.Check(get(socket, values));
            // The empty optional tells a refused call from one that returned zeros. Without a free
            // socket the continuation does not run at all.
            return read ? std::optional(values) : std::nullopt;
        },
        [edits, shown = std::move(shown)](const std::optional<std::array<double, N>>& values) {
            if (!values) return;
            for (std::size_t i = 0; i < N; ++i) ShowGeneral(edits[i], (*values)[i]);
            shown();
        });
}

// A "Change": nothing is sent unless every field is a number; `taken` once the controller has
// taken the values.
template <std::size_t N, typename Set>
void SendChecked(
    ConsoleLink& link, const char* operation, std::vector<QWidget*> busy,
    const std::array<QLineEdit*, N>& edits, const std::array<CheckedField, N>& fields, Set set,
    std::function<void()> taken = [] {}) {
    // Parsed before the command starts: a bad field takes no socket and disables no button, and
    // typing while the command waits does not alter what is sent.
    const auto values = ReadChecked(edits, fields, link);
    if (!values) return;
    link.RunWithSocket(
        operation, std::move(busy),
        [set, values = *values](int socket, TaskLink& task) {
            return task.Check(set(socket, values));
        },
        [taken = std::move(taken)](bool done) {
            // False means the controller refused the values; Check has already logged why.
            if (done) taken();
        });
}

}  // namespace

AxisParametersPage::AxisParametersPage(ConsoleLink& link, QWidget* parent)
    : QWidget(parent), link_(link), axisList_(MakeAxisList(this, "ComboBox7")) {
    auto* axisRow = new QHBoxLayout;
    auto* axisLabel = new QLabel("Axis", this);
    axisLabel->setBuddy(axisList_);
    axisRow->addWidget(axisLabel);
    axisRow->addWidget(axisList_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(axisRow);
    layout->addWidget(BuildProfileGroup());
    layout->addWidget(BuildFiltersGroup());
    layout->addStretch(1);
    // An axis the operator picks or types is the one the tab shows from then on.
    connect(axisList_, &QComboBox::activated, this, [this] { proposalAxis_.reset(); });
    // Both signals fire for the operator's own input only, so filling the list or SelectAxis
    // setting its text from code leaves proposalAxis_ alone. lineEdit() exists because the list is
    // editable.
    connect(axisList_->lineEdit(), &QLineEdit::textEdited, this, [this] { proposalAxis_.reset(); });
}

QWidget* AxisParametersPage::BuildProfileGroup() {
    auto* group = Named(new QGroupBox("Motion profile", this), "GroupBoxProfile");
    profile_ = MakeEdits(group, kProfileFields);
    auto* grid = new QGridLayout(group);
    for (int row = 0; row < static_cast<int>(kProfileScreenOrder.size()); ++row) {
        // Row 0 gets field 1 (Acceleration) and row 1 field 0 (Speed). Only the placing is
        // swapped; profile_ itself stays in driver order.
        const int field = kProfileScreenOrder[row];
        AddLabelledEdit(grid, row, 0, kProfileFields[field].label, profile_[field]);
    }
    profileButtons_ = AddReadAndChange(grid, 2, {"Button54", &AxisParametersPage::Button54Click},
                                       {"Button55", &AxisParametersPage::Button55Click});
    return group;
}

QWidget* AxisParametersPage::BuildFiltersGroup() {
    auto* group = Named(new QGroupBox("Filters Parameters", this), "GroupBoxFilters");
    filters_ = MakeEdits(group, kFilterFields);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < static_cast<int>(filters_.size()); ++i) {
        // Three rows per filter, filter 2 starting two columns further right: i = 4 (Bandwidth 2)
        // lands in row 1, column 2.
        AddLabelledEdit(grid, i % 3, 2 * (i / 3), kFilterFields[i].label, filters_[i]);
    }
    filterButtons_ = AddReadAndChange(grid, 4, {"Button57", &AxisParametersPage::Button57Click},
                                      {"Button56", &AxisParametersPage::Button56Click});
    useNotch_ = MakeButton(group, "ButtonUseNotch", "Use proposed notch");
    // Stays hidden until OfferNotch has a proposal to show.
    useNotch_->hide();
    grid->addWidget(useNotch_, 3, 0, 1, 5);
    connect(useNotch_, &QPushButton::clicked, this, [this] { UseOfferedNotch(); });
    return group;
}

std::vector<QWidget*> AxisParametersPage::AddReadAndChange(QGridLayout* grid, int column,
                                                           Command read, Command change) {
    std::vector<QWidget*> buttons;
    for (const auto& [command, caption] : {std::pair(read, "Read"), std::pair(change, "Change")}) {
        auto* button = MakeButton(grid->parentWidget(), command.name, caption);
        // The count of buttons made so far is the row: "Read" in row 0, "Change" in row 1.
        grid->addWidget(button, static_cast<int>(buttons.size()), column);
        // The handler is copied into the lambda, since `command` refers to an element of the
        // loop's temporary list, which is gone by the time of a click.
        connect(button, &QPushButton::clicked, this,
                [this, handler = command.handler] { (this->*handler)(); });
        buttons.push_back(button);
    }
    return buttons;
}

// Taken at the click and captured by value in the commands, so one that waits in the queue keeps
// its positioner even if the list changes meanwhile.
std::string AxisParametersPage::PositionerText() const {
    return AxisText(axisList_, kNameLength);
}

void AxisParametersPage::ReadProfile() {
    const std::string name = PositionerText();
    ReadInto(link_, "PositionerSGammaParametersGet", profileButtons_, profile_,
             [name](int socket, auto& v) {
                 return PositionerSGammaParametersGet(socket, name.c_str(), &v[0], &v[1], &v[2],
                                                      &v[3]);
             });
}

void AxisParametersPage::SendProfile() {
    const std::string name = PositionerText();
    SendChecked(link_, "PositionerSGammaParametersSet", profileButtons_, profile_, kProfileFields,
                [name](int socket, const auto& v) {
                    return PositionerSGammaParametersSet(socket, name.c_str(), v[0], v[1], v[2],
                                                         v[3]);
                });
}

// The reset runs only after values have been shown; a refused read leaves the fields, and so the
// proposal in them, in place.
void AxisParametersPage::ReadFilters() {
    ReadFiltersThen([this] { proposalAxis_.reset(); });
}

void AxisParametersPage::SendFilters() {
    const std::string name = PositionerText();
    SendChecked(
        link_, "PositionerCorrectorNotchFiltersSet", filterButtons_, filters_, kFilterFields,
        [name](int socket, const auto& v) {
            return PositionerCorrectorNotchFiltersSet(socket, name.c_str(), v[0], v[1], v[2], v[3],
                                                      v[4], v[5]);
        },
        [this] { ProposalSent(); });
}

void AxisParametersPage::ReadFiltersThen(std::function<void()> shown) {
    const std::string name = PositionerText();
    std::vector<QWidget*> busy = filterButtons_;
    // Added to a copy, as the offer button is not part of the group's pair. Disabled with them, it
    // cannot start a second fill while this read is under way.
    busy.push_back(useNotch_);
    ReadInto(
        link_, "PositionerCorrectorNotchFiltersGet", std::move(busy), filters_,
        [name](int socket, auto& v) {
            return PositionerCorrectorNotchFiltersGet(socket, name.c_str(), &v[0], &v[1], &v[2],
                                                      &v[3], &v[4], &v[5]);
        },
        std::move(shown));
}

void AxisParametersPage::RefillAxisList(const core::AppState& state) {
    FillAxisList(axisList_, state);
    // FillAxisList has just selected the first entry. Without this step a "Change" would send the
    // proposed notch to that axis instead of its own.
    if (proposalAxis_) SelectAxis(*proposalAxis_);
}

void AxisParametersPage::SelectAxis(const QString& positioner) {
    const QSignalBlocker quiet(axisList_);
    // Only the text is set, not the index. That is enough here, because PositionerText goes by the
    // text.
    axisList_->setEditText(positioner);
}

// A new offer replaces the previous one and leaves the fields alone. The caption is rounded, the
// stored notch is not: a bandwidth of 12.3456 is shown as 12.35 but filled in from the full value.
void AxisParametersPage::OfferNotch(const QString& positioner, const std::array<double, 3>& notch) {
    offeredPositioner_ = positioner;
    offeredNotch_ = notch;
    const QString caption =
        QStringLiteral("Use proposed notch for %1: %2 Hz, bandwidth %3 Hz, gain %4")
            .arg(positioner)
            .arg(notch[0], 0, 'g', 6)
            .arg(notch[1], 0, 'g', 4)
            .arg(notch[2], 0, 'g', 3);
    platform::SetCaption(useNotch_, caption);
    useNotch_->show();
}

// The positioner's filters are read first, so that "Change" sends the filter the proposal
// leaves as the controller has it. A refused read fills nothing and keeps the offer.
void AxisParametersPage::UseOfferedNotch() {
    // Must come first: ReadFiltersThen takes the positioner's name from the list as soon as it is
    // called.
    SelectAxis(offeredPositioner_);
    // Positioner and notch are copied, so an offer that arrives during the read does not mix with
    // the one clicked.
    ReadFiltersThen([this, positioner = offeredPositioner_, notch = offeredNotch_] {
        FillNotch(notch);
        proposalAxis_ = positioner;
    });
}

// The offer stays until then: a "Read" after it would otherwise lose the proposal.
void AxisParametersPage::ProposalSent() {
    // With no proposal in the fields, this "Change" sent something else, and the offer stays on
    // its button.
    if (proposalAxis_) useNotch_->hide();
    proposalAxis_.reset();
}

// A filter of frequency 0 is taken as unused.
void AxisParametersPage::FillNotch(const std::array<double, 3>& notch) {
    auto unused = [this](std::size_t i) {
        return platform::ParseLax(filters_[i]->text().toStdString()) == 0;
    };
    // Frequencies 120 and 0 give 3, so notch 2 is filled; 0 and 0, or 120 and 80, give 0, so notch
    // 1 is. The other filter's fields keep the values just read.
    const std::size_t first = !unused(0) && unused(3) ? 3 : 0;
    for (std::size_t i = 0; i < notch.size(); ++i) ShowGeneral(filters_[first + i], notch[i]);
}

}  // namespace quorvel::maintenance
