// xps-emulator: the emulated controller on a command line, until SIGINT or SIGTERM.
#include <getopt.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/numbers.h"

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
    "                      (default $XDG_STATE_HOME/xps-emulator/root, where\n"
    "                      XDG_STATE_HOME defaults to ~/.local/state)\n"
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
    "  --version           the emulator's version\n"
    "Options take their value as --option VALUE or --option=VALUE.\n";

// What the command line asks for besides the options.
enum class Request { kRun, kHelp, kVersion };

// getopt_long's codes for the options; above every character.
enum OptionCode {
    // Starting at 256 keeps the codes clear of '?', which getopt_long returns for an unknown
    // option or a missing value. A new option needs a code here, a row in kLongOptions, a case in
    // SetOption unless ParseOptions handles it itself, and a line in kUsage.
    kAddress = 256,
    kPort,
    kRoot,
    kJournal,
    kRebootSeconds,
    kAcceptLimit,
    kFtpPort,
    kUser,
    kPassword,
    kPasswordFile,
    kControlPort,
    kHelp,
    kVersion,
};

// The null flag pointer makes getopt_long return the row's code instead of storing it, and the row
// of zeros tells it where the table ends.
constexpr option kLongOptions[] = {
    {"address", required_argument, nullptr, kAddress},
    {"port", required_argument, nullptr, kPort},
    {"root", required_argument, nullptr, kRoot},
    {"journal", required_argument, nullptr, kJournal},
    {"reboot-seconds", required_argument, nullptr, kRebootSeconds},
    {"accept-limit", required_argument, nullptr, kAcceptLimit},
    {"ftp-port", required_argument, nullptr, kFtpPort},
    {"user", required_argument, nullptr, kUser},
    {"password", required_argument, nullptr, kPassword},
    {"password-file", required_argument, nullptr, kPasswordFile},
    {"control-port", required_argument, nullptr, kControlPort},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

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
    // An empty file makes getline fail and gives nullopt, but a file whose first line is blank
    // gives an empty string, which main treats as no password.
    if (!file || !std::getline(file, line)) return std::nullopt;
    // getline takes off only the LF, so a file with CR LF line ends would leave a CR at the end of
    // the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The per-user state folder of the XDG base directories: $XDG_STATE_HOME when it is an
// absolute path, else ~/.local/state; nullopt without either.
std::optional<std::filesystem::path> StateHome() {
    // A relative or empty path counts as not set, so the default root does not depend on the
    // working directory.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::filesystem::path(state);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local/state";
    return std::nullopt;
}

// Applies one option's value; false when the value is wrong.
bool SetOption(int code, const std::string& value, EmulatorOptions* options) {
    // Options are applied in command-line order and a later one overwrites an earlier one.
    // --password and --password-file share ftpPassword, so the last of the two wins. A value that
    // is refused leaves its field as it was.
    switch (code) {
        case kAddress:
            options->address = value;
            return true;
        case kRoot:
            options->root = value;
            return true;
        case kJournal:
            options->journal = value;
            return true;
        case kUser:
            options->ftpUser = value;
            return true;
        case kPassword:
            options->ftpPassword = value;
            return true;
        case kPort:
            // The int bounds make ParseNumber read a whole number, and the range lets the cast to
            // 16 bits lose nothing: "5001" passes, "65536" and "50x" do not.
            if (auto port = ParseNumber(value, 0, 65535)) {
                options->port = static_cast<std::uint16_t>(*port);
                return true;
            }
            return false;
        case kRebootSeconds:
            if (auto seconds = ParseNumber(value, 0.0, 3600.0)) {
                options->rebootSeconds = *seconds;
                return true;
            }
            return false;
        case kAcceptLimit:
            if (auto limit = ParseNumber(value, 0, 1000000)) {
                options->acceptLimit = static_cast<int>(*limit);
                return true;
            }
            return false;
        case kFtpPort:
            if (auto port = ParseNumber(value, 0, 65535)) {
                options->ftpPort = *port;
                return true;
            }
            return false;
        case kControlPort:
            if (auto port = ParseControlPort(value)) {
                options->controlPort = *port;
                return true;
            }
            return false;
        case kPasswordFile:
            if (auto password = FirstLine(value)) {
                options->ftpPassword = *password;
                return true;
            }
            return false;
        default:
            return false;
    }
}

// The long name of an option's code.
std::string OptionName(int code) {
    for (const option& entry : kLongOptions) {
        if (entry.val == code) return std::string("--") + entry.name;
    }
    return "?";
}

// Says what is wrong on stderr and where to look.
bool Refuse(const std::string& message) {
    // An empty message is for the cases getopt_long has already reported. The result is false so
    // that ParseOptions can return the call directly.
    if (!message.empty()) std::cerr << "xps-emulator: " << message << "\n";
    std::cerr << "Try 'xps-emulator --help' for more information.\n";
    return false;
}

// False with a message on stderr when the command line is wrong. An unknown option or a missing
// value getopt_long names itself, in its own words.
bool ParseOptions(int argc, char** argv, EmulatorOptions* options, Request* request) {
    // The usual FTP port is set before the loop so that --ftp-port can replace it; main turns it
    // into -1 when no password arrives.
    options->ftpPort = 21;
    bool rootGiven = false;
    // getopt_long names the command by argv[0] and reorders the arguments: a copy, named as
    // every other message names it.
    std::vector<char*> arguments(argv, argv + argc);
    static char name[] = "xps-emulator";
    arguments[0] = name;
    argv = arguments.data();
    int code = 0;
    while ((code = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1) {
        // Help and version end the parsing at once: "--help --port x" prints the usage, while
        // "--port x --help" fails on the port first.
        if (code == kHelp || code == kVersion) {
            *request = code == kHelp ? Request::kHelp : Request::kVersion;
            return true;
        }
        if (code == '?') return Refuse("");
        rootGiven = rootGiven || code == kRoot;
        if (!SetOption(code, optarg, options)) {
            return Refuse("bad value for " + OptionName(code) + ": " + optarg);
        }
    }
    if (optind < argc) return Refuse("unexpected argument '" + std::string(argv[optind]) + "'");
    // The state folder is looked up only without --root, so a run with --root needs neither
    // environment variable.
    if (!rootGiven) {
        const std::optional<std::filesystem::path> state = StateHome();
        if (!state) return Refuse("no --root given, and neither XDG_STATE_HOME nor HOME is set");
        options->root = *state / "xps-emulator" / "root";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    EmulatorOptions options;
    Request request = Request::kRun;
    // Exit status 2 stands for a wrong command line, 1 for an emulator that could not start.
    if (!ParseOptions(argc, argv, &options, &request)) return 2;
    if (request == Request::kHelp) {
        std::cout << kUsage;
        return 0;
    }
    if (request == Request::kVersion) {
        std::cout << "xps-emulator " << QUORVEL_VERSION << "\n";
        return 0;
    }
    // The test is on the password and not on the port, so --ftp-port without a password also ends
    // up as -1.
    if (options.ftpPassword.empty()) {
        std::cerr << "xps-emulator: no FTP password given (--password or --password-file), "
                     "FTP server not started\n";
        options.ftpPort = -1;
    }
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t signals;
    // A thread inherits the signal mask of the one that creates it, so this has to stay ahead of
    // the Emulator. A thread with SIGTERM unblocked could take the signal and end the process
    // before Stop runs.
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
    // The ports come from the emulator and not from options, where 0 stands for any free one. The
    // endl at the end flushes the line, so a program reading it through a pipe learns the ports
    // before the wait below.
    std::cout << "xps-emulator: listening on " << options.address << ":" << emulator.Port();
    if (emulator.FtpPort() != 0) std::cout << ", FTP on port " << emulator.FtpPort();
    if (emulator.ControlPort() != 0) std::cout << ", control on port " << emulator.ControlPort();
    std::cout << ", root " << emulator.Root().string() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    emulator.Stop();
    return 0;
}
