/*
 * Gives the emulator tests files on disk, a socket client and a polling wait. The client holds one
 * socket and one frame reader: Fill moves received bytes into the reader, ReadLine takes frames
 * out of it, and Read and Call build on ReadLine. Connect has to come first, since without a
 * socket the sends fail and Fill reports a closed connection.
 */
#include "tests/unit/emulator/emulator_test_support.h"

#include <fstream>
#include <iterator>
#include <thread>

#include "emulator/privatefolder.h"

namespace quorvel::emulator::testing_support {
namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() : path_(MakePrivateFolder("quorvel-emulator-test")) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WireClient::~WireClient() {
    Close();
}

bool WireClient::Connect(std::uint16_t port) {
    Close();
    socket_ = sockets::OpenStream();
    if (socket_ == sockets::kNoHandle ||
        !sockets::ConnectStream(socket_, {sockets::kLoopback, port})) {
        Close();
        return false;
    }
    sockets::SetNoDelay(socket_);
    // A fresh reader, or bytes left from an earlier connection would be joined to the first frame
    // of this one. The sequence number runs on.
    reader_ = protocol::FrameReader();
    return true;
}

void WireClient::Close() {
    if (socket_ != sockets::kNoHandle) sockets::Close(socket_);
    socket_ = sockets::kNoHandle;
}

bool WireClient::SendRaw(const std::string& bytes) {
    return socket_ != sockets::kNoHandle && sockets::SendAll(socket_, bytes);
}

bool WireClient::Send(const protocol::Request& request) {
    return SendRaw(protocol::EncodeRequest(request));
}

WireClient::Wait WireClient::Fill(std::chrono::steady_clock::time_point until) {
    if (socket_ == sockets::kNoHandle) return Wait::kClosed;
    sockets::PollEntry entry{socket_, sockets::kReadable, 0};
    if (sockets::Poll(&entry, 1, until) <= 0) return Wait::kTimeout;
    char buffer[65536];
    std::ptrdiff_t n = sockets::Receive(socket_, buffer, sizeof buffer);
    if (n <= 0) return Wait::kClosed;
    reader_.Feed(buffer, static_cast<std::size_t>(n));
    return Wait::kData;
}

std::optional<protocol::Reply> WireClient::Read(std::chrono::milliseconds deadline) {
    const std::optional<std::string> line = ReadLine(deadline);
    return line ? protocol::DecodeReply(*line, nullptr) : std::nullopt;
}

std::optional<std::string> WireClient::ReadLine(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string line;
    // Asks the reader before the socket, so when one receive brought two replies the second comes
    // out without a wait. The end time is fixed once, so data arriving in pieces can't stretch it.
    while (reader_.Next(&line) != protocol::FrameReader::Result::kFrame) {
        if (Fill(until) != Wait::kData) return std::nullopt;
    }
    return line;
}

std::optional<protocol::Reply> WireClient::Call(const std::string& name,
                                                std::vector<protocol::Value> args) {
    // The reply's sequence number isn't compared, so replies owed to earlier Send calls have to be
    // read first.
    if (!Send({++seq_, name, std::move(args)})) return std::nullopt;
    return Read();
}

bool WireClient::ClosedByPeer(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
        // Data that still arrives goes to the reader and the wait goes on.
        Wait wait = Fill(until);
        if (wait != Wait::kData) return wait == Wait::kClosed;
    }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Tested before the clock, so even a zero deadline gives the condition one try.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvel::emulator::testing_support
