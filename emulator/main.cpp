// xps-emulator: the emulated controller on a command line, until SIGINT or SIGTERM.
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "emulator.h"
#include "numbers.h"

namespace {

using quorvel::emulator::Emulator;
using quorvel::emulator::EmulatorOptions;
using quorvel::emulator::kControlAddress;
using quorvel::emulator::ParseNumber;

constexpr const char* kUsage =
    "usage: xps-emulator [options]\n"
    "  --address A         listen on this IPv4 address (default 127.0.0.1)\n"
    "  --port N            command port, 0 for any free one (default 5001)\n"
    "  --root DIR          controller file tree, made with defaults when empty\n"
    "                      (default ./xps-emulator-root)\n"
    "  --journal FILE      write one line per request received\n"
    "  --reboot-seconds S  refuse connections this long after a Reboot (default 3)\n"
    "  --accept-limit K    accept only the first K connections\n"
    "  --ftp-port N        FTP port, 0 for any free one (default 21)\n"
    "  --user NAME         FTP user name (default Administrator)\n"
    "  --password TEXT     FTP password; without one no FTP server is started\n"
    "  --password-file F   read the FTP password from the first line of F\n"
    "  --control-port N    control port on 127.0.0.1 (only), 0 for any free one\n"
    "                      (default: none)\n"
    "  --help              this text\n"
    "  --version           the emulator's version\n";

// What the command line asks for besides the options.
enum class Request { kRun, kHelp, kVersion };

// "N" or "127.0.0.1:N": the control port listens on no other address.
std::optional<int> ParseControlPort(std::string_view value) {
    const std::size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view address = value.substr(0, colon);
        if (address != kControlAddress) {
            std::cerr << "xps-emulator: the control port listens on " << kControlAddress
                      << " only, not on " << address << "\n";
            return std::nullopt;
        }
        value.remove_prefix(colon + 1);
    }
    return ParseNumber(value, 0, 65535);
}

// The first line of a file; nullopt when it cannot be read.
std::optional<std::string> FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// False with a message on stderr when the command line is wrong.
bool ParseOptions(int argc, char** argv, EmulatorOptions* options, Request* request) {
    options->root = "xps-emulator-root";
    options->ftpPort = 21;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "--version") {
            *request = option == "--help" ? Request::kHelp : Request::kVersion;
            return true;
        }
        if (i + 1 >= argc) {
            std::cerr << "xps-emulator: " << option << " needs a value\n" << kUsage;
            return false;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (option == "--address") {
            options->address = value;
        } else if (option == "--port") {
            auto port = ParseNumber(value, 0, 65535);
            ok = port.has_value();
            if (ok) options->port = static_cast<std::uint16_t>(*port);
        } else if (option == "--root") {
            options->root = value;
        } else if (option == "--journal") {
            options->journal = value;
        } else if (option == "--reboot-seconds") {
            auto seconds = ParseNumber(value, 0.0, 3600.0);
            ok = seconds.has_value();
            if (ok) options->rebootSeconds = *seconds;
        } else if (option == "--accept-limit") {
            auto limit = ParseNumber(value, 0, 1000000);
            ok = limit.has_value();
            if (ok) options->acceptLimit = static_cast<int>(*limit);
        } else if (option == "--ftp-port") {
            auto port = ParseNumber(value, 0, 65535);
            ok = port.has_value();
            if (ok) options->ftpPort = *port;
        } else if (option == "--user") {
            options->ftpUser = value;
        } else if (option == "--password") {
            options->ftpPassword = value;
        } else if (option == "--control-port") {
            auto port = ParseControlPort(value);
            ok = port.has_value();
            if (ok) options->controlPort = *port;
        } else if (option == "--password-file") {
            auto password = FirstLine(value);
            ok = password.has_value();
            if (ok) options->ftpPassword = *password;
        } else {
            std::cerr << "xps-emulator: unknown option " << option << "\n" << kUsage;
            return false;
        }
        if (!ok) {
            std::cerr << "xps-emulator: bad value for " << option << ": " << value << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    EmulatorOptions options;
    Request request = Request::kRun;
    if (!ParseOptions(argc, argv, &options, &request)) return 2;
    if (request == Request::kHelp) {
        std::cout << kUsage;
        return 0;
    }
    if (request == Request::kVersion) {
        std::cout << "xps-emulator " << QUORVEL_VERSION << "\n";
        return 0;
    }
    if (options.ftpPassword.empty()) {
        std::cerr << "xps-emulator: no FTP password given (--password or --password-file), "
                     "FTP server not started\n";
        options.ftpPort = -1;
    }
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Emulator emulator(options);
    std::string error;
    if (!emulator.Start(&error)) {
        std::cerr << "xps-emulator: " << error << "\n";
        return 1;
    }
    std::cout << "xps-emulator: listening on " << options.address << ":" << emulator.Port();
    if (emulator.FtpPort() != 0) std::cout << ", FTP on port " << emulator.FtpPort();
    if (emulator.ControlPort() != 0) std::cout << ", control on port " << emulator.ControlPort();
    std::cout << ", root " << emulator.Root().string() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    emulator.Stop();
    return 0;
}
