#include "driver/connection.h"

#include <array>
#include <atomic>

#include "driver/sockets.h"

namespace quorvel::driver {
namespace {

// A vanished peer (cable pulled, controller off) is noticed after about kKeepIdleS +
// kKeepIntervalS * kKeepCount seconds even while a motion call waits without limit, and so is a
// request that the peer never acknowledges.
constexpr int kKeepIdleS = 2;      // s of silence before the first probe
constexpr int kKeepIntervalS = 1;  // s between probes
constexpr int kKeepCount = 3;      // unanswered probes before the connection is dropped

// Calls number their requests from 1 on, so a late greeting reply counts as stale.
constexpr std::uint32_t kGreetingSeq = 0;
constexpr const char* kGreeting = "FirmwareVersionGet";

std::atomic<DriverTraceHandler> traceHandler{nullptr};  // the wire log, nullptr = off

void Trace(int socketId, bool outgoing, const std::string& frame) {
    if (DriverTraceHandler handler = traceHandler.load())
        handler(socketId, outgoing, frame.c_str());
}

// Serial-number order, so that the comparison survives the wrap at 2^32.
bool IsOlder(std::uint32_t seq, std::uint32_t than) {
    return static_cast<std::int32_t>(seq - than) < 0;
}

// poll() for one event. >0 ready, 0 deadline passed, <0 error.
int PollFor(sockets::Handle socket, unsigned event, Deadline deadline) {
    sockets::PollEntry entry{socket, event, 0};
    return sockets::Poll(&entry, 1, deadline);
}

}  // namespace

std::shared_ptr<Connection> Connection::Open(const char* ip, int port, Clock::time_point deadline) {
    if (port < 1 || port > 65535) return nullptr;
    const sockets::Handle socket = sockets::Connect(ip, port, deadline);
    if (socket == sockets::kNoHandle) return nullptr;
    sockets::SetNoDelay(socket);
    sockets::SetKeepAlive(socket, kKeepIdleS, kKeepIntervalS, kKeepCount);
    return std::shared_ptr<Connection>(new Connection(socket));
}

Connection::~Connection() {
    sockets::Close(socket_);
}

void Connection::Close() {
    sockets::Shutdown(socket_);  // a blocked poll()/recv() returns at once
    std::lock_guard lock(callMutex_);
    closed_ = true;
}

bool Connection::Usable() const {
    if (lost_.load()) return false;
    sockets::PollEntry entry{socket_, sockets::kHangUp, 0};
    sockets::Poll(&entry, 1, Clock::now());
    return (entry.seen & (sockets::kHangUp | sockets::kError)) == 0;
}

void Connection::SetTraceHandler(DriverTraceHandler handler) {
    traceHandler.store(handler);
}

int Connection::Greet(int socketId, Clock::time_point deadline) {
    std::lock_guard lock(callMutex_);
    protocol::Reply reply;
    return Transact(socketId, {kGreetingSeq, kGreeting, {}}, deadline, &reply);
}

int Connection::Exchange(int socketId, const std::string& name, std::vector<protocol::Value> args,
                         Deadline deadline, protocol::Reply* reply) {
    std::lock_guard lock(callMutex_);
    return Transact(socketId, {nextSeq_++, name, std::move(args)}, deadline, reply);
}

int Connection::Transact(int socketId, const protocol::Request& request, Deadline deadline,
                         protocol::Reply* reply) {
    if (closed_) return kDriverErrorBadSocket;
    if (lost_) return kDriverErrorConnectionLost;
    std::string frame = protocol::EncodeRequest(request);
    if (frame.size() > protocol::kMaxFrame) return kDriverErrorRequestTooLong;
    if (int error = Send(socketId, frame)) return error;
    return AwaitReply(socketId, request.seq, request.name, deadline, reply);
}

int Connection::Send(int socketId, const std::string& frame) {
    Trace(socketId, true, frame.substr(0, frame.size() - 1));
    return sockets::SendAll(socket_, frame) ? 0 : Lose(kDriverErrorConnectionLost);
}

int Connection::AwaitReply(int socketId, std::uint32_t seq, const std::string& name,
                           Deadline deadline, protocol::Reply* reply) {
    std::string line;
    for (;;) {
        switch (reader_.Next(&line)) {
            case protocol::FrameReader::Result::kOverflow:
                return kDriverErrorReplyTooLong;
            case protocol::FrameReader::Result::kNeedMore:
                if (int error = ReadMore(deadline)) return error;
                continue;
            case protocol::FrameReader::Result::kFrame:
                break;
        }
        Trace(socketId, false, line);
        std::optional<protocol::Reply> decoded = protocol::DecodeReply(line, nullptr);
        if (!decoded) return kDriverErrorBadReply;
        if (IsOlder(decoded->seq, seq)) continue;  // the late answer to a call that timed out
        if (decoded->seq != seq || decoded->name != name) return kDriverErrorBadReply;
        *reply = std::move(*decoded);
        return 0;
    }
}

int Connection::ReadMore(Deadline deadline) {
    std::array<char, 16384> buffer;
    for (;;) {
        int ready = PollFor(socket_, sockets::kReadable, deadline);
        if (ready == 0) return Lose(kDriverErrorTimeout);
        if (ready < 0) break;
        // A hang-up or error shows in recv() too, after any data the peer sent before leaving.
        std::ptrdiff_t n = sockets::Receive(socket_, buffer.data(), buffer.size());
        if (n > 0) {
            reader_.Feed(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        if (n == 0 || (sockets::LastFailure() != sockets::Failure::kInterrupted &&
                       sockets::LastFailure() != sockets::Failure::kWouldBlock))
            break;
    }
    return Lose(kDriverErrorConnectionLost);
}

int Connection::Lose(int code) {
    lost_ = true;
    sockets::Shutdown(socket_);
    return code;
}

}  // namespace quorvel::driver
