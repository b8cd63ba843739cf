// Helpers of the emulator tests: a private temporary folder and a client that speaks the wire
// protocol over a raw socket.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "driver/protocol.h"
#include "driver/sockets.h"

namespace quorvel::emulator::testing_support {

// A fresh folder, removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& file, const std::string& text);
std::string ReadFile(const std::filesystem::path& file);

constexpr auto kReplyDeadline = std::chrono::seconds(10);

class WireClient {
public:
    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool Connect(std::uint16_t port);
    void Close();
    bool SendRaw(const std::string& bytes);
    bool Send(const protocol::Request& request);
    // The next reply frame, or nullopt when none came before the deadline or the peer closed.
    std::optional<protocol::Reply> Read(std::chrono::milliseconds deadline = kReplyDeadline);
    // The next line, without its end, however it reads.
    std::optional<std::string> ReadLine(std::chrono::milliseconds deadline = kReplyDeadline);
    // One request, its reply.
    std::optional<protocol::Reply> Call(const std::string& name,
                                        std::vector<protocol::Value> args = {});
    // True when the peer closes the connection before the deadline.
    bool ClosedByPeer(std::chrono::milliseconds deadline = kReplyDeadline);

private:
    enum class Wait { kData, kTimeout, kClosed };
    Wait Fill(std::chrono::steady_clock::time_point until);

    sockets::Handle socket_ = sockets::kNoHandle;
    std::uint32_t seq_ = 0;
    protocol::FrameReader reader_;
};

// Waits until the condition holds, up to the deadline; whether it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = kReplyDeadline);

}  // namespace quorvel::emulator::testing_support
