// The socket layer on loopback, with what the driver and the emulator count on from it on every
// platform: a shutdown wakes a blocked call, a peer's close is seen, the waker wakes a poll.
#include "driver/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace quorvel::sockets {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 10s;  // for anything that should happen at once

// The condition is tried before the clock is looked at, so one that already holds returns at once
// and each call tries it at least once.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto until = Clock::now() + kLimit;
    while (!condition()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Both ends of one loopback connection, and the listener they came from.
class Pair : public testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so runs side by side do not collide;
        // LocalEndpoint then tells which one it was.
        listener_ = Listen({kLoopback, 0}, {});
        ASSERT_NE(listener_, kNoHandle) << ErrorText();
        const Endpoint at = LocalEndpoint(listener_);
        ASSERT_EQ(at.address, kLoopback);
        ASSERT_NE(at.port, 0);
        // One thread can do both ends: the system completes the handshake for a listening socket,
        // so Connect returns before Accept is called.
        client_ = Connect("127.0.0.1", at.port, Clock::now() + kLimit);
        ASSERT_NE(client_, kNoHandle);
        Endpoint peer;
        server_ = Accept(listener_, false, &peer);
        ASSERT_NE(server_, kNoHandle) << ErrorText();
        EXPECT_EQ(peer.port, LocalEndpoint(client_).port);
        EXPECT_EQ(PeerEndpoint(client_).port, at.port);
    }

    void TearDown() override {
        // A test that closes a handle itself must set the member to kNoHandle, or it would be
        // closed twice here.
        for (Handle socket : {client_, server_, listener_})
            if (socket != kNoHandle) Close(socket);
    }

    // The deadline is the present moment, so Poll reports what is there without waiting. The
    // result is the bits seen, not Poll's count.
    unsigned PollNow(Handle socket, unsigned wanted) {
        PollEntry entry{socket, wanted, 0};
        Poll(&entry, 1, Clock::now());
        return entry.seen;
    }

    Handle listener_ = kNoHandle;
    Handle client_ = kNoHandle;
    Handle server_ = kNoHandle;
};

TEST(ParseAddress, TakesDottedIpv4Only) {
    EXPECT_EQ(ParseAddress("127.0.0.1"), kLoopback);
    // The first number lands in the highest byte: 192, 168, 0, 254 are c0, a8, 00, fe.
    EXPECT_EQ(ParseAddress("192.168.0.254"), 0xc0a800feU);
    for (const char* text : {"", "localhost", "1.2.3", "1.2.3.256", "::1", " 127.0.0.1"})
        EXPECT_EQ(ParseAddress(text), std::nullopt) << '"' << text << '"';
}

TEST(Connect, FailsOnAClosedPortAndOnANameWithoutWaitingForTheDeadline) {
    const Handle listener = Listen({kLoopback, 0}, {});
    ASSERT_NE(listener, kNoHandle);
    // The port must be read while the listener is open; closing it then leaves a port number that
    // nobody listens on.
    const std::uint16_t port = LocalEndpoint(listener).port;
    Close(listener);
    const auto deadline = Clock::now() + 60s;
    EXPECT_EQ(Connect("127.0.0.1", port, deadline), kNoHandle);
    EXPECT_EQ(Connect("localhost", port, deadline), kNoHandle);
    // With 60 s to spare, ending before the deadline shows that both calls were refused rather
    // than timed out.
    EXPECT_LT(Clock::now(), deadline);
}

TEST(Listen, APortInUseIsRefusedWithATextAndANonBlockingAcceptDoesNotWait) {
    const Handle first = Listen({kLoopback, 0}, {.nonBlocking = true});
    ASSERT_NE(first, kNoHandle);
    // Even with reuseAddress the second listener must not share a port that the first still holds.
    const Handle second = Listen({kLoopback, LocalEndpoint(first).port}, {.reuseAddress = true});
    EXPECT_EQ(second, kNoHandle);
    EXPECT_FALSE(ErrorText().empty());
    EXPECT_EQ(Accept(first), kNoHandle);
    EXPECT_EQ(LastFailure(), Failure::kWouldBlock);
    Close(first);
}

