// Helpers shared by the driver's integration tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "driver/xps_driver.h"

namespace quorvel::driver::test {

// An open connection that closes with the scope, so every test leaves the id table empty.
class Socket {
public:
    explicit Socket(int port) : id_(TCP_ConnectToServer("127.0.0.1", port, 2000)) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int id() const { return id_; }
    void Close() {
        if (id_ >= 0) TCP_CloseSocket(id_);
        id_ = -1;
    }

private:
    int id_;  // the driver's socket id, -1 when closed
};

// Runs a call that must end by itself. Should it hang, its socket is closed so the test ends
// with a failure instead of hanging.
inline int Bounded(int socketId, std::function<int()> call) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not return";
        TCP_CloseSocket(socketId);
    }
    return result.get();
}

// Checks the condition every few milliseconds until it holds; false when it did not by the
// deadline.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Output areas of one call, filled with marks so that a test sees whether the driver wrote them.
struct Outputs {
    static constexpr double kMark = -12345.0;
    double d[16] = {kMark, kMark, kMark, kMark, kMark, kMark, kMark, kMark,
                    kMark, kMark, kMark, kMark, kMark, kMark, kMark, kMark};
    int i = -12345;
    unsigned short u = 12345;
    char text[kXpsTextSize] = "untouched";

    bool Untouched() const {
        return std::all_of(std::begin(d), std::end(d), [](double v) { return v == kMark; }) &&
               i == -12345 && u == 12345 && std::strcmp(text, "untouched") == 0;
    }
};

// One driver call of a table row, writing into the row's output areas.
using DriverCall = std::function<int(int socketId, Outputs& out)>;

// Restores the process-wide driver settings after each test.
class DriverTest : public ::testing::Test {
protected:
    void TearDown() override {
        DriverSetReplyLimit(kDefaultReplyLimitMs);
        DriverSetTraceHandler(nullptr);
    }
    static constexpr int kDefaultReplyLimitMs = 10000;
};

}  // namespace quorvel::driver::test
