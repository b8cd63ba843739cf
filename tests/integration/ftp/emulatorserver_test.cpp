// What only the emulator's server does: its block-count line, "\" as separator, staying in its
// root, passive mode, dropping every connection, refusing to start without a password.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "emulator/ftp/ftpserver.h"
#include "ftp/ftpconnection.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WaitUntil;
using quorvel::test::WriteFileBytes;

constexpr int kIoTimeoutMs = 5000;

// Serves a temporary tree through the emulator's FTP server and logs a client in before each test.
// secret.txt lies beside the served root, not in it, so a test can tell whether a path got out.
class EmulatorServerTest : public testing::Test {
protected:
    void SetUp() override {
        const QDir base(outer_.path());
        ASSERT_TRUE(base.mkpath("root/Admin/Public/Scripts"));
        ASSERT_TRUE(WriteFileBytes(outer_.filePath("secret.txt"), "outside"));
        ASSERT_TRUE(WriteFileBytes(outer_.filePath("root/Admin/Public/Scripts/a.tcl"), "puts a\n"));
        // A link inside the root whose target is outside it: a check of the path's text alone
        // would let Admin/escape through.
        ASSERT_TRUE(
            QFile::link(outer_.filePath("secret.txt"), outer_.filePath("root/Admin/escape")));
        emulator::FtpServerOptions options;
        options.port = 0;
        options.root = outer_.filePath("root").toStdString();
        options.password = "pw";
        std::string error;
        ASSERT_TRUE(server_.Start(options, &error)) << error;
        ftp_.SetHost("127.0.0.1");
        ftp_.SetPort(server_.Port());
        ftp_.SetUser("Administrator");
        ftp_.SetPassword("pw");
        ASSERT_TRUE(ftp_.Connect()) << ftp_.errorString().toStdString();
    }

    // Declared in this order so that destruction runs client, server, folder: the tree is removed
    // last.
    QTemporaryDir outer_;
    emulator::FtpServer server_;
    FtpConnection ftp_;
};

TEST_F(EmulatorServerTest, ListsWithABlockCountLineAndTakesBackslashes) {
    ASSERT_TRUE(ftp_.ChangeFolder("/Admin"));
    // The backslash path is relative to /Admin, and CurrentFolder below must give it back with
    // forward slashes.
    ASSERT_TRUE(ftp_.ChangeFolder("Public\\Scripts"));
    QStringList lines;
    ASSERT_TRUE(ftp_.List(&lines));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^total [0-9]+$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" a.tcl"));
    QString folder;
    ASSERT_TRUE(ftp_.CurrentFolder(&folder));
    EXPECT_EQ(folder, "/Admin/Public/Scripts");
}

TEST_F(EmulatorServerTest, NeverServesOrWritesOutsideItsRoot) {
    ASSERT_TRUE(ftp_.ChangeFolder("/"));
    // From the root, Admin\..\.. goes down one level and up two, so it ends above the root just as
    // .. does.
    for (const char* folder : {"..", "Admin\\..\\..", "/../", "Admin/escape"}) {
        EXPECT_FALSE(ftp_.ChangeFolder(folder)) << folder;
        EXPECT_TRUE(ftp_.errorString().contains(" failed: 550"))
            << ftp_.errorString().toStdString();
    }
    QTemporaryDir local;
    for (const char* name : {"../secret.txt", "Admin/escape", "..\\secret.txt"}) {
        EXPECT_FALSE(ftp_.Download(name, local.filePath("copy"))) << name;
        // -1 stands for failure: not even the length of the outside file, 7 bytes, may be told.
        EXPECT_EQ(ftp_.Size(name), -1) << name;
    }
    EXPECT_FALSE(QFile::exists(local.filePath("copy")));
    ASSERT_TRUE(WriteFileBytes(local.filePath("evil"), "evil"));
    EXPECT_FALSE(ftp_.Upload(local.filePath("evil"), "../evil"));
    EXPECT_FALSE(ftp_.Upload(local.filePath("evil"), "Admin/escape"));
    // From the root, ../evil would land in outer_ beside secret.txt, and an upload through the
    // link would overwrite secret.txt itself, hence both checks.
    EXPECT_FALSE(QFile::exists(outer_.filePath("evil")));
    EXPECT_EQ(ReadFileBytes(outer_.filePath("secret.txt")), "outside");
    EXPECT_TRUE(ftp_.IsConnected());
}

