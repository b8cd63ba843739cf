#include "ftpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "ftpsession.h"

namespace quorvel::emulator {

namespace {

constexpr int kBacklog = 16;

}  // namespace

struct FtpServer::Impl {
    struct Client {
        explicit Client(int fd) : sockets(fd) {}
        FtpClientSockets sockets;
        std::thread thread;
        std::atomic<bool> finished{false};  // set by the client's thread as its last step
    };

    void AcceptLoop();
    void StartClient(int fd);
    void JoinFinished();  // with clientsMutex held

    FtpServerOptions options;
    std::filesystem::path root;  // canonical
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};  // written by Stop to end AcceptLoop
    std::uint16_t port = 0;
    std::thread acceptThread;
    mutable std::mutex clientsMutex;  // guards clients
    std::list<Client> clients;
};

FtpServer::FtpServer() : impl_(std::make_unique<Impl>()) {}

FtpServer::~FtpServer() {
    Stop();
}

bool FtpServer::Start(const FtpServerOptions& options, std::string* error) {
    if (impl_->listenFd >= 0) {
        *error = "FTP server already started";
        return false;
    }
    if (options.password.empty()) {
        *error = "FTP server needs a password: none was given";
        return false;
    }
    std::error_code fsError;
    impl_->root = std::filesystem::canonical(options.root, fsError);
    if (fsError || !std::filesystem::is_directory(impl_->root, fsError)) {
        *error = "FTP root is not a folder: " + options.root.string();
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if (::inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
        *error = "FTP server address is not an IPv4 address: " + options.address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(impl_->wakePipe, O_CLOEXEC) != 0) {
        *error = "Cannot listen for FTP on " + options.address + ":" +
                 std::to_string(options.port) + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    impl_->options = options;
    impl_->listenFd = fd;
    impl_->port = ntohs(address.sin_port);
    impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
    return true;
}

void FtpServer::Stop() {
    if (impl_->listenFd < 0) {
        return;
    }
    const char wake = 1;
    (void)!::write(impl_->wakePipe[1], &wake, 1);
    impl_->acceptThread.join();
    ::close(impl_->listenFd);
    ::close(impl_->wakePipe[0]);
    ::close(impl_->wakePipe[1]);
    impl_->listenFd = -1;
    DropConnections();
    std::lock_guard lock(impl_->clientsMutex);
    for (Impl::Client& client : impl_->clients) {
        client.thread.join();
    }
    impl_->clients.clear();
}

std::uint16_t FtpServer::Port() const {
    return impl_->port;
}

void FtpServer::DropConnections() {
    std::lock_guard lock(impl_->clientsMutex);
    for (Impl::Client& client : impl_->clients) {
        client.sockets.Drop();
    }
}

int FtpServer::ConnectionCount() const {
    std::lock_guard lock(impl_->clientsMutex);
    int open = 0;
    for (const Impl::Client& client : impl_->clients) {
        open += client.finished ? 0 : 1;
    }
    return open;
}

void FtpServer::Impl::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Without it the final reply of a transfer waits for the client's delayed
            // acknowledgement of the 150 (about 40 ms on Linux).
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            StartClient(fd);
        }
    }
}

void FtpServer::Impl::StartClient(int fd) {
    std::lock_guard lock(clientsMutex);
    JoinFinished();
    Client& client = clients.emplace_back(fd);
    client.thread = std::thread([this, &client] {
        {
            FtpSession session(options, root, client.sockets);
            session.Run();
        }
        client.sockets.CloseControl();
        client.finished = true;
    });
}

void FtpServer::Impl::JoinFinished() {
    for (auto it = clients.begin(); it != clients.end();) {
        if (it->finished) {
            it->thread.join();
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace quorvel::emulator
