// The controller side of start and closing: opening the connection pool with the settings, and
// leaving the controller clean at the end.
#pragma once

namespace quorvel::core {

class AppState;
class ConnectionPool;

// Configures the pool from the settings in memory and opens the ten connections; sets
// ControllerSocketsOpen. True when all ten opened.
bool OpenControllerSockets(AppState& state, ConnectionPool& pool);

// Takes the slot's group out of jog mode and clears JogModeEnabled on success; a failure shows
// `disablePrefix` with the controller's text and leaves the flag set. Without a free socket it
// shows `noSocketText` (nullptr: nothing). Waits 100 ms (busy) before giving the socket back.
void LeaveJogMode(AppState& state, ConnectionPool& pool, int slot, const char* noSocketText,
                  const char* disablePrefix);

// Takes out of jog mode, in slot order, every slot this program put into it.
void LeaveJogModes(AppState& state, ConnectionPool& pool);

// Closes the ten connections when they had all opened; ControllerSocketsOpen is false after.
void CloseControllerSockets(AppState& state, ConnectionPool& pool);

}  // namespace quorvel::core