TEST_F(Pair, BytesGoBothWays) {
    ASSERT_TRUE(SendAll(client_, "Q 1 FirmwareVersionGet\n"));
    // The options are set while the bytes are on their way; what follows shows that they do not
    // disturb the stream.
    SetNoDelay(server_);
    SetKeepAlive(server_, 2, 1, 3);
    SetIoTimeouts(server_, 5);
    std::string got;
    char buffer[64];
    // TCP keeps no message boundaries, so the 23 bytes may come in several pieces. A result of 0
    // or less ends the test instead of looping on a dead connection.
    while (got.size() < 23) {
        const std::ptrdiff_t n = Receive(server_, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "Q 1 FirmwareVersionGet\n");
    ASSERT_TRUE(SendAll(server_, "R"));
    EXPECT_EQ(Receive(client_, buffer, sizeof buffer), 1);
}

// A call that blocks on the socket until it ends; its result.
struct BlockingCall {
    const char* name;
    std::function<std::ptrdiff_t(Handle)> call;
};

class ShutdownWakes : public Pair, public testing::WithParamInterface<BlockingCall> {};

// Winsock's own shutdown wakes neither call: the layer's must. Only the blocked side shuts down,
// so that no end of stream from the peer wakes it instead.
TEST_P(ShutdownWakes, ACallBlockedInAnotherThread) {
    auto blocked = std::async(std::launch::async, GetParam().call, server_);
    // If the call had already returned by itself, its end after Shutdown would prove nothing.
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout) << "nothing to wake it yet";
    Shutdown(server_);
    const bool woken = blocked.wait_for(kLimit) == std::future_status::ready;
    // A future from std::async waits for its thread when destroyed, so a call still blocked would
    // hang the test instead of failing it.
    if (!woken) {  // closing ends the call where shutting down did not, and so the test
        Close(server_);
        server_ = kNoHandle;
    }
    EXPECT_TRUE(woken) << GetParam().name << " after Shutdown";
}

INSTANTIATE_TEST_SUITE_P(Calls, ShutdownWakes,
                         testing::Values(BlockingCall{"Receive",
                                                      [](Handle socket) -> std::ptrdiff_t {
                                                          char byte;
                                                          return Receive(socket, &byte, 1);
                                                      }},
                                         BlockingCall{"Poll",
                                                      [](Handle socket) -> std::ptrdiff_t {
                                                          PollEntry entry{socket, kReadable, 0};
                                                          // Without a deadline, nothing but an event on the
                                                          // socket can end this Poll.
                                                          return Poll(&entry, 1, std::nullopt);
                                                      }}),
                         [](const testing::TestParamInfo<BlockingCall>& info) {
                             return std::string(info.param.name);
                         });

// Winsock tells a hang-up only once the data before it is read; POSIX at once.
TEST_F(Pair, APeersCloseIsSeenAsAHangUpAndAsTheEndOfTheStream) {
    ASSERT_TRUE(SendAll(server_, "x"));
    // Delivery takes a moment even on loopback, so the test polls until the byte has arrived
    // before it asks about the hang-up.
    ASSERT_TRUE(WaitUntil([&] { return (PollNow(client_, kReadable) & kReadable) != 0; }))
        << "the byte sent";
    EXPECT_EQ(PollNow(client_, kHangUp) & kHangUp, 0U) << "data waiting is no hang-up";
    Close(server_);
    server_ = kNoHandle;
    char buffer[4];
    EXPECT_EQ(Receive(client_, buffer, sizeof buffer), 1);
    EXPECT_TRUE(WaitUntil([&] { return (PollNow(client_, kHangUp) & kHangUp) != 0; }))
        << "the hang-up";
    // The end of the stream counts as readable too: a reader that waits for kReadable gets to the
    // Receive that returns 0.
    EXPECT_EQ(PollNow(client_, kReadable) & kReadable, kReadable);
    EXPECT_EQ(Receive(client_, buffer, sizeof buffer), 0);
}

TEST(Waker, WakesAPollUntilDrained) {
    Waker waker;
    ASSERT_TRUE(waker.Open()) << ErrorText();
    PollEntry entry{waker.Watched(), kReadable, 0};
    EXPECT_EQ(Poll(&entry, 1, Clock::now()), 0);
    auto woken = std::async(std::launch::async, [&] {
        // The thread has an entry of its own, since Poll writes to it while the test keeps the
        // outer one.
        PollEntry wait{waker.Watched(), kReadable, 0};
        return Poll(&wait, 1, std::nullopt) == 1 && (wait.seen & kReadable) != 0;
    });
    // Whether Wake comes before or after the thread is inside Poll does not matter, because the
    // waker stays readable until drained. The second Wake checks that a single Drain clears both.
    waker.Wake();
    waker.Wake();
    ASSERT_EQ(woken.wait_for(kLimit), std::future_status::ready) << "Poll after Wake";
    EXPECT_TRUE(woken.get());
    waker.Drain();
    EXPECT_EQ(Poll(&entry, 1, Clock::now()), 0);
    waker.Close();
    EXPECT_EQ(waker.Watched(), kNoHandle);
}

}  // namespace
}  // namespace quorvel::sockets
