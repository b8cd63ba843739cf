// The controller emulator as a library: integration tests start one in-process on ephemeral
// ports; xps-emulator wraps it in a command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvel::emulator {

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
    std::uint16_t Port() const;     // the bound command port
    std::uint16_t FtpPort() const;  // the bound FTP port, 0 without an FTP server
    const std::filesystem::path& Root() const;

    ControllerModel& Model();

    // Test controls, all off by default.
    // Accept only the first `count` connections from now on; later ones are closed at once.
    // A negative count lifts the limit.
    void LimitConnections(int count);
    // The next request with this operation name gets `code` instead of being carried out.
    // Calls queue up: two calls fail the next two requests.
    void FailNextCall(const std::string& name, int code);
    // While set, requests are read (and journaled) but never carried out nor answered.
    void SetSilent(bool silent);
    // Closes every open command connection (a cable pulled).
    void DropConnections();
    // Number of command connections open now.
    int ConnectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::emulator
