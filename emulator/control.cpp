/*
 * Interprets one-line commands that change an emulator's behaviour, and serves such lines to
 * clients over loopback TCP. RunControlCommand splits a line into words, finds the command in a
 * table, checks the number of arguments and calls the command's function; an empty reply becomes a
 * usage error. ControlServer runs one thread that polls a waker, the listener and the clients,
 * collects bytes per client up to a newline and passes each line within the limit to the handler
 * given to Start. The client list belongs to that thread while it runs, so Stop joins it before
 * touching the list.
 */
#include "emulator/control.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "driver/sockets.h"
#include "emulator/codes.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "emulator/numbers.h"

namespace quorvel::emulator {
namespace {

using Words = std::vector<std::string_view>;
// A command's reply; nullopt when its arguments do not fit its usage.
using Reply = std::optional<std::string>;

constexpr double kMaxRefuseSeconds = 3600;
constexpr int kMaxDelayMs = 600000;
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

const std::string kOk = "OK";

std::string Err(std::string_view reason) {
    return "ERR " + std::string(reason);
}

// The words are views into the line and last no longer than its text does. Runs of blanks and tabs
// act as one separator, so leading, trailing or doubled blanks give no empty words.
Words Split(std::string_view line) {
    Words words;
    std::size_t end = 0;
    while (true) {
        const std::size_t start = line.find_first_not_of(" \t", end);
        if (start == std::string_view::npos) return words;
        // find_first_of gives npos, the largest size_t, when the word runs to the end of the line;
        // the minimum turns that into the line's length.
        end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
    }
}

std::optional<bool> OnOff(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

const char* OnOffText(bool on) {
    return on ? "on" : "off";
}

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Reading args[0] without a check relies on RunControlCommand, which compares the count with
// minArgs before the call. The same holds for the other commands that take arguments.
Reply Silent(Emulator& emulator, const Words& args) {
    const auto on = OnOff(args[0]);
    if (!on) return std::nullopt;
    emulator.SetSilent(*on);
    return kOk;
}

Reply Drop(Emulator& emulator, const Words&) {
    emulator.DropConnections();
    return kOk;
}

Reply Refuse(Emulator& emulator, const Words& args) {
    const auto seconds = ParseNumber(args[0], 0.0, kMaxRefuseSeconds);
    if (!seconds) return std::nullopt;
    // Fractions of a second survive: 0.25 becomes 250 ms.
    emulator.RefuseConnections(std::chrono::milliseconds(std::llround(*seconds * 1000)));
    return kOk;
}

Reply Fail(Emulator& emulator, const Words& args) {
    const std::string operation(args[0]);
    const auto code = ParseNumber(args[1], kIntMin, kIntMax);
    // A missing count means one failure. A count that is given but unreadable or below 1 leaves
    // this empty and ends in the usage error.
    const auto count = args.size() > 2 ? ParseNumber(args[2], 1, kIntMax) : 1;
    if (!code || !count) return std::nullopt;
    if (!emulator.HasOperation(operation)) return Err("unknown operation");
    emulator.FailNextCall(operation, *code, *count);
    return kOk;
}

Reply Delay(Emulator& emulator, const Words& args) {
    const std::string operation(args[0]);
    const auto ms = ParseNumber(args[1], 0, kMaxDelayMs);
    if (!ms) return std::nullopt;
    if (!emulator.HasOperation(operation)) return Err("unknown operation");
    emulator.SetDelay(operation, std::chrono::milliseconds(*ms));
    return kOk;
}

// Analog inputs take volts, digital ones a whole number: the model tells which the name is.
Reply Input(Emulator& emulator, const Words& args) {
    const std::string name(args[0]);
    // The lower bound is minus the maximum because numeric_limits<double>::min() is the smallest
    // positive normal value, which would shut out zero and negative volts.
    const auto volts = ParseNumber(args[1], -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max());
    if (!volts) return std::nullopt;
    ControllerModel& model = emulator.Model();
    // The analog setter goes first, and its kErrorUnknownIo is what sends the name on to the
    // digital one.
    int code = model.SetAnalogInput(name, *volts);
    // -1 is out of range, so a digital input given a fraction is refused as out of range.
    if (code == kErrorUnknownIo)
        code = model.SetDigitalInput(name, ParseNumber(args[1], 0, 0xFFFF).value_or(-1));
    // Still unknown after both tries: the name is no input. Output names end here too, since both
    // setters refuse them with this code.
    if (code == kErrorUnknownIo) return Err("no such input");
    // Out of range is the one code left, and it comes from the digital setter; the analog one
    // returns just 0 or kErrorUnknownIo.
    if (code != 0) return Err("a digital input takes a whole number from 0 to 65535");
    return kOk;
}

Reply Ftp(Emulator& emulator, const Words& args) {
    const auto on = OnOff(args[0]);
    if (!on) return std::nullopt;
    std::string error;
    return emulator.SetFtp(*on, &error) ? kOk : Err(error);
}

// Builds a single line, for example "OK group XY status 11 position 1.0000 2.0000; silent off;
// refusing off; ftp on; connections 2". The groups come from one locked snapshot of the model, the
// switches after them from separate calls.
Reply State(Emulator& emulator, const Words&) {
    std::string line = kOk;
    for (const ControllerModel::GroupState& group : emulator.Model().GroupStates()) {
        line += " group " + group.name + " status " + std::to_string(group.status) + " position";
        for (double position : group.positions) line += " " + Fixed(position);
        line += ";";
    }
    line += std::string(" silent ") + OnOffText(emulator.Silent()) + "; refusing " +
            OnOffText(emulator.Refusing()) + "; ftp " + OnOffText(emulator.FtpRunning()) +
            "; connections " + std::to_string(emulator.ConnectionCount());
    return line;
}

// Declared ahead because the table below names Help and Help walks the table.
Reply Help(Emulator&, const Words&);

// The argument limits do not count the command's own name. The usage text serves both the usage
// error and the help line, so a new row in the table is enough to have both.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::size_t minArgs;
    std::size_t maxArgs;
    Reply (*run)(Emulator&, const Words& args);
};

constexpr std::array kCommands{
    Command{"silent", "silent on|off", 1, 1, Silent},
    Command{"drop", "drop", 0, 0, Drop},
    Command{"refuse", "refuse <seconds>", 1, 1, Refuse},
    Command{"fail", "fail <Operation> <code> [count]", 2, 3, Fail},
    Command{"delay", "delay <Operation> <ms>", 2, 2, Delay},
    Command{"input", "input <GPIO name> <value>", 2, 2, Input},
    Command{"ftp", "ftp off|on", 1, 1, Ftp},
    Command{"state", "state", 0, 0, State},
    Command{"help", "help", 0, 0, Help},
};

Reply Help(Emulator&, const Words&) {
    std::string line = kOk;
    for (const Command& command : kCommands) {
        // Before the first usage the line is still just "OK", which picks a space; later usages
        // get a comma.
        line += line.size() == kOk.size() ? " " : ", ";
        line += command.usage;
    }
    return line;
}

}  // namespace

std::string RunControlCommand(Emulator& emulator, std::string_view line) {
    const Words words = Split(line);
    if (words.empty()) return Err("empty line");
    for (const Command& command : kCommands) {
        if (words[0] != command.name) continue;
        const Words args(words.begin() + 1, words.end());
        // Stays empty when the count is wrong, and the function is then not called, or when the
        // function rejects an argument. Both cases give the same usage error.
        Reply reply;
        if (args.size() >= command.minArgs && args.size() <= command.maxArgs) {
            reply = command.run(emulator, args);
        }
        return reply ? *reply : Err("usage: " + std::string(command.usage));
    }
    return Err("unknown command; help lists them");
}

namespace {

// Replies are short: one that does not fit the socket's buffer means the client reads none, and
// it is closed rather than waited for (the clients' sockets do not block).
bool SendLine(sockets::Handle socket, std::string_view line) {
    std::string frame(line);
    frame += '\n';
    // A partial send counts as a failure, since the client would be left with a line that has no
    // end.
    const std::ptrdiff_t sent = sockets::Send(socket, frame.data(), frame.size());
    return sent == static_cast<std::ptrdiff_t>(frame.size());
}

}  // namespace

// The handler, the listener and the waker are set before the thread starts and reset after it is
// joined, so the loop reads them without a lock. The port is atomic because Port may be called
// from another thread meanwhile.
struct ControlServer::Impl {
    struct Client {
        sockets::Handle socket = sockets::kNoHandle;
        std::string pending;    // the line so far, at most kControlLineLimit + 1 bytes
        bool overlong = false;  // the line passed the limit: the rest of it is skipped
    };

