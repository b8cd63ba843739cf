#include "emulator/emulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/protocol.h"
#include "driver/sockets.h"
#include "emulator/codes.h"
#include "emulator/control.h"
#include "emulator/controllermodel.h"
#include "emulator/dispatcher.h"
#include "emulator/ftp/ftpserver.h"
#include "emulator/journal.h"
#include "emulator/privatefolder.h"

namespace quorvel::emulator {
namespace fs = std::filesystem;
namespace {

// A burst of connects may arrive while the listener is off the processor: the kernel holds up to
// this many until it is back (capped by net.core.somaxconn), instead of dropping them.
const int kListenBacklog = sockets::MaxBacklog();
constexpr auto kRetryPause = std::chrono::milliseconds(100);
using SteadyClock = std::chrono::steady_clock;
// How long RefuseConnections waits at most for the listener to follow.
constexpr auto kSettleLimit = std::chrono::seconds(2);

// The reply to a line that does not decode: its sequence number and name when they can be read.
protocol::Reply MalformedReply(std::string_view line) {
    protocol::Reply reply{0, "Error", kErrorMalformedRequest, {}};
    std::size_t end = line.find(' ');
    for (int field = 0; field < 2 && end != std::string_view::npos; ++field) {
        end = line.find(' ', end + 1);
    }
    if (auto head = protocol::DecodeRequest(line.substr(0, end), nullptr)) {
        reply.seq = head->seq;
        reply.name = head->name;
    }
    return reply;
}

// The frame after "Q <seq> ": the operation name and its arguments as they came.
std::string_view AfterSequence(std::string_view line) {
    std::size_t blank = line.find(' ', 2);
    return blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

}  // namespace

struct Emulator::Impl {
    struct Connection {
        sockets::Handle socket = sockets::kNoHandle;
        int number = 0;        // 0, 1, 2 … in the order of acceptance
        bool open = true;      // not yet dropped nor ended
        bool started = false;  // handed to the keeper, which starts its thread
        bool ended = false;    // its thread has finished its work and is about to return
        std::thread thread;    // set and joined by the keeper only
    };

    explicit Impl(EmulatorOptions o)
        : options(std::move(o)),
          ownsRoot(options.root.empty()),
          root(ownsRoot ? MakePrivateFolder("quorvel-emulator") : options.root),
          model(root),
          dispatcher(model),
          acceptAllowance(options.acceptLimit) {}

    ~Impl() {
        Stop();
        std::error_code ec;
        if (ownsRoot && !root.empty()) fs::remove_all(root, ec);
    }

    bool Start(std::string* error);
    void Stop();
    bool Listen(std::string* error);
    void CloseListener();
    void Wake();
    void ListenLoop();
    void AcceptWaiting(sockets::Handle listening);
    void Reboot();
    void RefuseConnections(std::chrono::milliseconds duration);
    void SitOutRefusal();
    bool AwaitRefusalEnd();
    void ListenAgain();
    bool WaitUnlessStopping(std::chrono::duration<double> pause);
    bool StartFtp(std::string* error);
    void StopFtp();
    bool SetFtp(bool on, std::string* error);
    void Admit(sockets::Handle socket);
    void Serve(Connection* connection);
    void HandleLine(const Connection& connection, const std::string& line);
    std::optional<int> TakeFailure(const std::string& name);
    bool AwaitDelay(const std::string& name);
    void DropConnections();
    void KeepConnections();
    void StopKeeper();

    const EmulatorOptions options;
    const bool ownsRoot;
    const fs::path root;
    ControllerModel model;
    const Dispatcher dispatcher;
    Journal journal;
    std::atomic<bool> silent{false};        // requests are read but not answered
    std::atomic<std::uint16_t> port{0};     // the bound port, kept across reboots
    std::atomic<std::uint16_t> ftpPort{0};  // the FTP server's bound port, kept across reboots
    mutable std::mutex ftpMutex;            // guards ftp's starts and stops, ftpOn, ftpRunning
    FtpServer ftp;
    bool ftpOn = true;  // not switched off by SetFtp
    bool ftpRunning = false;
    ControlServer control;

