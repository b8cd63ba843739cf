// The socket layer over Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "driver/sockets.h"
#include "driver/sockets_shared.h"

#ifndef TCP_MAXRT
#define TCP_MAXRT 5  // ws2ipdef.h of Windows has it, MinGW-w64's not yet
#endif

namespace quorvel::sockets {
namespace {

using shared::FromAddress;
using shared::PollTimeout;
using shared::ToAddress;

// Winsock works only between WSAStartup and WSACleanup; it stays started for the process.
bool Started() {
    // A function-local static is initialised once even when threads race here. A failed start is
    // remembered as well and not tried again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

void SetOption(Handle socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Winsock has no POLLRDHUP: a hang-up is asked for as readability and told apart by a peek.
SHORT ToPollEvents(unsigned wanted) {
    SHORT events = 0;
    // Both wishes map to the same bit, so revents alone cannot say which was meant; FromPollEvents
    // looks at entry.wanted again.
    if ((wanted & (kReadable | kHangUp)) != 0) events |= POLLRDNORM;
    if ((wanted & kWritable) != 0) events |= POLLWRNORM;
    return events;
}

bool PeerClosed(Handle socket) {
    char byte;
    // MSG_PEEK leaves the byte for the real reader. 0 is the end of the stream and a negative
    // result a failed connection. While unread data precedes the close, the peek returns 1 and no
    // hang-up is reported yet. Call it only after POLLRDNORM, or a blocking socket would wait
    // here.
    return ::recv(socket, &byte, 1, MSG_PEEK) <= 0;
}

unsigned FromPollEvents(const PollEntry& entry, SHORT revents) {
    unsigned seen = 0;
    // A peer's close shows as POLLHUP alone, where POSIX also reports the end as readable.
    if ((revents & (POLLRDNORM | POLLHUP)) != 0 && (entry.wanted & kReadable) != 0)
        seen |= kReadable;
    // With only kHangUp wanted, ordinary data also sets POLLRDNORM; the peek then finds a byte and
    // seen stays 0.
    if ((revents & POLLRDNORM) != 0 && (entry.wanted & kHangUp) != 0 && PeerClosed(entry.socket))
        seen |= kHangUp;
    if ((revents & POLLWRNORM) != 0) seen |= kWritable;
    if ((revents & POLLHUP) != 0) seen |= kHangUp;
    if ((revents & (POLLERR | POLLNVAL)) != 0) seen |= kError;
    return seen;
}

bool SetNonBlocking(Handle socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// Sockets are not inherited by child processes unless asked for.
Handle NewSocket(int family) {
    // Every stream socket made here passes this check, so callers need not start Winsock first.
    if (!Started()) return kNoHandle;
    const SOCKET socket =
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? kNoHandle : socket;
}

// select() tells a refused connect reliably, where WSAPoll did not on older Windows.
bool AwaitConnect(Handle socket, Clock::time_point deadline) {
    // Clamped at 0, so a deadline already past makes select look once without waiting. Rounding up
    // avoids giving up a fraction too early.
    const auto left =
        std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()),
                 std::chrono::microseconds(0));
    // timeval wants whole seconds and the remainder apart: 1500000 microseconds become 1 s and
    // 500000.
    timeval timeout{static_cast<long>(left.count() / 1000000),
                    static_cast<long>(left.count() % 1000000)};
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    // Winsock reports a failed connect in the exception set, not the writable one; without this
    // set a refusal would go unnoticed until the deadline.
    FD_SET(socket, &failed);
    // Winsock ignores the first argument. 0 means the deadline passed, and the caller then closes
    // the socket.
    if (::select(0, nullptr, &writable, &failed, &timeout) <= 0) return false;
    int error = 0;
    int length = sizeof error;
    return FD_ISSET(socket, &writable) &&
           ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
               0 &&
           error == 0;
}

Handle ConnectAddress(const addrinfo& address, Clock::time_point deadline) {
    const Handle socket = NewSocket(address.ai_family);
    if (socket == kNoHandle) return kNoHandle;
    bool connected = SetNonBlocking(socket, true) &&
                     ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0;
    // A non-blocking connect under way is reported as WSAEWOULDBLOCK here, not as the EINPROGRESS
    // of POSIX. Any other error is final.
    if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK)
        connected = AwaitConnect(socket, deadline);
    // Callers are promised a blocking socket, so one that cannot be switched back is given up as
    // well.
    if (!connected || !SetNonBlocking(socket, false)) {
        ::closesocket(socket);
        return kNoHandle;
    }
    return socket;
}

}  // namespace

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

Failure LastFailure() {
    // Winsock keeps its own error per thread, apart from errno. Later Winsock calls can replace
    // it, so ask right after the failure.
    switch (::WSAGetLastError()) {
        case WSAEINTR:
            return Failure::kInterrupted;
        case WSAECONNRESET:  // from accept: reset before it was taken
            return Failure::kAborted;
        case WSAEWOULDBLOCK:
            return Failure::kWouldBlock;
        case WSAEMFILE:
        case WSAENOBUFS:
            return Failure::kNoResources;
        default:
            return Failure::kOther;
    }
}

std::string ErrorText() {
    const int code = ::WSAGetLastError();
    char text[256] = {};
    // System messages can contain placeholders such as %1; as no arguments are passed,
    // IGNORE_INSERTS is needed to leave them alone. On failure the length is 0 and the text falls
    // back to "error" and the code.
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages end in a full stop and a line break; "Refused.\r\n" is cut to "Refused", so
    // the text fits inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

Handle Connect(const char* ip, int port, Clock::time_point deadline) {
    // getaddrinfo itself needs Winsock running, so the check in NewSocket would come too late.
    if (!Started()) return kNoHandle;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // never a name look-up that could hang
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(ip, std::to_string(port).c_str(), &hints, &found) != 0) return kNoHandle;
    const Handle socket = ConnectAddress(*found, deadline);
    ::freeaddrinfo(found);
    return socket;
}

Handle OpenStream() {
    return NewSocket(AF_INET);
}

bool ConnectStream(Handle socket, Endpoint peer) {
    const sockaddr_in address = ToAddress(peer);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Handle Listen(Endpoint at, const ListenOptions& options) {
    const Handle socket = NewSocket(AF_INET);
    if (socket == kNoHandle) return kNoHandle;
    const sockaddr_in address = ToAddress(at);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, options.backlog) != 0 ||
        (options.nonBlocking && !SetNonBlocking(socket, true))) {
        // closesocket may replace the thread's last error, so the cause is put back afterwards for
        // ErrorText and LastFailure.
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        ::WSASetLastError(error);
        return kNoHandle;
    }
    return socket;
}

