// One polling pass (position, group status and hardware status of eight slots over one socket)
// against the in-process emulator, beside a raw loopback echo round trip of a frame of the same
// size, in the same run. The last line compares one driver call with one raw round trip.
// Also: how soon an id opened before works again once a controller that went away is back.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "driver/xps_driver.h"
#include "emulator/emulator.h"

namespace {

constexpr int kSlots = 8;
constexpr int kCallsPerPass = 3 * kSlots;
// A request the size of the polling requests, for the raw echo.
const std::string kEchoFrame = "Q 1 GroupPositionCurrentGet \"G1\" 1\n";

std::filesystem::path MakeControllerRoot() {
    auto root =
        std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Admin" / "Config");
    std::ofstream ini(root / "Admin" / "Config" / "system.ini");
    ini << "[GROUPS]\nSingleAxisInUse = ";
    for (int n = 1; n <= kSlots; ++n) ini << (n > 1 ? "," : "") << 'G' << n;
    ini << "\nXYInUse =\nXYZInUse =\nMultipleAxesInUse =\n";
    for (int n = 1; n <= kSlots; ++n) {
        ini << "[G" << n << "]\nPositionerInUse = P\n[G" << n << ".P]\nPlugNumber = " << n
            << "\nStageName = BENCH\n";
    }
    return root;
}

int ConnectedSocket(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Answers every line with itself, as a controller that does no work would.
class EchoServer {
public:
    EchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }

private:
    void Serve() {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) send(fd, buffer, n, 0);
        close(fd);
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void BM_RawEchoRoundTrip(benchmark::State& state) {
    EchoServer server;
    int fd = ConnectedSocket(server.Port());
    char buffer[256];
    for (auto _ : state) {
        send(fd, kEchoFrame.data(), kEchoFrame.size(), 0);
        std::size_t got = 0;
        while (got < kEchoFrame.size()) {
            ssize_t n = recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) {
                state.SkipWithError("echo connection lost");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    close(fd);
}
BENCHMARK(BM_RawEchoRoundTrip)->UseRealTime();

void BM_PollingPass(benchmark::State& state) {
    auto root = MakeControllerRoot();
    quorvel::emulator::EmulatorOptions options;
    options.port = 0;
    options.root = root;
    quorvel::emulator::Emulator emulator(options);
    std::string error;
    if (!emulator.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int socketId = TCP_ConnectToServer("127.0.0.1", emulator.Port(), 1000);
    char group[8], positioner[8];
    for (auto _ : state) {
        for (int n = 1; n <= kSlots; ++n) {
            std::snprintf(group, sizeof group, "G%d", n);
            std::snprintf(positioner, sizeof positioner, "G%d.P", n);
            double position = 0;
            int status = 0, hardware = 0;
            if (GroupPositionCurrentGet(socketId, group, 1, &position) != 0 ||
                GroupStatusGet(socketId, group, &status) != 0 ||
                PositionerHardwareStatusGet(socketId, positioner, &hardware) != 0) {
                state.SkipWithError("a polling call failed");
                break;
            }
        }
    }
    state.counters["calls"] = kCallsPerPass;
    TCP_CloseSocket(socketId);
    emulator.Stop();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PollingPass)->UseRealTime();

// The emulator stops and a new one starts at the same port: the time from its start to the end
// of the first call that succeeds on the id opened before (the reconnect and greeting included).
// "failed calls" counts the calls that failed on the way, per return.
void BM_FirstCallAfterTheControllerReturns(benchmark::State& state) {
    auto root = MakeControllerRoot();
    quorvel::emulator::EmulatorOptions options;
    options.port = 0;
    options.root = root;
    auto emulator = std::make_unique<quorvel::emulator::Emulator>(options);
    std::string error;
    if (!emulator->Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    options.port = emulator->Port();
    const int socketId = TCP_ConnectToServer("127.0.0.1", options.port, 1000);
    int failed = 0;
    for (auto _ : state) {
        emulator.reset();
        emulator = std::make_unique<quorvel::emulator::Emulator>(options);
        if (!emulator->Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const auto back = std::chrono::steady_clock::now();
        double position = 0;
        int attempts = 0;
        while (GroupPositionCurrentGet(socketId, "G1", 1, &position) != 0 && ++attempts < 100) {
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
        failed += attempts;
        if (attempts == 100) {
            state.SkipWithError("the id did not come back");
            break;
        }
    }
    state.counters["failed calls"] = benchmark::Counter(failed, benchmark::Counter::kAvgIterations);
    TCP_CloseSocket(socketId);
    emulator.reset();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_FirstCallAfterTheControllerReturns)->UseManualTime()->Iterations(200);

// Keeps the real time per iteration of each benchmark for the closing comparison.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const {
        auto raw = seconds_.find("BM_RawEchoRoundTrip");
        auto pass = seconds_.find("BM_PollingPass");
        if (raw == seconds_.end() || pass == seconds_.end() || raw->second <= 0) return;
        double perCall = pass->second / kCallsPerPass;
        std::printf("driver call: %.2f us, raw round trip: %.2f us\n", perCall / 1e3,
                    raw->second / 1e3);
        std::printf("ratio driver/raw: %.2f\n", perCall / raw->second);
    }

private:
    std::map<std::string, double> seconds_;  // ns per iteration
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
