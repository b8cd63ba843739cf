// The controller emulator as a library: integration tests start one in-process on ephemeral
// ports; xps-emulator wraps it in a command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::emulator {

// The only address the control port listens on: it steers the controller's faults.
inline constexpr std::string_view kControlAddress = "127.0.0.1";

struct EmulatorOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 5001;  // 0 picks a free port (see Emulator::Port)
    // Controller file tree; a default one is made when it is empty. When not set, a private
    // temporary folder is made and removed again with the emulator.
    std::filesystem::path root;
    std::filesystem::path journal;  // when set, one line per request received, flushed at once
    double rebootSeconds = 3;       // s, connections are refused this long after a Reboot
    int acceptLimit = -1;           // as LimitConnections from the start; negative: no limit
    // The FTP server over the same root: its port (0 picks a free one; negative: none) and its
    // log-in. There is no built-in password: without one the FTP server does not start.
    int ftpPort = -1;
    std::string ftpUser = "Administrator";
    std::string ftpPassword;
    // The control port (docs/emulator.md), always on 127.0.0.1: 0 picks a free port; negative:
    // none.
    int controlPort = -1;
};

class ControllerModel;

class Emulator {
public:
    explicit Emulator(EmulatorOptions options);
    ~Emulator();  // stops
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Loads the model from the root, binds and starts serving. False with *error on failure.
    bool Start(std::string* error);
    void Stop();
    std::uint16_t Port() const;         // the bound command port
    std::uint16_t FtpPort() const;      // the bound FTP port, 0 without an FTP server
    std::uint16_t ControlPort() const;  // the bound control port, 0 without one
    const std::filesystem::path& Root() const;

    ControllerModel& Model();

    // Test controls, all off by default. The control port's commands call these.
    // One control command line, e.g. "fail GroupKill -8007 2", as the control port runs it;
    // its reply line, "OK…" or "ERR <reason>".
    std::string Control(std::string_view line);
    // Accept only the first `count` connections from now on; later ones are closed at once.
    // A negative count lifts the limit.
    void LimitConnections(int count);
    // The next `count` requests with this operation name get `code` instead of being carried
    // out. Calls queue up: two calls fail the next two requests.
    void FailNextCall(const std::string& name, int code, int count = 1);
    // Requests with this operation name wait this long before they are carried out; zero ends
    // the delay.
    void SetDelay(const std::string& name, std::chrono::milliseconds delay);
    // Whether the model has an operation of that name.
    bool HasOperation(const std::string& name) const;
    // While set, requests are read (and journaled) but never carried out nor answered.
    void SetSilent(bool silent);
    bool Silent() const;
    // Closes every open command connection (a cable pulled).
    void DropConnections();
    // Refuses new command connections for that long from now, as a rebooting controller does;
    // open ones stay. Zero ends a refusal. When it returns, connects are refused.
    void RefuseConnections(std::chrono::milliseconds duration);
    // Whether connects are refused now (by RefuseConnections or a reboot).
    bool Refusing() const;
    // Stops or starts the FTP server, on the same port. False with *error without one.
    bool SetFtp(bool on, std::string* error);
    bool FtpRunning() const;
    // Number of command connections open now.
    int ConnectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::emulator
