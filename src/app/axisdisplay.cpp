#include "axisdisplay.h"

#include <appstate.h>
#include <connectionpool.h>
#include <dialogs.h>
#include <xps_driver.h>

namespace quorvel::app {

namespace {

constexpr std::uint32_t kNotReadyBits = 0x301;  // bits 0, 8 and 9
constexpr std::uint32_t kFaultBits = 0x333002;  // bits 1, 12, 13, 16, 17, 20 and 21
constexpr std::uint32_t kPlusEndBit = 0x200;    // bit 9
constexpr std::uint32_t kMinusEndBit = 0x100;   // bit 8

constexpr std::uint32_t kLastNotInitialised = 8;
constexpr std::uint32_t kFirstDisabled = 20;
constexpr std::uint32_t kLastDisabled = 42;
constexpr std::uint32_t kMoving = 44;

}  // namespace

Indicators IndicatorsFor(std::int32_t hardwareStatus) {
    const auto bits = static_cast<std::uint32_t>(hardwareStatus);
    return {
        .ok = (bits & kNotReadyBits) == 0,
        .fault = (bits & kFaultBits) != 0,
        .plus = (bits & kPlusEndBit) != 0,
        .minus = (bits & kMinusEndBit) != 0,
    };
}

GroupReadiness ReadinessFor(std::int32_t groupStatus) {
    // Unsigned on purpose: a negative code is a large number and counts as ready.
    const auto code = static_cast<std::uint32_t>(groupStatus);
    if (code <= kLastNotInitialised || (code >= kFirstDisabled && code <= kLastDisabled)) {
        return GroupReadiness::NotReady;
    }
    return code == kMoving ? GroupReadiness::Moving : GroupReadiness::Ready;
}

void ShowGroupStatusText(const core::AppState& state, core::ConnectionPool& pool, int slot) {
    auto& dialogs = platform::CurrentDialogs();
    if (state.simulationMode) {
        dialogs.Message("Simulation mode, status not readable");
        return;
    }
    const core::SocketLease socket(pool);
    if (!socket) {
        dialogs.Message("No Socket usable to read status");
        return;
    }
    char text[kXpsTextSize] = {};
    const int result = GroupStatusStringGet(socket.Id(), state.PolledGroupStatus[slot].load(),
                                            text, sizeof text);
    if (result != 0) {
        dialogs.Message("Get group status : " + pool.ErrorText(result));
    } else {
        dialogs.Message(QString::fromLatin1(text));
    }
}

}  // namespace quorvel::app
