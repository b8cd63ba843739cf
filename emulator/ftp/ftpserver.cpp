/*
 * Runs the FTP listener and one thread per client. Start checks the options, binds and launches
 * AcceptLoop, which hands each accepted connection to StartClient; a client's thread runs an
 * FtpSession to its end and then marks itself finished. Finished entries stay in the list until
 * the next accept or Stop joins them. Other threads reach a running session only through its
 * FtpClientSockets, whose Drop ends its blocking calls.
 */
#include "emulator/ftp/ftpserver.h"

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "driver/sockets.h"
#include "emulator/ftp/ftpsession.h"

namespace quorvel::emulator {

namespace {

constexpr int kBacklog = 16;

}  // namespace

struct FtpServer::Impl {
    struct Client {
        explicit Client(sockets::Handle control) : sockets(control) {}
        FtpClientSockets sockets;
        std::thread thread;
        std::atomic<bool> finished{false};  // set by the client's thread as its last step
    };

    void AcceptLoop();
    void StartClient(sockets::Handle control);
    void JoinFinished();  // with clientsMutex held

    FtpServerOptions options;
    std::filesystem::path root;  // canonical
    sockets::Handle listening = sockets::kNoHandle;
    sockets::Waker waker;  // woken by Stop to end AcceptLoop
    std::uint16_t port = 0;
    std::thread acceptThread;
    mutable std::mutex clientsMutex;  // guards clients
    // A list, because each client thread keeps a reference to its own entry and list nodes do not
    // move when others are added or erased.
    std::list<Client> clients;
};

FtpServer::FtpServer() : impl_(std::make_unique<Impl>()) {}

FtpServer::~FtpServer() {
    Stop();
}

bool FtpServer::Start(const FtpServerOptions& options, std::string* error) {
    if (impl_->listening != sockets::kNoHandle) {
        *error = "FTP server already started";
        return false;
    }
    if (options.password.empty()) {
        *error = "FTP server needs a password: none was given";
        return false;
    }
    std::error_code fsError;
    // RealPathWithin compares path components with this root, so links in it must be resolved once
    // here.
    impl_->root = std::filesystem::canonical(options.root, fsError);
    if (fsError || !std::filesystem::is_directory(impl_->root, fsError)) {
        *error = "FTP root is not a folder: " + options.root.string();
        return false;
    }
    const std::optional<std::uint32_t> address = sockets::ParseAddress(options.address);
    if (!address) {
        *error = "FTP server address is not an IPv4 address: " + options.address;
        return false;
    }
    const sockets::Handle socket =
        sockets::Listen({*address, options.port}, {.backlog = kBacklog, .reuseAddress = true});
    if (socket == sockets::kNoHandle || !impl_->waker.Open()) {
        *error = "Cannot listen for FTP on " + options.address + ":" +
                 std::to_string(options.port) + ": " + sockets::ErrorText();
        if (socket != sockets::kNoHandle) {
            sockets::Close(socket);
        }
        return false;
    }
    // Set before the accept thread exists: the client threads read options and root without a
    // lock.
    impl_->options = options;
    impl_->listening = socket;
    impl_->port = sockets::LocalEndpoint(socket).port;
    impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
    return true;
}

void FtpServer::Stop() {
    if (impl_->listening == sockets::kNoHandle) {
        return;
    }
    // The order matters: once the accept thread has ended no client can be added, so
    // DropConnections reaches them all and the joins below cannot wait for a missed one.
    impl_->waker.Wake();
    impl_->acceptThread.join();
    sockets::Close(impl_->listening);
    impl_->waker.Close();
    impl_->listening = sockets::kNoHandle;
    DropConnections();
    // Taken only after DropConnections, which locks the same non-recursive mutex. Joining under it
    // cannot deadlock, as client threads never take it.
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
        // Finished clients may still be in the list, so its size would count too many.
        open += client.finished ? 0 : 1;
    }
    return open;
}

void FtpServer::Impl::AcceptLoop() {
    for (;;) {
        sockets::PollEntry waits[2] = {{listening, sockets::kReadable, 0},
                                       {waker.Watched(), sockets::kReadable, 0}};
        if (sockets::Poll(waits, 2, std::nullopt) < 0 || waits[1].seen != 0) {
            return;
        }
        const sockets::Handle control = sockets::Accept(listening);
        if (control != sockets::kNoHandle) {
            // Without it the final reply of a transfer waits for the client's delayed
            // acknowledgement of the 150 (about 40 ms on Linux).
            sockets::SetNoDelay(control);
            StartClient(control);
        }
    }
}

void FtpServer::Impl::StartClient(sockets::Handle control) {
    // Held until the thread is stored, so that nobody joins or drops a half-made entry.
    std::lock_guard lock(clientsMutex);
    JoinFinished();
    Client& client = clients.emplace_back(control);
    client.thread = std::thread([this, &client] {
        {
            FtpSession session(options, root, client.sockets);
            session.Run();
        }
        // The session's scope has ended by now, so its data sockets are closed before the control
        // connection. The finished flag comes last: once it is seen, a join returns almost at
        // once.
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
