/*
 * Plays the controller's end of the driver's protocol over loopback TCP. An accept thread turns
 * each connection into a FakeLink, which links_ and the thread running the session share. The
 * session pulls decoded requests with NextRequest and replies through Answer or Send, while Record
 * keeps the raw lines that tests read or wait for. One mutex guards that record, the links and the
 * session threads. Teardown has a fixed order: the accept thread ends first, then the links are
 * hung up, then the sessions are joined.
 */
#include "tests/integration/driver/fake_controller.h"

#include <array>
#include <stdexcept>

namespace quorvel::driver::test {
namespace {

// A socket listening on 127.0.0.1 on an ephemeral port; *port receives the port.
sockets::Handle ListenOnLoopback(int* port) {
    const sockets::Handle socket = sockets::Listen({sockets::kLoopback, 0}, {.backlog = 16});
    if (socket == sockets::kNoHandle) throw std::runtime_error("cannot listen on 127.0.0.1");
    *port = sockets::LocalEndpoint(socket).port;
    return socket;
}

}  // namespace

// Port 0 makes the system pick a free port, and closing the listener at once leaves it unused.
// Nothing reserves it afterwards, so use it soon.
int ClosedPort() {
    int port = 0;
    sockets::Close(ListenOnLoopback(&port));
    return port;
}

FakeLink::~FakeLink() {
    sockets::Close(socket_);
}

std::optional<protocol::Request> FakeLink::NextRequest() {
    std::string line;
    std::array<char, 4096> buffer;
    for (;;) {
        // Frames already buffered are handed out before the socket is read again, because one
        // receive may bring several lines or only part of one.
        if (reader_.Next(&line) == protocol::FrameReader::Result::kFrame) {
            auto request = protocol::DecodeRequest(line, nullptr);
            if (request && request->seq == 0 &&
                owner_->greeting_ == FakeController::Greeting::kAnswered) {
                Answer(*request, {std::string("fake controller")});
                continue;
            }
            // A line that does not decode is recorded too, but the session never sees it.
            owner_->Record(line);
            if (request) return request;
            continue;
        }
        std::ptrdiff_t n = sockets::Receive(socket_, buffer.data(), buffer.size());
        // An orderly close gives 0 and an error a negative count; both end the session's loop.
        if (n <= 0) return std::nullopt;
        reader_.Feed(buffer.data(), static_cast<std::size_t>(n));
    }
}

void FakeLink::Send(const std::string& bytes) {
    sockets::SendAll(socket_, bytes);
}

void FakeLink::Answer(const protocol::Request& request, std::vector<protocol::Value> values,
                      int code) {
    Send(protocol::EncodeReply({request.seq, request.name, code, std::move(values)}));
}

void FakeLink::HangUp() {
    sockets::Shutdown(socket_);
}

FakeController::FakeController(Session session, Greeting greeting)
    : session_(std::move(session)), greeting_(greeting) {
    // Listening starts before the thread does, so Port() is valid and connects are queued as soon
    // as the constructor returns.
    listening_ = ListenOnLoopback(&port_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FakeController::~FakeController() {
    // A connection of its own wakes accept(): a listener's shutdown does not on every platform.
    stopping_ = true;
    sockets::Close(sockets::Connect("127.0.0.1", port_, sockets::Clock::now() + kWakeLimit));
    // After this join no new link or session can appear, so the lists taken below are complete.
    acceptThread_.join();
    std::vector<std::thread> sessions;
    {
        std::lock_guard lock(mutex_);
        for (auto& link : links_) link->HangUp();
        // The threads are moved out and joined without the lock: a session still inside Record
        // needs the mutex, and joining it under the lock would deadlock.
        sessions.swap(sessions_);
    }
    for (std::thread& session : sessions) session.join();
    sockets::Close(listening_);
}

void FakeController::AcceptLoop() {
    for (;;) {
        const sockets::Handle socket = sockets::Accept(listening_);
        if (socket == sockets::kNoHandle) return;
        if (stopping_) {
            sockets::Close(socket);
            return;
        }
        auto link = std::make_shared<FakeLink>(socket, this);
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
