// xps-emulator run as a separate process on free ports, steered over its control port; what
// each command does is seen through the driver, as the program would see it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <future>
#include <memory>
#include <vector>

#include "driver/xps_driver.h"
#include "tests/integration/driver/driver_support.h"

namespace quorvel {
namespace {

using driver::test::Bounded;
using driver::test::Socket;

constexpr int kDeadlineMs = 10000;

// xps-emulator on free ports in a private folder, with FTP; `options` come last, so they win.
class EmulatorProcess {
public:
    // Port 0 lets the system choose each port, so several emulators can run side by side. The
    // constructor only starts the process; the ports are known after WaitListening.
    explicit EmulatorProcess(const QStringList& options = {}) {
        const QString password = dir_.filePath("ftp-password");
        QFile file(password);
        // The 7 is the six letters plus the line end, so a short write counts as a failure.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("secret\n") == 7);
        file.close();
        process_.setProgram(XPS_EMULATOR_PROGRAM);
        process_.setArguments(QStringList{"--port", "0", "--ftp-port", "0", "--root",
                                          dir_.filePath("root"), "--password-file", password} +
                              options);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
    }

    // A process that already ended, as after WaitExit, is left alone. Otherwise it must end on
    // SIGTERM in time; the kill only keeps a stuck one from outliving the test.
    ~EmulatorProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(kDeadlineMs)) {
            ADD_FAILURE() << "xps-emulator did not end on SIGTERM";
            process_.kill();
            process_.waitForFinished(kDeadlineMs);
        }
    }

    // Waits for the line with its ports; fails when it ended first or the line did not come.
    testing::AssertionResult WaitListening() {
        // The FTP and control parts are optional. Groups 1, 3 and 5 hold the ports, while 2 and 4
        // only wrap the optional text.
        static const QRegularExpression kLine(
            "listening on [^:]*:(\\d+)(, FTP on port (\\d+))?(, control on port (\\d+))?");
        QRegularExpressionMatch match;
        if (!ReadUntil([&] { return (match = kLine.match(output_)).hasMatch(); })) {
            return testing::AssertionFailure()
                   << "no line saying where xps-emulator listens: " << output_.toStdString();
        }
        // A part missing from the line gives an empty capture, which toInt turns into 0, so port 0
        // means that service was not announced.
        port_ = match.captured(1).toInt();
        ftpPort_ = match.captured(3).toInt();
        controlPort_ = match.captured(5).toInt();
        return testing::AssertionSuccess();
    }

    // Waits for it to end by itself; its exit code, -1 when it did not end in time.
    int WaitExit() {
        if (!ReadUntil([&] { return process_.state() == QProcess::NotRunning; })) return -1;
        return process_.exitCode();
    }

    QString Output() const { return output_; }
    int Port() const { return port_; }
    int FtpPort() const { return ftpPort_; }
    int ControlPort() const { return controlPort_; }

private:
    // Collects its output until the condition holds; false when the deadline passed first.
    bool ReadUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.hasExpired(kDeadlineMs)) return false;
            // Giving up early takes all three: nothing new to read, the process ended and no bytes
            // left. Output printed just before the exit is therefore still collected.
            if (!process_.waitForReadyRead(50) && process_.state() == QProcess::NotRunning &&
                process_.bytesAvailable() == 0) {
                // The process may have ended after the check at the top of the loop, so the
                // condition is asked once more; WaitExit relies on this.
                return done();
            }
            output_ += QString::fromUtf8(process_.readAll());
        }
        return true;
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString output_;  // what it printed so far, stdout and stderr
    int port_ = 0;
    int ftpPort_ = 0;
    int controlPort_ = 0;
};

// A connection that speaks lines: one sent, one read back.
class LineClient {
public:
    bool Connect(int port, const QString& address = "127.0.0.1") {
        socket_.connectToHost(address, static_cast<quint16>(port));
        return socket_.waitForConnected(kDeadlineMs);
    }

    // The reply line without its end; empty when none came in time.
    QByteArray Ask(const QByteArray& line) {
        socket_.write(line + "\n");
        return ReadLine();
    }

