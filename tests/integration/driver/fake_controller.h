// A raw controller stand-in on 127.0.0.1 for the driver's failure paths: each test scripts what
// the peer does with each request (answer, stay silent, send garbage, hang up).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/protocol.h"
#include "driver/sockets.h"

namespace quorvel::driver::test {

class FakeController;

// One accepted connection, seen from the controller's side.
class FakeLink {
public:
    FakeLink(sockets::Handle socket, FakeController* owner) : socket_(socket), owner_(owner) {}
    ~FakeLink();
    FakeLink(const FakeLink&) = delete;
    FakeLink& operator=(const FakeLink&) = delete;

    // The next request; nullopt when the driver closed the connection or the fake stops.
    std::optional<protocol::Request> NextRequest();
    void Send(const std::string& bytes);
    // A well-formed reply to the request.
    void Answer(const protocol::Request& request, std::vector<protocol::Value> values = {},
                int code = 0);
    // Wakes NextRequest and tells the driver the peer is gone.
    void HangUp();

private:
    const sockets::Handle socket_;  // the accepted socket
    FakeController* owner_;
    protocol::FrameReader reader_;
};

class FakeController {
public:
    using Session = std::function<void(FakeLink&)>;

    // Who answers the greeting every connection starts with ("Q 0 FirmwareVersionGet").
    enum class Greeting {
        kAnswered,  // the fake, unseen by the session and not recorded
        kScripted,  // the session, like any request
    };

    // Listens on an ephemeral port; runs `session` on its own thread for each connection.
    explicit FakeController(Session session, Greeting greeting = Greeting::kAnswered);
    ~FakeController();  // hangs up every link and waits for the sessions
    FakeController(const FakeController&) = delete;
    FakeController& operator=(const FakeController&) = delete;

    int Port() const { return port_; }

    // Every request line received so far, on all links, in arrival order.
    std::vector<std::string> Received() const;
    // Waits until at least `count` requests have arrived; false after the deadline.
    bool WaitForRequests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // Answers every request with the values `respond` gives for it.
    using Responder = std::function<std::vector<protocol::Value>(const protocol::Request&)>;
    static Session Answering(Responder respond);
    // Reads every request and never answers.
    static Session Silent();

private:
    friend class FakeLink;
    void Record(const std::string& line);
    void AcceptLoop();

    const Session session_;
    const Greeting greeting_;
    static constexpr auto kWakeLimit = std::chrono::seconds(5);
    sockets::Handle listening_ = sockets::kNoHandle;
    int port_ = 0;                       // its port
    std::atomic<bool> stopping_{false};  // the next connection accepted is the destructor's
    std::thread acceptThread_;
    mutable std::mutex mutex_;  // guards received_, links_, sessions_
    mutable std::condition_variable requestArrived_;
    std::vector<std::string> received_;
    std::vector<std::shared_ptr<FakeLink>> links_;
    std::vector<std::thread> sessions_;
};

// A free port on 127.0.0.1 with nothing listening on it.
int ClosedPort();

}  // namespace quorvel::driver::test
