/*
 * Turns polled controller values into what an axis row shows. The indicators and the readiness are
 * computed from their argument alone. The status text needs the controller: the code is read from
 * the shared state first, a task then asks over a leased socket, and its answer ends in a message
 * box.
 */
#include "app/axisdisplay.h"

#include <QWidget>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "platform/busycue.h"
#include "platform/dialogs.h"

namespace quorvel::app {

namespace {

// Includes both end-of-run bits, so reaching either end also clears the ok indicator.
constexpr std::uint32_t kNotReadyBits = 0x301;  // bits 0, 8 and 9
constexpr std::uint32_t kFaultBits = 0x333002;  // bits 1, 12, 13, 16, 17, 20 and 21
constexpr std::uint32_t kPlusEndBit = 0x200;    // bit 9
constexpr std::uint32_t kMinusEndBit = 0x100;   // bit 8

constexpr std::uint32_t kLastNotInitialised = 8;
constexpr std::uint32_t kFirstDisabled = 20;
constexpr std::uint32_t kLastDisabled = 42;
constexpr std::uint32_t kMoving = 44;

// The task's side: the text to show for a group status code.
QString GroupStatusText(core::ConnectionPool& pool, int code) {
    const core::SocketLease socket(pool);
    if (!socket) return QStringLiteral("No Socket usable to read status");
    // Zero-filled, so it reads as an empty string if nothing is written to it.
    char text[kXpsTextSize] = {};
    const int result = GroupStatusStringGet(socket.Id(), code, text, sizeof text);
    if (result != 0) return "Get group status : " + pool.ErrorText(result);
    return QString::fromLatin1(text);
}

}  // namespace

// The indicators are independent: 0x200 gives plus without ok, while 0x2 gives fault with ok still
// set.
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
    // Codes 0 to 8 and 20 to 42 are not ready; 9 to 19, 43 and those from 45 up are ready.
    if (code <= kLastNotInitialised || (code >= kFirstDisabled && code <= kLastDisabled)) {
        return GroupReadiness::NotReady;
    }
    return code == kMoving ? GroupReadiness::Moving : GroupReadiness::Ready;
}

void ShowGroupStatusText(const core::AppState& state, core::ConnectionPool& pool, int slot,
                         QWidget* label) {
    if (state.simulationMode) {
        platform::CurrentDialogs().Message("Simulation mode, status not readable");
        return;
    }
    // Read before the task starts, so later polling cannot change which code is explained.
    const int code = state.PolledGroupStatus[slot].load();
    // Shared with the completion callback, which keeps the label disabled until the answer has
    // been handled.
    auto cue = std::make_shared<platform::BusyCue>(std::initializer_list<QWidget*>{label});
    core::CurrentTasks().Run<QString>(
        label, [&pool, code] { return GroupStatusText(pool, code); },
        [cue](const QString& text) { platform::CurrentDialogs().Message(text); });
}

}  // namespace quorvel::app
