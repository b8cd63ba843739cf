// The "Axis parameters" tab (TabSheet1): the SGamma motion profile and the two notch filters of
// the positioner named by ComboBox7, each set with "Read" and "Change". Each runs as a command
// of the console link: the values are shown, or the failure logged, when its task has ended.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
}

namespace quorvel::maintenance {

class ConsoleLink;

class AxisParametersPage : public QWidget {
public:
    AxisParametersPage(ConsoleLink& link, QWidget* parent = nullptr);

    QComboBox* AxisList() const { return axisList_; }

    // Motion profile "Read" and "Change".
    void Button54Click() { ReadProfile(); }
    void Button55Click() { SendProfile(); }
    // Notch filters "Read" and "Change".
    void Button57Click() { ReadFilters(); }
    void Button56Click() { SendFilters(); }

    // TabSheet1Show: the list refilled, its first axis selected; while the fields hold a notch
    // proposal not yet sent, the proposal's positioner instead.
    void RefillAxisList(const core::AppState& state);

    // A notch proposed by the step test (frequency Hz, bandwidth Hz, gain) is offered on a
    // button; the button selects the positioner, reads its filters and fills the first unused
    // filter's fields, notch 1 when both are in use. Only "Change" sends it; the offer stays
    // until then.
    void OfferNotch(const QString& positioner, const std::array<double, 3>& notch);
    void UseOfferedNotch();

private:
    struct Command {
        const char* name;  // of the button
        void (AxisParametersPage::*handler)();
    };

    QWidget* BuildProfileGroup();
    QWidget* BuildFiltersGroup();
    // A group's "Read" and "Change" buttons, one above the other in the column.
    std::vector<QWidget*> AddReadAndChange(QGridLayout* grid, int column, Command read,
                                           Command change);
    std::string PositionerText() const;
    void ReadProfile();
    void SendProfile();
    // The fields replaced by the controller's filters: a proposal in them is gone.
    void ReadFilters();
    // Until the controller has taken them, a proposal in the fields keeps its axis.
    void SendFilters();
    // The filters' "Read", then `shown` once the values are shown.
    void ReadFiltersThen(std::function<void()> shown);
    void SelectAxis(const QString& positioner);
    void FillNotch(const std::array<double, 3>& notch);
    // A "Change" the controller took: a proposal in the fields has gone out.
    void ProposalSent();

    ConsoleLink& link_;
    QComboBox* axisList_;  // ComboBox7
    // Edit_velocity, Edit_acceleration, Edit_jerk_min, Edit_jerk_max: the driver's order.
    std::array<QLineEdit*, 4> profile_{};
    // Frequency, bandwidth and gain of notch 1, then of notch 2: the driver's order.
    std::array<QLineEdit*, 6> filters_{};
    // Each set's "Read" and "Change": both wait while one of them runs, so a "Change" never
    // sends what a "Read" still to come would replace.
    std::vector<QWidget*> profileButtons_;
    std::vector<QWidget*> filterButtons_;
    QPushButton* useNotch_ = nullptr;  // ButtonUseNotch, shown while a proposal is offered
    QString offeredPositioner_;
    std::array<double, 3> offeredNotch_{};
    // The positioner of a proposal in the fields, until they are read again or sent.
    std::optional<QString> proposalAxis_;
};

}  // namespace quorvel::maintenance
