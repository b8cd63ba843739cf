/*
 * Runs the pool from the shared state: opening records its result in ControllerSocketsOpen, which
 * later decides whether closing does anything. Leaving jog mode borrows a socket, so it has to
 * come before CloseControllerSockets.
 */
#include "core/session.h"

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "driver/xps_driver.h"
#include "platform/delays.h"
#include "platform/dialogs.h"

namespace quorvel::core {

namespace {

constexpr int kJogDisablePauseMs = 100;  // ms, busy delay after each jog mode disable

}  // namespace

void LeaveJogMode(AppState& state, ConnectionPool& pool, int slot, const char* noSocketText,
                  const char* disablePrefix) {
    auto& dialogs = platform::CurrentDialogs();
    const SocketLease socket(pool);
    if (!socket) {
        if (noSocketText != nullptr) dialogs.Message(noSocketText);
        return;
    }
    const int result = GroupJogModeDisable(socket.Id(), state.GroupName[slot].c_str());
    if (result != 0) {
        // ErrorText leases a second socket while this one is still held; with none free, the
        // message shows only the prefix.
        dialogs.Message(disablePrefix + pool.ErrorText(result));
    } else {
        state.JogModeEnabled[slot].store(false);
    }
    // Runs after a refusal too, and before the lease ends.
    platform::BusyDelay(kJogDisablePauseMs);
}

bool OpenControllerSockets(AppState& state, ConnectionPool& pool) {
    const auto& settings = state.settings;
    pool.Configure(settings.address.toStdString(), settings.commandPort, settings.timeOut);
    state.ControllerSocketsOpen = pool.OpenControllerSockets();
    return state.ControllerSocketsOpen;
}

void LeaveJogModes(AppState& state, ConnectionPool& pool) {
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // A slot left successfully has its flag cleared, so a repeated call skips it and tries
        // only those that failed.
        if (state.JogModeEnabled[slot].load()) {
            LeaveJogMode(state, pool, slot, "No Socket usable to disable jog", "Disable Jog : ");
        }
    }
}

void CloseControllerSockets(AppState& state, ConnectionPool& pool) {
    if (state.ControllerSocketsOpen) pool.CloseControllerSockets();
    state.ControllerSocketsOpen = false;
}

}  // namespace quorvel::core
