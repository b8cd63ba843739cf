#include "emulator_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvel::emulator::testing_support {
namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-emulator-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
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
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    reader_ = protocol::FrameReader();
    return true;
}

void WireClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool WireClient::SendRaw(const std::string& bytes) {
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

bool WireClient::Send(const protocol::Request& request) {
    return SendRaw(protocol::EncodeRequest(request));
}

WireClient::Wait WireClient::Fill(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) {
        return fd_ < 0 ? Wait::kClosed : Wait::kTimeout;
    }
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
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
    while (reader_.Next(&line) != protocol::FrameReader::Result::kFrame) {
        if (Fill(until) != Wait::kData) return std::nullopt;
    }
    return line;
}

std::optional<protocol::Reply> WireClient::Call(const std::string& name,
                                                std::vector<protocol::Value> args) {
    if (!Send({++seq_, name, std::move(args)})) return std::nullopt;
    return Read();
}

bool WireClient::ClosedByPeer(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (true) {
        Wait wait = Fill(until);
        if (wait != Wait::kData) return wait == Wait::kClosed;
    }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvel::emulator::testing_support