    void Loop();
    void Accept();
    bool Read(Client& client);  // false: the client is to be closed

    Handler handler;
    sockets::Handle listening = sockets::kNoHandle;
    sockets::Waker waker;  // ends the loop
    std::atomic<std::uint16_t> port{0};
    std::thread thread;
    std::vector<Client> clients;  // the loop's own
};

ControlServer::ControlServer() : impl_(std::make_unique<Impl>()) {}

ControlServer::~ControlServer() {
    Stop();
}

bool ControlServer::Start(std::uint16_t port, Handler handler, std::string* error) {
    // The listening handle doubles as the mark that the server runs; Stop tests it too.
    if (impl_->listening != sockets::kNoHandle) {
        *error = "control port already open";
        return false;
    }
    const sockets::Handle socket = sockets::Listen(
        {sockets::kLoopback, port}, {.backlog = kControlClientLimit, .reuseAddress = true});
    if (socket == sockets::kNoHandle || !impl_->waker.Open()) {
        *error = "cannot listen for control on 127.0.0.1:" + std::to_string(port) + ": " +
                 sockets::ErrorText();
        // Closed after the message is built, so that closing cannot disturb the system error which
        // the message reports.
        if (socket != sockets::kNoHandle) sockets::Close(socket);
        return false;
    }
    // Loop uses the handler and the listener at once, so both must be in place before the thread
    // is created.
    impl_->handler = std::move(handler);
    impl_->listening = socket;
    // Asked back from the socket, because with port 0 the system has chosen the number.
    impl_->port = sockets::LocalEndpoint(socket).port;
    impl_->thread = std::thread([this] { impl_->Loop(); });
    return true;
}

// Must not be called from the handler, which runs on the loop's thread: a thread cannot join
// itself.
void ControlServer::Stop() {
    if (impl_->listening == sockets::kNoHandle) return;
    // The poll has no time limit, so without the wake the join could wait forever. The sockets are
    // closed after the join because the loop may still be polling them.
    impl_->waker.Wake();
    impl_->thread.join();
    for (const Impl::Client& client : impl_->clients) sockets::Close(client.socket);
    impl_->clients.clear();
    sockets::Close(impl_->listening);
    impl_->waker.Close();
    impl_->listening = sockets::kNoHandle;
    impl_->port = 0;
}

std::uint16_t ControlServer::Port() const {
    return impl_->port;
}

void ControlServer::Impl::Loop() {
    while (true) {
        // Entry 0 is the waker, entry 1 the listener, and client i sits at i + 2. The list is
        // rebuilt on each pass because clients come and go.
        std::vector<sockets::PollEntry> polls{{waker.Watched(), sockets::kReadable, 0},
                                              {listening, sockets::kReadable, 0}};
        for (const Client& client : clients)
            polls.push_back({client.socket, sockets::kReadable, 0});
        if (sockets::Poll(polls.data(), polls.size(), std::nullopt) < 0) continue;
        // Looked at before the clients, so that a stop is not held up by lines still waiting.
        if (polls[0].seen != 0) return;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (polls[i + 2].seen == 0 || Read(clients[i])) continue;
            sockets::Close(clients[i].socket);
            // Marked here and erased after the loop; erasing at once would shift the later clients
            // away from their poll entries.
            clients[i].socket = sockets::kNoHandle;
        }
        std::erase_if(clients,
                      [](const Client& client) { return client.socket == sockets::kNoHandle; });
        // Accepting comes last: a client added before the loop above would have no entry in this
        // pass's polls.
        if (polls[1].seen != 0) Accept();
    }
}