    QByteArray ReadLine() {
        QElapsedTimer timer;
        timer.start();
        // Checked before waiting, because a whole line may already be buffered and then no further
        // data need arrive.
        while (!socket_.canReadLine()) {
            // The time left shrinks with each partial arrival, so a line that trickles in still
            // has one limit of 10 seconds in all. If 4 seconds have passed, the next wait gets 6.
            const int left = kDeadlineMs - static_cast<int>(timer.elapsed());
            if (left <= 0 || !socket_.waitForReadyRead(left)) return {};
        }
        // Drops just the line feed; a CR before it would stay in the result.
        return socket_.readLine().chopped(1);
    }

    bool ClosedByPeer() {
        socket_.waitForReadyRead(kDeadlineMs);
        // The first wait may already have seen the close. The state is checked first because
        // waitForDisconnected returns false on a socket that is already unconnected.
        return socket_.state() == QAbstractSocket::UnconnectedState ||
               socket_.waitForDisconnected(kDeadlineMs);
    }

    // abort drops the connection at once instead of waiting for unsent data.
    void Close() { socket_.abort(); }

private:
    QTcpSocket socket_;
};

// Each test has a fresh emulator and one control connection, which stays open throughout and takes
// one of the places the connection limit allows.
class ControlPortTest : public testing::Test {
protected:
    void SetUp() override {
        // The control port is known only once the listening line was read, so this must come
        // before the connect. A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(emulator_.WaitListening());
        ASSERT_TRUE(control_.Connect(emulator_.ControlPort()));
    }

    // The limit belongs to the whole process, so a test that shortens it would otherwise affect
    // the ones after it.
    void TearDown() override { DriverSetReplyLimit(10000); }

    QByteArray Ask(const QByteArray& line) { return control_.Ask(line); }

    // GROUP1 initialized and homed, at 0.
    static void HomeGroup1(int socketId) {
        // A fatal assertion leaves only this helper, not the calling test, which goes on and fails
        // at its later checks.
        ASSERT_EQ(GroupInitialize(socketId, "GROUP1"), 0);
        ASSERT_EQ(Bounded(socketId, [&] { return GroupHomeSearch(socketId, "GROUP1"); }), 0);
    }

    static int MoveGroup1(int socketId, double target) {
        return Bounded(socketId, [&] { return GroupMoveAbsolute(socketId, "GROUP1", 1, &target); });
    }

    static double Group1Position(int socketId) {
        // Starts at a value the tests never expect, so a failed read is not mistaken for position
        // 0.
        double position = -1;
        EXPECT_EQ(GroupPositionCurrentGet(socketId, "GROUP1", 1, &position), 0);
        return position;
    }

    EmulatorProcess emulator_{{"--control-port", "0"}};
    LineClient control_;
};

TEST_F(ControlPortTest, FailGivesItsCodeToTheNextCallsOfThatOperationInsteadOfCarryingThemOut) {
    Socket socket(emulator_.Port());
    ASSERT_GE(socket.id(), 0);
    HomeGroup1(socket.id());
    // Without a count the code is given once: the first move returns -8012 and leaves the position
    // at 0, and the same move then succeeds and reaches 1.
    EXPECT_EQ(Ask("fail GroupMoveAbsolute -8012"), "OK");
    EXPECT_EQ(MoveGroup1(socket.id(), 1), -8012);
    EXPECT_EQ(Group1Position(socket.id()), 0);
    EXPECT_EQ(MoveGroup1(socket.id(), 1), 0);
    EXPECT_EQ(Group1Position(socket.id()), 1);

    // With a count of 2 the three calls return -17, -17 and 0, so the status checked below comes
    // from the third.
    EXPECT_EQ(Ask("fail GroupStatusGet -17 2"), "OK");
    int status = 0;
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i) codes.push_back(GroupStatusGet(socket.id(), "GROUP1", &status));
    EXPECT_EQ(codes, (std::vector<int>{-17, -17, 0}));
    EXPECT_EQ(status, 11);
}

TEST_F(ControlPortTest, DelayMakesThatOperationAnswerLate) {
    Socket socket(emulator_.Port());
    ASSERT_GE(socket.id(), 0);
    ASSERT_EQ(Ask("delay GroupStatusGet 300"), "OK");
    int status = -1;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(GroupStatusGet(socket.id(), "GROUP1", &status), 0);
    // Only the lower bound is checked, since a busy machine may add any amount of time to the 300
    // ms.
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Ask("delay GroupStatusGet 0"), "OK");
}