    // Guards running, stopping, rebootRequested, refuseUntil, listening.
    std::mutex stateMutex;
    std::condition_variable stateChanged;  // stopping, refuseUntil or listening changed
    bool running = false;
    bool stopping = false;
    bool rebootRequested = false;
    SteadyClock::time_point refuseUntil;  // connects are refused before this
    sockets::Handle listening = sockets::kNoHandle;
    sockets::Waker waker;  // wakes the listener
    std::thread listener;

    // Guards connections (but their threads), acceptAllowance, nextNumber and keeping.
    mutable std::mutex connectionsMutex;
    std::condition_variable connectionsChanged;  // one was admitted or ended, or keeping cleared
    std::list<Connection> connections;
    int acceptAllowance;  // connections still accepted; negative: no limit
    int nextNumber = 0;
    // Starting a thread takes longer than a client's connect and close: the keeper starts and
    // joins the connections' threads, so that the listener only accepts and a flood of short
    // connections never fills the listen backlog.
    std::thread keeper;
    bool keeping = false;

    struct Failure {
        int code = 0;
        int count = 0;  // requests still to fail with it
    };
    std::mutex faultsMutex;                               // guards failures and delays
    std::map<std::string, std::deque<Failure>> failures;  // operation → its next requests' codes
    std::map<std::string, std::chrono::milliseconds> delays;  // operation → its wait
};

bool Emulator::Impl::Start(std::string* error) {
    std::lock_guard lock(stateMutex);
    if (running) {
        *error = "already running";
        return false;
    }
    if (!model.Load(error)) return false;
    if (!options.journal.empty() && !journal.Open(options.journal, error)) return false;
    port = options.port;
    refuseUntil = {};
    if (!Listen(error)) return false;
    if (options.ftpPort >= 0 && !StartFtp(error)) {
        CloseListener();
        return false;
    }
    if (!waker.Open()) {
        *error = "pipe: " + sockets::ErrorText();
        CloseListener();
        return false;
    }
    stopping = false;
    running = true;
    {
        std::lock_guard connectionsLock(connectionsMutex);
        keeping = true;
    }
    keeper = std::thread([this] { KeepConnections(); });
    listener = std::thread([this] { ListenLoop(); });
    return true;
}

// Does nothing when it runs or was switched off.
bool Emulator::Impl::StartFtp(std::string* error) {
    std::lock_guard lock(ftpMutex);
    if (ftpRunning || !ftpOn) return true;
    FtpServerOptions ftpOptions;
    ftpOptions.address = options.address;
    ftpOptions.port = ftpPort != 0 ? ftpPort.load() : static_cast<std::uint16_t>(options.ftpPort);
    ftpOptions.root = root;
    ftpOptions.user = options.ftpUser;
    ftpOptions.password = options.ftpPassword;
    if (!ftp.Start(ftpOptions, error)) return false;
    ftpPort = ftp.Port();
    ftpRunning = true;
    return true;
}

void Emulator::Impl::StopFtp() {
    std::lock_guard lock(ftpMutex);
    ftp.Stop();
    ftpRunning = false;
}

bool Emulator::Impl::SetFtp(bool on, std::string* error) {
    if (options.ftpPort < 0) {
        *error = "the emulator runs without an FTP server";
        return false;
    }
    {
        std::lock_guard lock(ftpMutex);
        ftpOn = on;
    }
    if (!on) {
        StopFtp();
        return true;
    }
    std::lock_guard lock(stateMutex);
    return !running || StartFtp(error);
}

bool Emulator::Impl::Listen(std::string* error) {
    const std::optional<std::uint32_t> address = sockets::ParseAddress(options.address);
    if (!address) {
        *error = "not an IPv4 address: " + options.address;
        return false;
    }
    const sockets::Handle socket = sockets::Listen(
        {*address, port}, {.backlog = kListenBacklog, .reuseAddress = true, .nonBlocking = true});
    if (socket == sockets::kNoHandle) {
        *error = "cannot listen on " + options.address + ":" + std::to_string(port) + ": " +
                 sockets::ErrorText();
        return false;
    }
    port = sockets::LocalEndpoint(socket).port;
    listening = socket;
    return true;
}

void Emulator::Impl::CloseListener() {
    if (listening != sockets::kNoHandle) sockets::Close(listening);
    listening = sockets::kNoHandle;
}

void Emulator::Impl::Wake() {
    waker.Wake();
}

void Emulator::Impl::Stop() {
    {
        std::lock_guard lock(stateMutex);
        if (!running) return;
        stopping = true;
        stateChanged.notify_all();
    }
    Wake();
    listener.join();
    StopFtp();
    model.Shutdown();
    DropConnections();
    StopKeeper();
    for (Connection& c : connections) c.thread.join();
    connections.clear();
    std::lock_guard lock(stateMutex);
    CloseListener();
    waker.Close();
    running = false;
}

void Emulator::Impl::ListenLoop() {
    while (true) {
        sockets::Handle socket = sockets::kNoHandle;
        {
            std::lock_guard lock(stateMutex);
            if (stopping) return;
            socket = listening;
        }
        sockets::PollEntry polls[2] = {{waker.Watched(), sockets::kReadable, 0},
                                       {socket, sockets::kReadable, 0}};
        sockets::Poll(polls, 2, std::nullopt);
        if ((polls[0].seen & sockets::kReadable) != 0) waker.Drain();
        bool reboot = false;
        bool refuse = false;
        {
            std::lock_guard lock(stateMutex);
            if (stopping) return;
            reboot = std::exchange(rebootRequested, false);
            refuse = SteadyClock::now() < refuseUntil;
        }
        if (reboot) {
            Reboot();
        } else if (refuse) {
            SitOutRefusal();
        } else if ((polls[1].seen & sockets::kReadable) != 0) {
            AcceptWaiting(socket);
        }
    }
}

// Up to a backlog's worth of connections per wake-up: a burst costs one poll, and a stop or a
// reboot is still seen between bursts. The listening socket does not block.
void Emulator::Impl::AcceptWaiting(sockets::Handle listening) {
    for (int n = 0; n < kListenBacklog; ++n) {
        const sockets::Handle client = sockets::Accept(listening);
        if (client != sockets::kNoHandle) {
            Admit(client);
            continue;
        }
        const sockets::Failure failure = sockets::LastFailure();
        if (failure == sockets::Failure::kInterrupted || failure == sockets::Failure::kAborted)
            continue;
        if (failure == sockets::Failure::kNoResources) WaitUnlessStopping(kRetryPause);
        return;
    }
}

// Reply sent, then: every connection dropped, connections refused for a while, system.ini read
// again, connections accepted again.
void Emulator::Impl::Reboot() {
    {
        std::lock_guard lock(stateMutex);
        const auto end =
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                     std::chrono::duration<double>(options.rebootSeconds));
        refuseUntil = std::max(refuseUntil, end);
        CloseListener();
        stateChanged.notify_all();
    }
    DropConnections();
    StopFtp();
    model.KillAll();
    if (!AwaitRefusalEnd()) return;
    model.Load(nullptr);
    if (options.ftpPort >= 0) {
        std::string error;
        StartFtp(&error);  // a port taken meanwhile leaves the controller without FTP, as a fault
    }
    ListenAgain();
}

// Returns once the listener has closed (for zero: opened again), so that the next connect
// sees the change; within a bound, as a port taken meanwhile keeps it closed.
void Emulator::Impl::RefuseConnections(std::chrono::milliseconds duration) {
    std::unique_lock lock(stateMutex);
    refuseUntil = SteadyClock::now() + duration;
    stateChanged.notify_all();
    if (!running) return;
    Wake();
    const bool refuse = duration.count() > 0;
    stateChanged.wait_for(lock, kSettleLimit, [this, refuse] {
        return stopping ||
               (listening == sockets::kNoHandle) == (refuse && SteadyClock::now() < refuseUntil);
    });
}

// The listener is closed until the refusal ends (it may be shortened or lengthened meanwhile).
void Emulator::Impl::SitOutRefusal() {
    {
        std::lock_guard lock(stateMutex);
        CloseListener();
        stateChanged.notify_all();
    }
    if (AwaitRefusalEnd()) ListenAgain();
}

// False when Stop was asked for meanwhile.
bool Emulator::Impl::AwaitRefusalEnd() {
    std::unique_lock lock(stateMutex);
    while (!stopping && SteadyClock::now() < refuseUntil) {
        stateChanged.wait_until(lock, refuseUntil);
    }
    return !stopping;
}

// On the same port; it may still be held by the connections just closed.
void Emulator::Impl::ListenAgain() {
    while (true) {
        std::string error;
        {
            std::lock_guard lock(stateMutex);
            if (stopping) return;
            if (Listen(&error)) {
                stateChanged.notify_all();
                return;
            }
        }
        if (!WaitUnlessStopping(kRetryPause)) return;
    }
}

// False when Stop was asked for meanwhile.
bool Emulator::Impl::WaitUnlessStopping(std::chrono::duration<double> pause) {
    std::unique_lock lock(stateMutex);
    return !stateChanged.wait_for(lock, pause, [this] { return stopping; });
}

void Emulator::Impl::Admit(sockets::Handle socket) {
    std::lock_guard lock(connectionsMutex);
    if (acceptAllowance == 0) {
        sockets::Close(socket);
        return;
    }
    if (acceptAllowance > 0) --acceptAllowance;
    sockets::SetNoDelay(socket);
    Connection& c = connections.emplace_back();
    c.socket = socket;
    c.number = nextNumber++;
    connectionsChanged.notify_one();
}

void Emulator::Impl::Serve(Connection* connection) {
    protocol::FrameReader reader;
    char buffer[16384];
    while (true) {
        std::ptrdiff_t n = sockets::Receive(connection->socket, buffer, sizeof buffer);
        if (n < 0 && sockets::LastFailure() == sockets::Failure::kInterrupted) continue;
        if (n <= 0) break;
        reader.Feed(buffer, static_cast<std::size_t>(n));
        std::string line;
        for (auto result = reader.Next(&line); result != protocol::FrameReader::Result::kNeedMore;
             result = reader.Next(&line)) {
            if (result == protocol::FrameReader::Result::kFrame) {
                HandleLine(*connection, line);
            } else if (!silent) {
                sockets::SendAll(connection->socket,
                                 protocol::EncodeReply({0, "Error", kErrorRequestTooLong, {}}));
            }
        }
    }
    std::lock_guard lock(connectionsMutex);
    sockets::Close(connection->socket);
    connection->socket = sockets::kNoHandle;
    connection->open = false;
    connection->ended = true;
    connectionsChanged.notify_one();
}

void Emulator::Impl::HandleLine(const Connection& connection, const std::string& line) {
    std::string problem;
    auto request = protocol::DecodeRequest(line, &problem);
    if (request) journal.Write(connection.number, AfterSequence(line));
    if (silent) return;
    if (!request) {
        sockets::SendAll(connection.socket, protocol::EncodeReply(MalformedReply(line)));
        return;
    }
    if (!AwaitDelay(request->name)) return;
    if (auto code = TakeFailure(request->name)) {
        sockets::SendAll(connection.socket,
                         protocol::EncodeReply({request->seq, request->name, *code, {}}));
        return;
    }
    Dispatcher::Result result = dispatcher.Handle(*request);
    sockets::SendAll(connection.socket, protocol::EncodeReply(result.reply));
    if (result.reboot) {
        {
            std::lock_guard lock(stateMutex);
            rebootRequested = true;
        }
        Wake();
    }
}

std::optional<int> Emulator::Impl::TakeFailure(const std::string& name) {
    std::lock_guard lock(faultsMutex);
    auto it = failures.find(name);
    if (it == failures.end()) return std::nullopt;
    Failure& next = it->second.front();
    const int code = next.code;
    if (--next.count == 0) it->second.pop_front();
    if (it->second.empty()) failures.erase(it);
    return code;
}

// False when Stop was asked for meanwhile.
bool Emulator::Impl::AwaitDelay(const std::string& name) {
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(faultsMutex);
        auto it = delays.find(name);
        if (it != delays.end()) delay = it->second;
    }
    return delay.count() == 0 || WaitUnlessStopping(delay);
}