void ControlServer::Impl::Accept() {
    const sockets::Handle socket = sockets::Accept(listening, /*nonBlocking=*/true);
    if (socket == sockets::kNoHandle) return;
    // The connection is accepted before it is counted, so that the 17th client can be told why it
    // is turned away.
    if (clients.size() >= static_cast<std::size_t>(kControlClientLimit)) {
        SendLine(socket, Err("too many control connections"));
        sockets::Close(socket);
        return;
    }
    clients.emplace_back().socket = socket;
}

// Each complete line is answered; a line over the limit gets one error at its end.
bool ControlServer::Impl::Read(Client& client) {
    char buffer[4096];
    const std::ptrdiff_t n = sockets::Receive(client.socket, buffer, sizeof buffer);
    if (n < 0) {
        const sockets::Failure failure = sockets::LastFailure();
        return failure == sockets::Failure::kInterrupted ||
               failure == sockets::Failure::kWouldBlock;
    }
    // The peer has closed its side; a line begun but not ended is dropped without an answer.
    if (n == 0) return false;
    std::string_view data(buffer, static_cast<std::size_t>(n));
    while (!data.empty()) {
        const std::size_t newline = data.find('\n');
        const std::string_view piece = data.substr(0, newline);
        if (!client.overlong && client.pending.size() + piece.size() <= kControlLineLimit + 1) {
            client.pending += piece;  // one byte over the limit is a '\r' that may come
        } else {
            client.overlong = true;
            client.pending.clear();
        }
        if (newline == std::string_view::npos) return true;
        data.remove_prefix(newline + 1);
        if (!client.pending.empty() && client.pending.back() == '\r') client.pending.pop_back();
        // The exchange comes first so that the flag is cleared for the next line. With a '\r' at
        // the end, 1025 bytes shrink to 1024 and pass; 1025 bytes without one fit in pending but
        // are refused here.
        const bool overlong =
            std::exchange(client.overlong, false) || client.pending.size() > kControlLineLimit;
        const std::string line = std::exchange(client.pending, {});
        const std::string reply =
            overlong ? Err("line longer than " + std::to_string(kControlLineLimit) + " bytes")
                     : handler(line);
        if (!SendLine(client.socket, reply)) return false;
    }
    return true;
}

}  // namespace quorvel::emulator