TEST_F(ControlPortTest, RefuseMakesConnectsFailForThatLongWhileOpenConnectionsServe) {
    Socket open(emulator_.Port());
    ASSERT_GE(open.id(), 0);
    ASSERT_EQ(Ask("refuse 2"), "OK");
    QElapsedTimer timer;
    timer.start();
    // The connect limit of 500 ms is well inside the 2 seconds of refusing, so this attempt cannot
    // succeed merely by waiting it out.
    EXPECT_LT(TCP_ConnectToServer("127.0.0.1", emulator_.Port(), 500), 0);
    // The count of 1 is the connection opened before; the refused attempt is not in it.
    EXPECT_TRUE(Ask("state").endsWith("; refusing on; ftp on; connections 1"));
    int status = -1;
    EXPECT_EQ(GroupStatusGet(open.id(), "GROUP1", &status), 0);
    std::unique_ptr<Socket> later;
    ASSERT_TRUE(driver::test::WaitUntil([&] {
        // Each try makes a new Socket, whose connect may itself wait up to 2 seconds; the failed
        // one before it is discarded.
        later = std::make_unique<Socket>(emulator_.Port());
        return later->id() >= 0;
    })) << "connects accepted again";
    // The timer started after the reply to refuse, so part of the 2 seconds was already gone; the
    // 100 ms of slack allows for that.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(ControlPortTest, SilentControllerReadsButDoesNotAnswer) {
    Socket socket(emulator_.Port());
    ASSERT_GE(socket.id(), 0);
    // Shortens the wait for the missing reply to 300 ms. It is set after connecting, so it does
    // not apply to the connection's start.
    DriverSetReplyLimit(300);
    ASSERT_EQ(Ask("silent on"), "OK");
    int status = -1;
    EXPECT_EQ(GroupStatusGet(socket.id(), "GROUP1", &status), kDriverErrorTimeout);
    // Silence concerns the command connections only; the control port still answers.
    EXPECT_TRUE(Ask("state").contains("; silent on; refusing off;"));
    ASSERT_EQ(Ask("silent off"), "OK");
    // The same socket id works again after the timeout, without a new connect by the test.
    EXPECT_EQ(GroupStatusGet(socket.id(), "GROUP1", &status), 0);
}

TEST_F(ControlPortTest, DropClosesEveryCommandConnectionWhileTheMotionGoesOn) {
    // The move call blocks its connection until the motion ends, so a second one is needed to
    // watch the group meanwhile.
    Socket mover(emulator_.Port());
    Socket watcher(emulator_.Port());
    ASSERT_GE(mover.id(), 0);
    ASSERT_GE(watcher.id(), 0);
    HomeGroup1(mover.id());
    // The future is declared after the sockets and so destroyed before them: on an early return it
    // waits for the call while both sockets still exist.
    auto move = std::async(std::launch::async, [&] { return MoveGroup1(mover.id(), 20); });
    int status = -1;
    // Waiting for status 44 makes sure the drop falls in the middle of the motion and not before
    // its start.
    ASSERT_TRUE(driver::test::WaitUntil([&] {
        return GroupStatusGet(watcher.id(), "GROUP1", &status) == 0 && status == 44;
    })) << "GROUP1 moving";
    ASSERT_EQ(Ask("drop"), "OK");
    EXPECT_EQ(move.get(), kDriverErrorConnectionLost);
    // The watcher's next call finds its connection closed and opens it again.
    EXPECT_TRUE(driver::test::WaitUntil([&] {
        return GroupStatusGet(watcher.id(), "GROUP1", &status) == 0 && status == 11;
    })) << "GROUP1 at the end of its move";
    // The full 20 shows that the motion ran to its target although the call that started it had
    // lost its connection.
    EXPECT_EQ(Group1Position(watcher.id()), 20);
}

TEST_F(ControlPortTest, InputSetsDigitalAndAnalogInputs) {
    Socket socket(emulator_.Port());
    ASSERT_GE(socket.id(), 0);
    // 40961 is 32768 + 8192 + 1, so bits 15, 13 and 0 are set. With the top bit in use, a value
    // squeezed through a signed 16-bit type would show.
    EXPECT_EQ(Ask("input GPIO3.DI 40961"), "OK");
    unsigned short bits = 0;
    EXPECT_EQ(GPIODigitalGet(socket.id(), "GPIO3.DI", &bits), 0);
    EXPECT_EQ(bits, 40961);
    EXPECT_EQ(Ask("input GPIO2.ADC3 -2.5"), "OK");
    double volts = 0;
    EXPECT_EQ(GPIOAnalogGet(socket.id(), 1, "GPIO2.ADC3", &volts), 0);
    // -2.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(volts, -2.5);
}