void Emulator::Impl::DropConnections() {
    std::lock_guard lock(connectionsMutex);
    for (Connection& c : connections) {
        if (!c.open) continue;
        sockets::Shutdown(c.socket);
        c.open = false;
    }
}

// Threads are started and joined with the lock released, so that the listener never waits.
void Emulator::Impl::KeepConnections() {
    std::unique_lock lock(connectionsMutex);
    while (true) {
        std::vector<Connection*> admitted;
        std::list<Connection> ended;
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (!it->started) {
                it->started = true;
                admitted.push_back(&*it);
            } else if (it->ended) {
                ended.splice(ended.end(), connections, it);
            }
            it = next;
        }
        if (admitted.empty() && ended.empty()) {
            if (!keeping) return;
            connectionsChanged.wait(lock);
            continue;
        }
        lock.unlock();
        for (Connection* c : admitted) c->thread = std::thread([this, c] { Serve(c); });
        for (Connection& c : ended) c.thread.join();
        lock.lock();
    }
}

// Every connection has its thread once the keeper has returned; Stop joins those still running.
void Emulator::Impl::StopKeeper() {
    {
        std::lock_guard lock(connectionsMutex);
        keeping = false;
        connectionsChanged.notify_one();
    }
    keeper.join();
}

Emulator::Emulator(EmulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stopped here, not by the Impl, because the control server calls back into this object.
Emulator::~Emulator() {
    Stop();
}

bool Emulator::Start(std::string* error) {
    if (!impl_->Start(error)) return false;
    const int controlPort = impl_->options.controlPort;
    if (controlPort < 0) return true;
    auto run = [this](std::string_view line) { return Control(line); };
    if (impl_->control.Start(static_cast<std::uint16_t>(controlPort), run, error)) return true;
    impl_->Stop();
    return false;
}

void Emulator::Stop() {
    impl_->control.Stop();
    impl_->Stop();
}

std::uint16_t Emulator::Port() const {
    return impl_->port;
}

std::uint16_t Emulator::FtpPort() const {
    return impl_->ftpPort;
}

std::uint16_t Emulator::ControlPort() const {
    return impl_->control.Port();
}

const fs::path& Emulator::Root() const {
    return impl_->root;
}

ControllerModel& Emulator::Model() {
    return impl_->model;
}

void Emulator::LimitConnections(int count) {
    std::lock_guard lock(impl_->connectionsMutex);
    impl_->acceptAllowance = count < 0 ? -1 : count;
}

std::string Emulator::Control(std::string_view line) {
    return RunControlCommand(*this, line);
}

void Emulator::FailNextCall(const std::string& name, int code, int count) {
    if (count <= 0) return;
    std::lock_guard lock(impl_->faultsMutex);
    impl_->failures[name].push_back({code, count});
}

void Emulator::SetDelay(const std::string& name, std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->faultsMutex);
    if (delay.count() > 0) {
        impl_->delays[name] = delay;
    } else {
        impl_->delays.erase(name);
    }
}

bool Emulator::HasOperation(const std::string& name) const {
    return impl_->dispatcher.Handles(name);
}

void Emulator::SetSilent(bool silent) {
    impl_->silent = silent;
}

bool Emulator::Silent() const {
    return impl_->silent;
}

void Emulator::DropConnections() {
    impl_->DropConnections();
}

void Emulator::RefuseConnections(std::chrono::milliseconds duration) {
    impl_->RefuseConnections(duration);
}

bool Emulator::Refusing() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->running && impl_->listening == sockets::kNoHandle;
}

bool Emulator::SetFtp(bool on, std::string* error) {
    return impl_->SetFtp(on, error);
}

bool Emulator::FtpRunning() const {
    std::lock_guard lock(impl_->ftpMutex);
    return impl_->ftpRunning;
}

int Emulator::ConnectionCount() const {
    std::lock_guard lock(impl_->connectionsMutex);
    int count = 0;
    for (const Impl::Connection& c : impl_->connections) count += c.open ? 1 : 0;
    return count;
}

}  // namespace quorvel::emulator
