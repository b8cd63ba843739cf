// The platform's TCP sockets behind one small interface, so that the driver and the emulator
// build on POSIX and on Winsock alike. Nothing else of theirs includes a platform socket header
// (scripts/check-sockets). Winsock is started by the first call that makes a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::sockets {

#ifdef _WIN32
using Handle = std::uintptr_t;  // SOCKET
inline constexpr Handle kNoHandle = ~Handle{0};
#else
using Handle = int;
inline constexpr Handle kNoHandle = -1;
#endif

using Clock = std::chrono::steady_clock;
// When a wait gives up; nullopt waits without a limit.
using Deadline = std::optional<Clock::time_point>;

// An IPv4 address and port, both in host byte order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};
inline constexpr std::uint32_t kLoopback = 0x7f000001;  // 127.0.0.1

// Dotted IPv4 text ("127.0.0.1") as an address; nullopt for anything else.
std::optional<std::uint32_t> ParseAddress(const std::string& text);

// What the last failed call of this thread ran into.
enum class Failure {
    kInterrupted,  // a signal came first: retry
    kAborted,      // a connection went away before accept took it
    kWouldBlock,   // a non-blocking socket has nothing to give or take now
    kNoResources,  // out of descriptors or buffers: retry after a pause
    kOther,
};
Failure LastFailure();
// The last failure of this thread as the platform words it.
std::string ErrorText();

// Connects to a numeric address and port (IPv4 or IPv6, never a name look-up) by the deadline,
// without blocking past it; the connected socket, in blocking mode, or kNoHandle.
Handle Connect(const char* ip, int port, Clock::time_point deadline);
// An unconnected IPv4 stream socket in blocking mode, or kNoHandle.
Handle OpenStream();
// A blocking connect (bounded by SetIoTimeouts on POSIX); whether it connected.
bool ConnectStream(Handle socket, Endpoint peer);

// A listening IPv4 socket on `at` (port 0 picks a free one), or kNoHandle with ErrorText set.
// `reuseAddress` lets it bind while old connections of that port linger (POSIX only: Winsock
// binds then anyway, and its SO_REUSEADDR would let another program share the port).
struct ListenOptions {
    int backlog = 16;
    bool reuseAddress = false;
    bool nonBlocking = false;  // Accept returns at once when no connection waits
};
Handle Listen(Endpoint at, const ListenOptions& options);
// The longest backlog the system takes (SOMAXCONN).
int MaxBacklog();
// The next connection, in blocking mode unless asked otherwise; kNoHandle with LastFailure set.
// *peer, when given, receives its address.
Handle Accept(Handle listener, bool nonBlocking = false, Endpoint* peer = nullptr);
Endpoint LocalEndpoint(Handle socket);
Endpoint PeerEndpoint(Handle socket);

// Ends both directions: a call blocked on the socket in another thread returns.
void Shutdown(Handle socket);
void Close(Handle socket);

// Bytes sent (never raising SIGPIPE), or -1 with LastFailure set.
std::ptrdiff_t Send(Handle socket, const char* data, std::size_t size);
// Every byte, retrying after signals; false when the connection failed first.
bool SendAll(Handle socket, std::string_view bytes);
// Bytes received, 0 when the peer closed, -1 with LastFailure set.
std::ptrdiff_t Receive(Handle socket, char* data, std::size_t size);

// Small segments go out at once instead of waiting to be merged.
void SetNoDelay(Handle socket);
// Probes a silent peer after idleSeconds, then every intervalSeconds, and drops the connection
// after `count` unanswered probes; data the peer never acknowledges drops it after the same time.
void SetKeepAlive(Handle socket, int idleSeconds, int intervalSeconds, int count);
// A send or receive that makes no progress for that long fails.
void SetIoTimeouts(Handle socket, int seconds);

// Events of Poll: asked for in `wanted`, reported in `seen`.
enum Event : unsigned {
    kReadable = 1U,  // data, or the end of the stream, or a connection to accept
    kWritable = 2U,
    kHangUp = 4U,  // the peer closed its side, or the connection failed (reported unasked)
    kError = 8U,   // an error or an invalid handle (reported unasked)
};
struct PollEntry {
    Handle socket = kNoHandle;
    unsigned wanted = 0;
    unsigned seen = 0;
};
// Waits until an entry sees an event or the deadline passes, retrying after signals. The number
// of entries with events, 0 after the deadline, -1 on failure.
int Poll(PollEntry* entries, std::size_t count, Deadline deadline);

// A handle that Poll sees readable once Wake was called, to end another thread's wait.
class Waker {
public:
    Waker() = default;
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool Open();  // false with ErrorText set
    void Close();
    Handle Watched() const { return read_; }
    void Wake();
    // Takes back every wake-up so far, so that the next Poll waits again.
    void Drain();

private:
    Handle read_ = kNoHandle;
    Handle write_ = kNoHandle;  // the same socket as read_ on Winsock
};

}  // namespace quorvel::sockets