TEST_F(ControlPortTest, FtpStopsAndStartsAgainOnTheSamePort) {
    // Opens a new connection each time. A failed connect gives "none", and otherwise the first
    // four characters are kept: 220 is FTP's reply code for a service that is ready.
    const auto greeting = [&] {
        LineClient ftp;
        return ftp.Connect(emulator_.FtpPort()) ? ftp.ReadLine().left(4) : QByteArray("none");
    };
    EXPECT_EQ(greeting(), "220 ");
    ASSERT_EQ(Ask("ftp off"), "OK");
    EXPECT_EQ(greeting(), "none");
    EXPECT_TRUE(Ask("state").contains("; ftp off;"));
    ASSERT_EQ(Ask("ftp on"), "OK");
    // The port was read once at the start, so a greeting here proves that FTP came back on the
    // same one.
    EXPECT_EQ(greeting(), "220 ");
}

TEST_F(ControlPortTest, StateIsOneLineWithGroupsFlagsAndConnections) {
    Socket socket(emulator_.Port());
    ASSERT_GE(socket.id(), 0);
    HomeGroup1(socket.id());
    ASSERT_EQ(MoveGroup1(socket.id(), -12.5), 0);
    // The whole line is compared, including the four decimals of each position. The count of 1 is
    // the driver's socket; the control connection that asks is not counted.
    EXPECT_EQ(Ask("state"),
              "OK group GROUP1 status 11 position -12.5000; group GROUP2 status 0 position 0.0000;"
              " group GROUP3 status 0 position 0.0000; group GROUP4 status 0 position 0.0000;"
              " silent off; refusing off; ftp on; connections 1");
}

TEST_F(ControlPortTest, HelpListsTheCommands) {
    EXPECT_EQ(Ask("help"),
              "OK silent on|off, drop, refuse <seconds>, fail <Operation> <code> [count], "
              "delay <Operation> <ms>, input <GPIO name> <value>, ftp off|on, state, help");
}

// Gives the 255 other byte values in rising order, NUL and those above 127 included. With the line
// feed left out, they reach the port as a single line.
QByteArray AllBytesBut(char left) {
    QByteArray bytes;
    // The counter is an int because an 8-bit one could never reach 256, and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        if (static_cast<char>(b) != left) bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST_F(ControlPortTest, BadLinesGetErrAndThePortKeepsServing) {
    // The long lines sit on both sides of the limit: 1024 bytes are still read as a command and
    // found unknown, 1025 are too long, and a full megabyte also gets just one error. The NUL line
    // needs its explicit length, since a plain literal would end at the first NUL.
    const struct {
        QByteArray line;
        QByteArray reply;
    } cases[] = {
        {"reboot", "ERR unknown command; help lists them"},
        {"STATE", "ERR unknown command; help lists them"},
        {"", "ERR empty line"},
        {"fail GroupMoveRelative", "ERR usage: fail <Operation> <code> [count]"},
        {"fail GroupMoveRelative -8012 0", "ERR usage: fail <Operation> <code> [count]"},
        {"fail GroupMoveRelative -8012 1 2", "ERR usage: fail <Operation> <code> [count]"},
        {"fail GroupMoveRelative 1.5", "ERR usage: fail <Operation> <code> [count]"},
        {"fail NoSuchOperation -8012", "ERR unknown operation"},
        {"delay GroupStatusGet soon", "ERR usage: delay <Operation> <ms>"},
        {"delay NoSuchOperation 10", "ERR unknown operation"},
        {"refuse -1", "ERR usage: refuse <seconds>"},
        {"refuse nan", "ERR usage: refuse <seconds>"},
        {"silent yes", "ERR usage: silent on|off"},
        {"drop now", "ERR usage: drop"},
        {"input GPIO1.DI", "ERR usage: input <GPIO name> <value>"},
        {"input GPIO1.DI 65536", "ERR a digital input takes a whole number from 0 to 65535"},
        {"input GPIO1.DI 0.5", "ERR a digital input takes a whole number from 0 to 65535"},
        {"input GPIO1.DO 1", "ERR no such input"},
        {"input GPIO2.DAC1 1", "ERR no such input"},
        {"input GPIO2.ADC1 inf", "ERR usage: input <GPIO name> <value>"},
        {"ftp maybe", "ERR usage: ftp off|on"},
        {QByteArray(1024, 'x'), "ERR unknown command; help lists them"},
        {QByteArray(1025, 'x'), "ERR line longer than 1024 bytes"},
        {QByteArray(1 << 20, 'x'), "ERR line longer than 1024 bytes"},
        {AllBytesBut('\n'), "ERR unknown command; help lists them"},
        {QByteArray("\0\0\0", 3), "ERR unknown command; help lists them"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(c.line), c.reply) << c.line.left(40).toStdString();
        // Asking for help on the same connection also shows that the bad line got exactly one
        // reply: a surplus one would be read here in place of the help.
        EXPECT_TRUE(Ask("help").startsWith("OK silent on|off")) << c.line.left(40).toStdString();
    }
    // Blanks around words and a CR before the line end do not count.
    EXPECT_EQ(Ask("  silent \t off \r"), "OK");
}

