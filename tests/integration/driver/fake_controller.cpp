#include "fake_controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace quorvel::driver::test {
namespace {

// A socket bound to 127.0.0.1 on an ephemeral port; *port receives the port.
int BindLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind 127.0.0.1");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int ClosedPort() {
    int port = 0;
    ::close(BindLoopback(&port));
    return port;
}

FakeLink::~FakeLink() {
    ::close(fd_);
}

std::optional<protocol::Request> FakeLink::NextRequest() {
    std::string line;
    std::array<char, 4096> buffer;
    for (;;) {
        if (reader_.Next(&line) == protocol::FrameReader::Result::kFrame) {
            auto request = protocol::DecodeRequest(line, nullptr);
            if (request && request->seq == 0 &&
                owner_->greeting_ == FakeController::Greeting::kAnswered) {
                Answer(*request, {std::string("fake controller")});
                continue;
            }
            owner_->Record(line);
            if (request) return request;
            continue;
        }
        ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n <= 0) return std::nullopt;
        reader_.Feed(buffer.data(), static_cast<std::size_t>(n));
    }
}

void FakeLink::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void FakeLink::Answer(const protocol::Request& request, std::vector<protocol::Value> values,
                      int code) {
    Send(protocol::EncodeReply({request.seq, request.name, code, std::move(values)}));
}

void FakeLink::HangUp() {
    ::shutdown(fd_, SHUT_RDWR);
}

FakeController::FakeController(Session session, Greeting greeting)
    : session_(std::move(session)), greeting_(greeting) {
    listenFd_ = BindLoopback(&port_);
    if (::listen(listenFd_, 16) != 0) throw std::runtime_error("cannot listen");
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FakeController::~FakeController() {
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept()
    acceptThread_.join();
    std::vector<std::thread> sessions;
    {
        std::lock_guard lock(mutex_);
        for (auto& link : links_) link->HangUp();
        sessions.swap(sessions_);
    }
    for (std::thread& session : sessions) session.join();
    ::close(listenFd_);
}

void FakeController::AcceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        auto link = std::make_shared<FakeLink>(fd, this);
        std::lock_guard lock(mutex_);
        links_.push_back(link);
        sessions_.emplace_back([this, link] { session_(*link); });
    }
}

void FakeController::Record(const std::string& line) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
    requestArrived_.notify_all();
}

std::vector<std::string> FakeController::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool FakeController::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return requestArrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

FakeController::Session FakeController::Answering(Responder respond) {
    return [respond](FakeLink& link) {
        while (auto request = link.NextRequest()) link.Answer(*request, respond(*request));
    };
}

FakeController::Session FakeController::Silent() {
    return [](FakeLink& link) {
        while (link.NextRequest()) {
        }
    };
}

}  // namespace quorvel::driver::test
