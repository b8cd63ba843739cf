// What a row of the axis display shows for the values of its slot, and the group status text
// behind a click on the slot label.
#pragma once

#include <cstdint>

class QWidget;

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core

namespace quorvel::app {

// The four status indicators of a row, from the positioner's hardware status bits.
struct Indicators {
    bool ok;     // none of the not-ready bits
    bool fault;  // a driver or encoder fault bit
    bool plus;   // positive end of run
    bool minus;  // negative end of run
    bool operator==(const Indicators&) const = default;
};
Indicators IndicatorsFor(std::int32_t hardwareStatus);

// How a row looks for its group status: red with the motion buttons disabled, or enabled with
// the slot label black, or green while the group moves.
enum class GroupReadiness { NotReady, Ready, Moving };
GroupReadiness ReadinessFor(std::int32_t groupStatus);

// Shows the controller's text for the slot's last polled group status in a message box, the
// answer to a click on `label`. The controller is asked by a task; `label` waits disabled.
void ShowGroupStatusText(const core::AppState& state, core::ConnectionPool& pool, int slot,
                         QWidget* label);

}  // namespace quorvel::app