TEST_F(ControlPortTest, ConnectionsBeyondTheLimitAreTurnedAwayAndLaterOnesServed) {
    constexpr int kLimit = 16;
    std::vector<std::unique_ptr<LineClient>> clients;
    // Counting starts at 1 because the fixture's own control connection holds the first of the 16
    // places, so 15 more fill them.
    for (int i = 1; i < kLimit; ++i) {
        clients.push_back(std::make_unique<LineClient>());
        ASSERT_TRUE(clients.back()->Connect(emulator_.ControlPort()));
        // Waiting for the reply proves that this client is being served before the next one
        // connects.
        ASSERT_EQ(clients.back()->Ask("silent off"), "OK") << "client " << i;
    }
    LineClient extra;
    // The TCP connect itself succeeds; the refusal comes as a line, followed by the close.
    ASSERT_TRUE(extra.Connect(emulator_.ControlPort()));
    EXPECT_EQ(extra.ReadLine(), "ERR too many control connections");
    EXPECT_TRUE(extra.ClosedByPeer());
    clients.front()->Close();
    // The emulator may notice the closed client a little later. Until then a new client reads the
    // error line instead of OK, and the next try uses a fresh connection.
    EXPECT_TRUE(driver::test::WaitUntil([&] {
        LineClient later;
        return later.Connect(emulator_.ControlPort()) && later.Ask("silent off") == "OK";
    })) << "a control connection served once one was closed";
}

// The control port stays on 127.0.0.1 whatever address the commands are served on.
TEST(ControlPortAddress, Is127001EvenWhenCommandsListenElsewhere) {
    // The commands move to another loopback address while the control port is given by number
    // only.
    EmulatorProcess emulator({"--address", "127.0.0.2", "--control-port", "0"});
    ASSERT_TRUE(emulator.WaitListening());
    LineClient control;
    ASSERT_TRUE(control.Connect(emulator.ControlPort()));
    EXPECT_EQ(control.Ask("silent off"), "OK");
    LineClient elsewhere;
    EXPECT_FALSE(elsewhere.Connect(emulator.ControlPort(), "127.0.0.2"));
}

TEST(ControlPortAddress, AnyOtherAddressIsRefusedWithAMessage) {
    for (const QString address : {"0.0.0.0", "127.0.0.2", "localhost"}) {
        EmulatorProcess emulator({"--control-port", address + ":0"});
        // The emulator must end by itself with code 2; WaitExit would give -1 if it kept running.
        EXPECT_EQ(emulator.WaitExit(), 2) << address.toStdString();
        EXPECT_TRUE(
            emulator.Output().startsWith("xps-emulator: the control port listens on "
                                         "127.0.0.1 only, not on " +
                                         address + "\n"))
            << emulator.Output().toStdString();
    }
    EmulatorProcess explicitLoopback({"--control-port", "127.0.0.1:0"});
    ASSERT_TRUE(explicitLoopback.WaitListening());
    // Asking for port 0 must yield a real port in the listening line, so 0 here would mean that
    // the control part was missing.
    EXPECT_NE(explicitLoopback.ControlPort(), 0);
}

TEST(ControlPortAddress, IsOffByDefault) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.WaitListening());
    // 0 is what WaitListening stores when the line has no control part.
    EXPECT_EQ(emulator.ControlPort(), 0);
    EXPECT_FALSE(emulator.Output().contains("control")) << emulator.Output().toStdString();
}

}  // namespace
}  // namespace quorvel
