/*
 * Copies names into fixed, NUL-terminated buffers and picks, on each read, the simulated or the
 * polled value of a slot by simulationMode.
 */
#include "core/appstate.h"

#include <algorithm>
#include <cstring>

#include "platform/inifile.h"
#include "platform/secretstore.h"

namespace quorvel::core {

void AxisName::Assign(std::string_view text) {
    // One byte stays reserved for the NUL, so an exactly full-length text loses its last
    // character.
    const std::size_t length = std::min(text.size(), text_.size() - 1);
    std::memcpy(text_.data(), text.data(), length);
    text_[length] = '\0';
}

AppState::AppState() {
    // The flags start out false, which would hide each row.
    for (int slot = 1; slot <= kSlotCount; ++slot) shown[slot].store(true);
}

AppState::~AppState() = default;

double AppState::SlotPosition(int slot) const {
    return simulationMode ? SimulatedPosition[slot].load() : PolledPosition[slot].load();
}

std::int32_t AppState::SlotGroupStatus(int slot) const {
    return simulationMode ? SimulatedStatus[slot].load() : PolledGroupStatus[slot].load();
}

std::int32_t AppState::SlotHardwareStatus(int slot) const {
    return simulationMode ? 0 : PolledHardwareStatus[slot].load();
}

}  // namespace quorvel::core
