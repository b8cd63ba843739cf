#include "connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>

namespace quorvel::driver {
namespace {

// A vanished peer (cable pulled, controller off) is noticed after about kKeepIdleS +
// kKeepIntervalS * kKeepCount seconds even while a motion call waits without limit.
constexpr int kKeepIdleS = 2;      // s of silence before the first probe
constexpr int kKeepIntervalS = 1;  // s between probes
constexpr int kKeepCount = 3;      // unanswered probes before the connection is dropped
// The same bound for a request that the peer never acknowledges, in ms.
constexpr unsigned kUserTimeoutMs = (kKeepIdleS + kKeepIntervalS * kKeepCount) * 1000;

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

// Milliseconds left for poll(): -1 without a deadline, never negative with one.
int PollTimeout(Deadline deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// poll() for one event, retrying after signals. >0 ready, 0 deadline passed, <0 error.
int PollFor(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, PollTimeout(deadline));
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

void SetLinkOptions(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
}

// Non-blocking connect bounded by the deadline, then back to blocking mode. The socket, or -1.
int ConnectSocket(const addrinfo& address, Clock::time_point deadline) {
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = PollFor(fd, POLLOUT, deadline) > 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    SetLinkOptions(fd);
    return fd;
}

}  // namespace

std::shared_ptr<Connection> Connection::Open(const char* ip, int port, Clock::time_point deadline) {
    if (port < 1 || port > 65535) return nullptr;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never a name look-up that could hang
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(ip, std::to_string(port).c_str(), &hints, &found) != 0) return nullptr;
    int fd = ConnectSocket(*found, deadline);
    ::freeaddrinfo(found);
    if (fd < 0) return nullptr;
    return std::shared_ptr<Connection>(new Connection(fd));
}

Connection::~Connection() {
    ::close(fd_);
}

void Connection::Close() {
    ::shutdown(fd_, SHUT_RDWR);  // a blocked poll()/recv() returns at once
    std::lock_guard lock(callMutex_);
    closed_ = true;
}

bool Connection::Usable() const {
    if (lost_.load()) return false;
    pollfd entry{fd_, POLLRDHUP, 0};
    ::poll(&entry, 1, 0);
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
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
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Lose(kDriverErrorConnectionLost);
        sent += static_cast<std::size_t>(n);
    }
    return 0;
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
        int ready = PollFor(fd_, POLLIN, deadline);
        if (ready == 0) return Lose(kDriverErrorTimeout);
        if (ready < 0) break;
        // A hang-up or error shows in recv() too, after any data the peer sent before leaving.
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            reader_.Feed(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    return Lose(kDriverErrorConnectionLost);
}

int Connection::Lose(int code) {
    lost_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    return code;
}

}  // namespace quorvel::driver
