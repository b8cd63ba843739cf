// The application state every window and worker shares: start-up results, the axis table, the
// position-polling switch, the polled and simulated values per slot and the settings in memory.
// Later modules include this header, never the main window's.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/xps_driver.h"

namespace quorvel::platform {
class IniFile;
class SecretStore;
}  // namespace quorvel::platform

namespace quorvel::core {

constexpr int kSlotCount = 8;

// A per-slot table indexed by slot number 1 … kSlotCount, as the rows are numbered.
template <typename T>
class SlotArray {
public:
    T& operator[](int slot) { return items_[Index(slot)]; }
    const T& operator[](int slot) const { return items_[Index(slot)]; }

private:
    static std::size_t Index(int slot) {
        assert(slot >= 1 && slot <= kSlotCount);
        return static_cast<std::size_t>(slot - 1);
    }
    std::array<T, kSlotCount> items_{};
};

// A group or positioner name as the driver takes it: at most 255 characters, NUL-terminated.
class AxisName {
public:
    void Assign(std::string_view text);  // longer texts are cut at 255 characters
    const char* c_str() const { return text_.data(); }

private:
    std::array<char, kXpsTextSize> text_{};
};

// The connection settings held in memory for the whole run.
struct ConnectionSettings {
    QString user;      // FTP log-in name
    QString password;  // FTP password, in the clear in memory only
    // The stored PASS text when it could not be opened (key file lost, settings moved): written
    // back unchanged, so the operator's password is not lost, until a new password is set.
    std::optional<QString> unreadablePassword;
    QString address;          // controller address, dotted IPv4 text as entered
    int timeOut = 200;        // ms, connection attempt, passed to the driver unchanged
    int commandPort = 5001;   // TCP port of the command connections
    int ftpPort = 21;         // TCP port of the FTP server
    bool ftpPassive = false;  // FTP data connections opened by the program (PASV)
};

class AppState {
public:
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The displayed values of a slot: the simulated ones in simulation mode, else the polled ones.
    double SlotPosition(int slot) const;
    std::int32_t SlotGroupStatus(int slot) const;
    std::int32_t SlotHardwareStatus(int slot) const;

    // Start-up results; window thread, written before any worker starts.
    bool simulationMode = true;  // the controller did not answer at start; never changes later
    bool ControllerSocketsOpen = false;  // all ten command connections opened at start
    bool ShutdownRequested = false;      // the start check asked the program to end
    QString TempFolder;                  // local copies of controller files, trailing separator
    QString settingsPath;                // the settings file XPS.INI

    // The settings file, open from the main window's creation to the end of the program.
    std::unique_ptr<platform::IniFile> settingsFile;
    // Protects the FTP password in the settings file; set before the main window is created.
    std::unique_ptr<platform::SecretStore> secrets;
    ConnectionSettings settings;

    // The axis table, filled once at start before any worker runs; read by workers after that.
    int AxisCount = 0;  // configured slots 1 … AxisCount
    SlotArray<AxisName> GroupName;
    SlotArray<AxisName> PositionerName;
    // Whether the row of a slot is shown; written by the window's thread, read by the pollers.
    SlotArray<std::atomic<bool>> shown;

    // The position-polling switch: keeps the polling workers looping and the display running.
    std::atomic<bool> positionPolling{false};

    // Written whole by the polling workers, read by the window's thread.
    SlotArray<std::atomic<double>> PolledPosition;              // group position, controller units
    SlotArray<std::atomic<std::int32_t>> PolledGroupStatus;     // group status code
    SlotArray<std::atomic<std::int32_t>> PolledHardwareStatus;  // positioner hardware status bits

    // Values kept in place of the controller's in simulation mode; each written whole by the
    // motion commands.
    SlotArray<std::atomic<double>> SimulatedPosition;      // controller units
    SlotArray<std::atomic<std::int32_t>> SimulatedStatus;  // group status code
    // Slots this program put into jog mode; each flag written whole by the motion commands.
    SlotArray<std::atomic<bool>> JogModeEnabled;
};

}  // namespace quorvel::core
