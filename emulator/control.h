// The control port: a line protocol on 127.0.0.1 that steers a running emulator's faults and
// inputs from outside (docs/emulator.md, "Control port"), and the interpreter of its commands,
// which Emulator::Control runs for in-process callers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::emulator {

class Emulator;

// Longer lines are answered with an error and skipped up to their end.
constexpr std::size_t kControlLineLimit = 1024;  // bytes, without the line end
// Further connections get an error line and are closed.
constexpr int kControlClientLimit = 16;

// One command line → its reply line, without the line end: "OK…" or "ERR <reason>".
std::string RunControlCommand(Emulator& emulator, std::string_view line);

// One thread serves every control connection; commands are short, none waits for a motion.
class ControlServer {
public:
    using Handler = std::function<std::string(std::string_view line)>;

    ControlServer();
    ~ControlServer();  // stops
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves. False with *error on failure.
    bool Start(std::uint16_t port, Handler handler, std::string* error);
    // Closes the listener and every connection. Safe to call twice.
    void Stop();
    std::uint16_t Port() const;  // the bound port, 0 when not serving

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::emulator