int MaxBacklog() {
    return SOMAXCONN;
}

// An accepted socket inherits the listener's non-blocking mode; it is set as asked.
Handle Accept(Handle listener, bool nonBlocking, Endpoint* peer) {
    sockaddr_in address{};
    int length = sizeof address;
    const SOCKET socket = ::accept(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (socket == INVALID_SOCKET) return kNoHandle;
    // Called for false too: with a non-blocking listener the new socket would otherwise stay
    // non-blocking although the caller asked for a blocking one.
    if (!SetNonBlocking(socket, nonBlocking)) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        ::WSASetLastError(error);
        return kNoHandle;
    }
    // Written only once nothing can fail any more, so *peer is untouched when kNoHandle is
    // returned.
    if (peer != nullptr) *peer = FromAddress(address);
    return socket;
}

Endpoint LocalEndpoint(Handle socket) {
    sockaddr_in address{};
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return FromAddress(address);
}

Endpoint PeerEndpoint(Handle socket) {
    // Zeroed first, so a failed getpeername, as on an unconnected socket, yields address 0 and
    // port 0.
    sockaddr_in address{};
    int length = sizeof address;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return FromAddress(address);
}

// Winsock's shutdown does not wake a recv or WSAPoll blocked on the socket in another thread;
// cancelling the socket's pending I/O does, and they fail.
void Shutdown(Handle socket) {
    ::shutdown(socket, SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

void Close(Handle socket) {
    ::closesocket(socket);
}

// Winsock never raises SIGPIPE.
std::ptrdiff_t Send(Handle socket, const char* data, std::size_t size) {
    // Winsock takes the length as an int. A larger size is cut rather than wrapped to a negative:
    // of 3000000000 bytes at most 2147483647 go in one call, and SendAll loops for the rest.
    const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    return ::send(socket, data, length, 0);
}

bool SendAll(Handle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = Send(socket, bytes.data(), bytes.size());
        if (sent < 0 && ::WSAGetLastError() == WSAEINTR) continue;
        // WSAEWOULDBLOCK ends up here as well, so a non-blocking socket with a full buffer makes
        // this return false, possibly after part of the bytes went out.
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::ptrdiff_t Receive(Handle socket, char* data, std::size_t size) {
    // Capping the length is harmless: a stream receive may return fewer bytes than asked for
    // anyway.
    const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    return ::recv(socket, data, length, 0);
}

void SetNoDelay(Handle socket) {
    SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

// Winsock sets idle time and interval in one call; the probe count is the system's (ten).
// TCP_MAXRT bounds what the peer never acknowledges.
void SetKeepAlive(Handle socket, int idleSeconds, int intervalSeconds, int count) {
    SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    // The first field switches probing on; the times are in milliseconds, so 10 seconds become
    // 10000.
    tcp_keepalive values{1, static_cast<ULONG>(idleSeconds) * 1000,
                         static_cast<ULONG>(intervalSeconds) * 1000};
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
    // TCP_MAXRT is in seconds, so nothing is multiplied by 1000 here: idle 10, interval 5 and
    // count 3 give 25. This is the one place where count has an effect.
    SetOption(socket, IPPROTO_TCP, TCP_MAXRT, idleSeconds + intervalSeconds * count);
}

void SetIoTimeouts(Handle socket, int seconds) {
    // Winsock takes these timeouts as a number of milliseconds, not as the timeval of POSIX: 5
    // seconds are passed as 5000.
    SetOption(socket, SOL_SOCKET, SO_RCVTIMEO, seconds * 1000);
    SetOption(socket, SOL_SOCKET, SO_SNDTIMEO, seconds * 1000);
}

int Poll(PollEntry* entries, std::size_t count, Deadline deadline) {
    std::vector<WSAPOLLFD> polls(count);
    for (std::size_t i = 0; i < count; ++i)
        polls[i] = {entries[i].socket, ToPollEvents(entries[i].wanted), 0};
    const int ready = ::WSAPoll(polls.data(), static_cast<ULONG>(count), PollTimeout(deadline));
    int seenCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // After a timeout or a failure seen is set to 0, so no events of an earlier call remain.
        entries[i].seen = ready > 0 ? FromPollEvents(entries[i], polls[i].revents) : 0;
        // Counted again because WSAPoll also counts entries that were readable only on behalf of
        // kHangUp and whose seen came out as 0.
        seenCount += entries[i].seen != 0 ? 1 : 0;
    }
    return ready <= 0 ? ready : seenCount;
}

Waker::~Waker() {
    Close();
}

// A UDP socket on 127.0.0.1 that sends to itself: Winsock polls sockets only, never pipes.
bool Waker::Open() {
    // Open makes its UDP socket without NewSocket, so it has to start Winsock itself.
    if (!Started()) return false;
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return false;
    // Port 0 lets the system choose; getsockname then writes the real port into address, and
    // connect aims the socket at itself. Being connected, it can use plain send, and it receives
    // only datagrams from its own address.
    sockaddr_in address = ToAddress({kLoopback, 0});
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SetNonBlocking(socket, true)) {
        ::closesocket(socket);
        return false;
    }
    read_ = write_ = socket;
    return true;
}

void Waker::Close() {
    // Both members name one socket, so it is closed once; the reset makes a second Close, such as
    // the destructor's, do nothing.
    if (read_ == kNoHandle) return;
    ::closesocket(read_);
    read_ = write_ = kNoHandle;
}

void Waker::Wake() {
    const char byte = 1;
    ::send(write_, &byte, 1, 0);
}

void Waker::Drain() {
    char drain[64];
    // Each recv takes one datagram, thus one wake-up per turn. The loop ends when the empty
    // non-blocking socket returns -1; in blocking mode it would hang here.
    while (::recv(read_, drain, sizeof drain, 0) > 0) {
    }
}

}  // namespace quorvel::sockets
