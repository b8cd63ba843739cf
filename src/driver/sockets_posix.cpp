// The socket layer over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "driver/sockets.h"
#include "driver/sockets_shared.h"

namespace quorvel::sockets {
namespace {

using shared::FromAddress;
using shared::PollTimeout;
using shared::ToAddress;

// The result is dropped: an option the system refuses keeps its old value and the socket stays
// usable.
void SetOption(Handle socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, &value, sizeof value);
}

short ToPollEvents(unsigned wanted) {
    short events = 0;
    if ((wanted & kReadable) != 0) events |= POLLIN;
    if ((wanted & kWritable) != 0) events |= POLLOUT;
    // poll reports POLLRDHUP only when asked, while POLLHUP, POLLERR and POLLNVAL come back
    // unasked, so kError needs no bit here.
    if ((wanted & kHangUp) != 0) events |= POLLRDHUP;
    return events;
}

unsigned FromPollEvents(short revents) {
    unsigned seen = 0;
    if ((revents & POLLIN) != 0) seen |= kReadable;
    if ((revents & POLLOUT) != 0) seen |= kWritable;
    if ((revents & (POLLRDHUP | POLLHUP)) != 0) seen |= kHangUp;
    if ((revents & (POLLERR | POLLNVAL)) != 0) seen |= kError;
    return seen;
}

bool SetBlocking(Handle socket) {
    // Reads the flags first so that only O_NONBLOCK changes and the others are kept.
    return ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK) == 0;
}

// Non-blocking connect bounded by the deadline, then back to blocking mode.
Handle ConnectAddress(const addrinfo& address, Clock::time_point deadline) {
    Handle fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoHandle;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    // EINPROGRESS means the handshake goes on in the background. The socket turns writable when it
    // ends, whether it succeeded or failed, so SO_ERROR has to tell which. Poll gives 0 at the
    // deadline, which counts as not connected.
    if (!connected && errno == EINPROGRESS) {
        int error = 0;
        socklen_t length = sizeof error;
        PollEntry entry{fd, kWritable, 0};
        connected = Poll(&entry, 1, deadline) > 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected || !SetBlocking(fd)) {
        ::close(fd);
        return kNoHandle;
    }
    return fd;
}

}  // namespace

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

Failure LastFailure() {
    // errno is overwritten by later failing calls, so ask right after the failure, before any
    // clean-up.
    switch (errno) {
        case EINTR:
            return Failure::kInterrupted;
        case ECONNABORTED:
            return Failure::kAborted;
        case EAGAIN:
            return Failure::kWouldBlock;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return Failure::kNoResources;
        default:
            return Failure::kOther;
    }
}

std::string ErrorText() {
    return std::strerror(errno);
}

Handle Connect(const char* ip, int port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never a name look-up that could hang
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(ip, std::to_string(port).c_str(), &hints, &found) != 0) return kNoHandle;
    // A zeroed ai_family admits both IPv4 and IPv6. Only the first result is tried, since a
    // numeric text names a single address.
    Handle fd = ConnectAddress(*found, deadline);
    ::freeaddrinfo(found);
    return fd;
}