// Passive mode by hand: the client itself only uses PORT.
TEST_F(EmulatorServerTest, ServesPassiveDataConnections) {
    QTcpSocket control;
    control.connectToHost("127.0.0.1", server_.Port());
    ASSERT_TRUE(control.waitForConnected(kIoTimeoutMs));
    // Sends one command and returns one reply line. An empty argument sends nothing and only
    // reads, which fetches the greeting and the closing 226. A line already buffered is taken
    // without waiting, since two replies can arrive together; after a timeout the result is
    // incomplete or empty and the caller's startsWith check fails.
    const auto command = [&control](const QByteArray& line) {
        if (!line.isEmpty()) {
            control.write(line + "\r\n");
        }
        while (!control.canReadLine() && control.waitForReadyRead(kIoTimeoutMs)) {
        }
        return control.readLine().trimmed();
    };
    EXPECT_TRUE(command("").startsWith("220"));
    EXPECT_TRUE(command("USER Administrator").startsWith("331"));
    EXPECT_TRUE(command("PASS pw").startsWith("230"));
    EXPECT_TRUE(command("CWD Admin\\Public\\Scripts").startsWith("250"));
    const QByteArray passive = command("PASV");
    const QRegularExpressionMatch numbers =
        QRegularExpression("\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)")
            .match(QString::fromLatin1(passive));
    ASSERT_TRUE(numbers.hasMatch()) << passive.toStdString();
    QTcpSocket data;
    // The last two numbers are the high and low byte of the port: 156 and 64 give 156 * 256 + 64 =
    // 40000.
    data.connectToHost("127.0.0.1", static_cast<quint16>(numbers.captured(5).toInt() * 256 +
                                                         numbers.captured(6).toInt()));
    ASSERT_TRUE(data.waitForConnected(kIoTimeoutMs));
    EXPECT_TRUE(command("RETR a.tcl").startsWith("150"));
    QByteArray bytes;
    while (data.state() == QAbstractSocket::ConnectedState && data.waitForReadyRead(kIoTimeoutMs)) {
        bytes += data.readAll();
    }
    // Takes what arrived together with the close, after which the loop no longer runs.
    bytes += data.readAll();
    EXPECT_EQ(bytes, "puts a\n");
    EXPECT_TRUE(command("").startsWith("226"));
    EXPECT_TRUE(command("PORT 10,1,2,3,4,5").startsWith("501"))
        << "data only to the client's own address";
}

TEST_F(EmulatorServerTest, DroppingConnectionsClosesTheClient) {
    int disconnects = 0;
    QObject::connect(&ftp_, &FtpConnection::disconnected, [&disconnects] { ++disconnects; });
    EXPECT_EQ(server_.ConnectionCount(), 1);
    server_.DropConnections();
    // The drop reaches the client through its socket, so the test waits for it; the server's own
    // count is awaited separately below.
    ASSERT_TRUE(WaitUntil([this] { return !ftp_.IsConnected(); }));
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(ftp_.ChangeFolder("/Admin"));
    EXPECT_EQ(ftp_.errorString(), "Not connected to the FTP server");
    ASSERT_TRUE(WaitUntil([this] { return server_.ConnectionCount() == 0; }));
    ASSERT_TRUE(ftp_.Connect()) << "the server goes on accepting";
}

TEST(EmulatorServer, RefusesToStartWithoutAPasswordOrRoot) {
    QTemporaryDir root;
    emulator::FtpServer server;
    emulator::FtpServerOptions options;
    options.port = 0;
    options.root = root.path().toStdString();
    std::string error;
    EXPECT_FALSE(server.Start(options, &error));
    EXPECT_EQ(error, "FTP server needs a password: none was given");
    // With a password given, the missing folder becomes the reason to refuse.
    options.password = "pw";
    options.root = root.filePath("missing").toStdString();
    EXPECT_FALSE(server.Start(options, &error));
    EXPECT_TRUE(error.rfind("FTP root is not a folder", 0) == 0) << error;
}

}  // namespace
}  // namespace quorvel::ftp::test
