#include "axisparameters.h"

#include <numbers.h>
#include <xps_driver.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "axislist.h"
#include "consolelink.h"
#include "controls.h"

namespace quorvel::maintenance {

namespace {

// The handlers copy the positioner name into a text of this many characters.
constexpr std::size_t kNameLength = 100;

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

constexpr std::array<CheckedField, 6> kFilterFields = {{
    {"Edit_NotchFrequency1", "Frequency 1", "Problem with \"Notch Frequency #1\" parameter"},
    {"Edit_NotchBandwith1", "bandwidth 1", "Problem with \"Notch Bandwith #1\" parameter"},
    {"Edit_NotchGain1", "Gain 1", "Problem with \"Notch Gain #1\" parameter"},
    {"Edit_NotchFrequency2", "Frequency 2", "Problem with \"Notch Frequency #2\" parameter"},
    {"Edit_NotchBandwith2", "Bandwidth 2", "Problem with \"Notch Bandwith #2\" parameter"},
    {"Edit_NotchGain2", "Gain 2", "Problem with \"Notch Gain #2 parameter\""},
}};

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
        const auto value = platform::ParseStrict(edits[i]->text().toStdString());
        if (!value) {
            link.Log(fields[i].message);
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

template <std::size_t N>
void ShowAll(const std::array<QLineEdit*, N>& edits, const std::array<double, N>& values) {
    for (std::size_t i = 0; i < N; ++i) ShowGeneral(edits[i], values[i]);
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
}

QWidget* AxisParametersPage::BuildProfileGroup() {
    auto* group = Named(new QGroupBox("Motion profile", this), "GroupBoxProfile");
    profile_ = MakeEdits(group, kProfileFields);
    auto* grid = new QGridLayout(group);
    for (int row = 0; row < static_cast<int>(kProfileScreenOrder.size()); ++row) {
        const int field = kProfileScreenOrder[row];
        AddLabelledEdit(grid, row, 0, kProfileFields[field].label, profile_[field]);
    }
    auto* read = MakeButton(group, "Button54", "Read");
    auto* change = MakeButton(group, "Button55", "Change");
    grid->addWidget(read, 0, 2);
    grid->addWidget(change, 1, 2);
    connect(read, &QPushButton::clicked, this, [this] { Button54Click(); });
    connect(change, &QPushButton::clicked, this, [this] { Button55Click(); });
    return group;
}

QWidget* AxisParametersPage::BuildFiltersGroup() {
    auto* group = Named(new QGroupBox("Filters Parameters", this), "GroupBoxFilters");
    filters_ = MakeEdits(group, kFilterFields);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < static_cast<int>(filters_.size()); ++i) {
        AddLabelledEdit(grid, i % 3, 2 * (i / 3), kFilterFields[i].label, filters_[i]);
    }
    auto* read = MakeButton(group, "Button57", "Read");
    auto* change = MakeButton(group, "Button56", "Change");
    grid->addWidget(read, 0, 4);
    grid->addWidget(change, 1, 4);
    connect(read, &QPushButton::clicked, this, [this] { Button57Click(); });
    connect(change, &QPushButton::clicked, this, [this] { Button56Click(); });
    return group;
}

std::string AxisParametersPage::PositionerText() const {
    return AxisText(axisList_, kNameLength);
}

void AxisParametersPage::Button54Click() {
    const std::string name = PositionerText();
    link_.WithSocket("PositionerSGammaParametersGet", [&](int socket) {
        std::array<double, 4> v{};
        if (link_.Check(
                PositionerSGammaParametersGet(socket, name.c_str(), &v[0], &v[1], &v[2], &v[3]))) {
            ShowAll(profile_, v);
        }
    });
}

void AxisParametersPage::Button55Click() {
    const auto v = ReadChecked(profile_, kProfileFields, link_);
    if (!v) return;
    const std::string name = PositionerText();
    link_.WithSocket("PositionerSGammaParametersSet", [&](int socket) {
        link_.Check(PositionerSGammaParametersSet(socket, name.c_str(), (*v)[0], (*v)[1], (*v)[2],
                                                  (*v)[3]));
    });
}

void AxisParametersPage::Button57Click() {
    const std::string name = PositionerText();
    link_.WithSocket("PositionerCorrectorNotchFiltersGet", [&](int socket) {
        std::array<double, 6> v{};
        if (link_.Check(PositionerCorrectorNotchFiltersGet(socket, name.c_str(), &v[0], &v[1],
                                                           &v[2], &v[3], &v[4], &v[5]))) {
            ShowAll(filters_, v);
        }
    });
}

void AxisParametersPage::Button56Click() {
    const auto v = ReadChecked(filters_, kFilterFields, link_);
    if (!v) return;
    const std::string name = PositionerText();
    link_.WithSocket("PositionerCorrectorNotchFiltersSet", [&](int socket) {
        link_.Check(PositionerCorrectorNotchFiltersSet(socket, name.c_str(), (*v)[0], (*v)[1],
                                                       (*v)[2], (*v)[3], (*v)[4], (*v)[5]));
    });
}

}  // namespace quorvel::maintenance
