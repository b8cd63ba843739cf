// A scripted FTP peer on its own thread, for the replies no real server sends: the script reads
// the client's command lines and writes whatever bytes the case needs.
#pragma once

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::ftp::test {

// A socket listening on 127.0.0.1 at a free port, which *port tells, for one client at a time;
// -1 on failure.
int ListenOnLoopback(std::uint16_t* port);

class FakeFtpPeer {
public:
    // Raw bytes, line ends included.
    void Send(const std::string& bytes);
    // The next command line without its line end; "" when the client has closed.
    std::string Next();
    // Reads the next line, which must start with `command`, then sends `reply` + CR LF.
    void Answer(const std::string& command, const std::string& reply);
    // 220 greeting, USER 331, PASS 230, TYPE 200.
    void LogIn();
    // Answers PORT with 200 and keeps the address for the data connection.
    void AcceptPort();
    // Connects to the last PORT address, sends `bytes` and closes.
    void ServeData(const std::string& bytes);
    // The same in two parts, `between` run after the first: a transfer the test holds midway.
    void ServeDataInTwo(const std::string& first, const std::function<void()>& between,
                        const std::string& rest);
    // Connects to the last PORT address and sends `bytes` bytes of filler chunk by chunk, never
    // held whole, counting them in *sent as they go; returns once sent or cut by the client.
    void ServeFiller(std::int64_t bytes, std::atomic<std::int64_t>* sent);
    // Connects to the last PORT address and reads until the client closes.
    std::string ReceiveData();
    // Ends the control connection both ways; a data connection can still be served.
    void CloseControl();

private:
    friend class FakeFtpServer;
    int OpenData();

    int control_ = -1;
    std::string input_;         // received bytes not yet a line
    std::string portArgument_;  // of the last PORT
    std::function<void(const std::string&)> record_;
};

class FakeFtpServer {
public:
    using Script = std::function<void(FakeFtpPeer&)>;

    // Accepts one client on 127.0.0.1 and runs the script with it; the connection closes when
    // the script returns.
    explicit FakeFtpServer(Script script);
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    QStringList Received() const;  // every command line received, in order
    bool Done() const { return done_; }

    // Lets a script wait for the test (a deadline, never a sleep).
    void Signal();
    bool WaitForSignal(int timeoutMs = 10000);

private:
    int listener_ = -1;
    std::atomic<int> control_{-1};  // the client's connection, shut down by the destructor
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> done_{false};  // the script has returned
    mutable std::mutex mutex_;       // guards received_ and signalled_
    std::condition_variable signal_;
    // Plain strings: a list shared with the test's thread would be copied under the lock but
    // released outside it, which the thread sanitizer cannot follow.
    std::vector<std::string> received_;
    bool signalled_ = false;
};

}  // namespace quorvel::ftp::test
