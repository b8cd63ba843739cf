/*
 * Plays the server side of FTP from a script. The FakeFtpServer constructor opens the listener,
 * then a thread accepts one client and hands the script a FakeFtpPeer that reads commands and
 * writes replies on the control connection. For a transfer the script calls AcceptPort first,
 * because OpenData connects to the address it stores. The mutex guards the received lines and the
 * signal flag, which the test's thread and the script's thread share.
 */
#include "tests/integration/ftp/fakeftpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace quorvel::ftp::test {

namespace {

constexpr int kIoTimeoutS = 10;  // a test that goes wrong ends instead of hanging

void SetTimeouts(int fd) {
    const timeval timeout{kIoTimeoutS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// send may take only part of the bytes: if 4 of 10 go out, the next call starts at offset 4 with 6
// left. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
// would end the test program.
void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

void FakeFtpPeer::Send(const std::string& bytes) {
    SendAll(control_, bytes);
}

// TCP keeps no line boundaries, so input_ holds what is left over: from "USER a\r\nPA" this
// returns "USER a" and keeps "PA" for the next call. A timeout or an error gives "" just like a
// close.
std::string FakeFtpPeer::Next() {
    for (;;) {
        const std::size_t lf = input_.find('\n');
        if (lf != std::string::npos) {
            std::string line = input_.substr(0, lf);
            input_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            record_(line);
            return line;
        }
        std::array<char, 4096> buffer{};
        const ssize_t n = ::recv(control_, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            return {};
        }
        input_.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// The match is on the start only, so "USER" accepts any user name. A mismatch uses up the line and
// sends 500 in place of the reply.
void FakeFtpPeer::Answer(const std::string& command, const std::string& reply) {
    const std::string line = Next();
    if (line.rfind(command, 0) != 0) {
        Send("500 fake server expected " + command + "\r\n");
        return;
    }
    Send(reply + "\r\n");
}

void FakeFtpPeer::LogIn() {
    Send("220 fake ready\r\n");
    Answer("USER", "331 Password required.");
    Answer("PASS", "230 Logged in.");
    Answer("TYPE", "200 Type set.");
}

// Any other command clears the stored address, so a later OpenData fails rather than using an old
// one.
void FakeFtpPeer::AcceptPort() {
    const std::string line = Next();
    portArgument_ = line.rfind("PORT ", 0) == 0 ? line.substr(5) : std::string();
    Send("200 PORT ok.\r\n");
}

int FakeFtpPeer::OpenData() {
    unsigned h1 = 0, h2 = 0, h3 = 0, h4 = 0, p1 = 0, p2 = 0;
    if (std::sscanf(portArgument_.c_str(), "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) !=
        6) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(h1 << 24 | h2 << 16 | h3 << 8 | h4);
    address.sin_port = htons(static_cast<std::uint16_t>(p1 << 8 | p2));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    SetTimeouts(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void FakeFtpPeer::ServeData(const std::string& bytes) {
    ServeDataInTwo(bytes, [] {}, {});
}

// Closing the data connection tells the client that the file is complete. When it cannot be
// opened, `between` is not run.
void FakeFtpPeer::ServeDataInTwo(const std::string& first, const std::function<void()>& between,
                                 const std::string& rest) {
    const int fd = OpenData();
    if (fd >= 0) {
        SendAll(fd, first);
        between();
        SendAll(fd, rest);
        ::close(fd);
    }
}

void FakeFtpPeer::ServeFiller(std::int64_t bytes, std::atomic<std::int64_t>* sent) {
    const int fd = OpenData();
    const std::string chunk(64 * 1024, 'x');
    while (fd >= 0 && *sent < bytes) {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), bytes - *sent));
        const ssize_t n = ::send(fd, chunk.data(), size, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        *sent += n;
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string FakeFtpPeer::ReceiveData() {
    const int fd = OpenData();
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; fd >= 0 && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bytes;
}

// Shuts down without closing: the server's thread closes the descriptor once the script returns.
void FakeFtpPeer::CloseControl() {
    ::shutdown(control_, SHUT_RDWR);
}

int ListenOnLoopback(std::uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

FakeFtpServer::FakeFtpServer(Script script) {
    listener_ = ListenOnLoopback(&port_);
    SetTimeouts(listener_);
    // Started last, when the port is known and the members are initialised; a client that connects
    // before accept waits in the listen backlog.
    thread_ = std::thread([this, script = std::move(script)] {
        FakeFtpPeer peer;
        peer.control_ = ::accept(listener_, nullptr, nullptr);
        control_ = peer.control_;
        if (peer.control_ >= 0) {
            SetTimeouts(peer.control_);
            peer.record_ = [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                received_.push_back(line);
            };
            script(peer);
            ::close(peer.control_);
        }
        done_ = true;
    });
}

// Each step frees the thread from one wait: for the signal, in accept, or on the control
// connection. The listener is closed after the join, as the thread may use it until then.
FakeFtpServer::~FakeFtpServer() {
    Signal();
    ::shutdown(listener_, SHUT_RDWR);
    if (const int control = control_; control >= 0) {
        ::shutdown(control, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
}

QStringList FakeFtpServer::Received() const {
    std::lock_guard lock(mutex_);
    QStringList lines;
    for (const std::string& line : received_) lines << QString::fromStdString(line);
    return lines;
}

// The flag stays set, so a signal sent before the script starts waiting is not lost, and later
// waits return at once.
void FakeFtpServer::Signal() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    signal_.notify_all();
}

bool FakeFtpServer::WaitForSignal(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return signalled_; });
}

}  // namespace quorvel::ftp::test