Handle OpenStream() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool ConnectStream(Handle socket, Endpoint peer) {
    const sockaddr_in address = ToAddress(peer);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Handle Listen(Endpoint at, const ListenOptions& options) {
    const Handle fd = ::socket(
        AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (options.nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return kNoHandle;
    const sockaddr_in address = ToAddress(at);
    const int yes = 1;
    if ((options.reuseAddress &&
         ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, options.backlog) != 0) {
        // close may change errno; saving it keeps the cause of the failed setsockopt, bind or
        // listen for ErrorText and LastFailure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return kNoHandle;
    }
    return fd;
}

int MaxBacklog() {
    return SOMAXCONN;
}

Handle Accept(Handle listener, bool nonBlocking, Endpoint* peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // accept4 sets both flags in the same step, so no child process started by another thread can
    // inherit the descriptor in between.
    const Handle fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                                SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
    if (fd >= 0 && peer != nullptr) *peer = FromAddress(address);
    return fd < 0 ? kNoHandle : fd;
}

Endpoint LocalEndpoint(Handle socket) {
    // Zeroed first, so a failed getsockname yields address 0 and port 0 rather than stray memory.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return FromAddress(address);
}

Endpoint PeerEndpoint(Handle socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return FromAddress(address);
}

// The descriptor stays allocated until Close, so its number cannot be reused while another thread
// is still returning from a call on it.
void Shutdown(Handle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void Close(Handle socket) {
    ::close(socket);
}

std::ptrdiff_t Send(Handle socket, const char* data, std::size_t size) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; with it the call fails with EPIPE. Fewer bytes than size may be
    // taken.
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

bool SendAll(Handle socket, std::string_view bytes) {
    // A send may take only part: of 10 bytes with 4 taken, the next turn sends the remaining 6. A
    // full buffer on a non-blocking socket ends the loop with false, after some bytes may already
    // have gone out. Empty input succeeds without a call.
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = Send(socket, bytes.data(), bytes.size());
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::ptrdiff_t Receive(Handle socket, char* data, std::size_t size) {
    return ::recv(socket, data, size, 0);
}

void SetNoDelay(Handle socket) {
    SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

void SetKeepAlive(Handle socket, int idleSeconds, int intervalSeconds, int count) {
    SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds);
    SetOption(socket, IPPROTO_TCP, TCP_KEEPCNT, count);
    // TCP_USER_TIMEOUT is in milliseconds, the keep-alive options above in seconds: idle 10,
    // interval 5 and count 3 give (10 + 5 * 3) * 1000 = 25000.
    SetOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
              (idleSeconds + intervalSeconds * count) * 1000);
}

void SetIoTimeouts(Handle socket, int seconds) {
    // Zero seconds would mean no limit. A call that runs out of time fails with EAGAIN, which
    // LastFailure reports as kWouldBlock even on a blocking socket.
    const timeval timeout{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

int Poll(PollEntry* entries, std::size_t count, Deadline deadline) {
    std::vector<pollfd> polls(count);
    for (std::size_t i = 0; i < count; ++i)
        polls[i] = {entries[i].socket, ToPollEvents(entries[i].wanted), 0};
    for (;;) {
        // The timeout is worked out anew on each turn, so repeated signals cannot stretch the wait
        // past the deadline.
        const int ready = ::poll(polls.data(), polls.size(), PollTimeout(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Runs after a timeout too, when revents are all 0, so that events left in seen by an
        // earlier call are cleared.
        for (std::size_t i = 0; i < count; ++i) entries[i].seen = FromPollEvents(polls[i].revents);
        return ready;
    }
}

Waker::~Waker() {
    Close();
}

bool Waker::Open() {
    int ends[2];
    // Both ends are non-blocking: Wake must not stall on a full pipe, and Drain relies on read
    // failing once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_ = ends[0];
    write_ = ends[1];
    return true;
}

void Waker::Close() {
    // Open sets both ends together, so testing one is enough. Resetting them below lets the
    // destructor follow an explicit Close without closing the numbers twice.
    if (read_ < 0) return;
    ::close(read_);
    ::close(write_);
    read_ = write_ = kNoHandle;
}

void Waker::Wake() {
    const char byte = 1;
    // A write that fails because the pipe is full loses nothing: the bytes already there keep the
    // read end readable.
    [[maybe_unused]] ssize_t n = ::write(write_, &byte, 1);
}

void Waker::Drain() {
    char drain[64];
    // Several wake-ups may have piled up; up to 64 go per read until the empty pipe makes read
    // return -1.
    while (::read(read_, drain, sizeof drain) > 0) {
    }
}

}  // namespace quorvel::sockets
