// The client against small scripted servers: odd but legal replies, broken servers, and what
// the client must refuse to send or to do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "ftp/ftpconnection.h"
#include "ftp/ftpfiles.h"
#include "ftp/nclientftp.h"
#include "platform/stallmeter.h"
#include "tests/integration/ftp/fakeftpserver.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WriteFileBytes;

// This serves as the operation timeout, the overall limit and the connect timeout. The expected
// messages spell it out as "300 ms", so a new value here needs the same change in those texts.
constexpr int kShortTimeoutMs = 300;  // for the silent-server cases
// It ends in a space so that a test only appends the name and the line end: kListLine + "a\r\n" is
// one complete listing line for a file called a.
const std::string kListLine = "-rw-r--r-- 1 u g 3 Jan 01 12:00 ";

// Connects a fresh connection to a fake server running `script`.
class FakeServerTest : public testing::Test {
protected:
    // Prepares the connection without opening it, so that a test can still change settings, attach
    // to signals or expect Connect() itself to fail. The server has to exist before SetPort, since
    // its port is known only once it listens.
    void Start(FakeFtpServer::Script script) {
        server_ = std::make_unique<FakeFtpServer>(std::move(script));
        ftp().SetHost("127.0.0.1");
        ftp().SetPort(server_->Port());
        ftp().SetUser("u");
        ftp().SetPassword("pw-never-shown");
    }
    // Puts the log-in exchange in front of the test's own script, then connects. The script is
    // captured by value because it outlives this call. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void StartLoggedIn(std::function<void(FakeFtpPeer&)> afterLogIn) {
        Start([afterLogIn](FakeFtpPeer& peer) {
            peer.LogIn();
            afterLogIn(peer);
        });
        ASSERT_TRUE(ftp().Connect()) << ftp().errorString().toStdString();
    }
    FtpConnection& ftp() { return ftp_; }
    std::string Error() { return ftp().errorString().toStdString(); }

    QTemporaryDir temp_;
    // Some tests reset this early: that joins the fake's thread, after which whatever the script
    // wrote can be read without a race.
    std::unique_ptr<FakeFtpServer> server_;
    FtpConnection ftp_;  // destroyed first, so the fake's script sees the client close
};

// The FTP window over the service, logged in to a fake server.
class FakeServerWindowTest : public FakeServerTest {
protected:
    // Connects through the service, so the inherited ftp_ takes no part in the window tests. The
    // outcome is optional, and the assertion checks both that there is one and that it reports
    // success.
    void StartWindowLoggedIn(std::function<void(FakeFtpPeer&)> afterLogIn) {
        server_ = std::make_unique<FakeFtpServer>([afterLogIn](FakeFtpPeer& peer) {
            peer.LogIn();
            afterLogIn(peer);
        });
        const auto connected =
            quorvel::test::ConnectFtp(service_, {"127.0.0.1", server_->Port(), "u", "pw", false});
        ASSERT_TRUE(connected && connected->done);
    }
    void ShowFolder(const QString& folder) {
        // Stays empty if the callback never runs, which the assertion below tells apart from a
        // failure that was reported. The callback writes into this local, so the service has to
        // settle before it is read.
        std::optional<FtpOutcome> shown;
        window_.ShowRemoteFolder(folder, [&shown](const FtpOutcome& outcome) { shown = outcome; });
        ASSERT_TRUE(quorvel::test::FtpSettled(service_));
        ASSERT_TRUE(shown && shown->done) << (shown ? shown->error.toStdString() : "");
    }

    // Declared before the window, which is constructed from it. Members are destroyed in reverse
    // order, so the window is gone before its service.
    FtpService service_;
    TFNClientFTP window_{service_};  // these two destroyed first
};

TEST_F(FakeServerTest, LogsInThroughAMultiLineGreeting) {
    QStringList received;
    // Attached before Start and Connect, because the greeting lines come during Connect and would
    // otherwise be missed.
    QObject::connect(&ftp(), &FtpConnection::protocolLine,
                     [&received](bool sent, const QString& text) {
                         if (!sent) {
                             received << text;
                         }
                     });
    Start([](FakeFtpPeer& peer) {
        // "220-" marks a line with more to follow and "220 " the last one, so these three lines
        // are a single reply. A client that took the first for a whole reply would read the second
        // as the answer to USER.
        peer.Send("220-Welcome\r\n220-to the fake\r\n220 ready\r\n");
        peer.Answer("USER", "230 No password needed.");
        peer.Answer("TYPE", "200 ok");
    });
    ASSERT_TRUE(ftp().Connect()) << Error();
    // Only the greeting is compared; the replies to USER and TYPE follow it in the same list. The
    // lines are reported without their line ends.
    EXPECT_EQ(received.mid(0, 3), QStringList({"220-Welcome", "220-to the fake", "220 ready"}));
    EXPECT_EQ(server_->Received(), QStringList({"USER u", "TYPE I"})) << "no PASS after 230";
}

TEST_F(FakeServerTest, RefusesAnAccountRequest) {
    Start([](FakeFtpPeer& peer) {
        peer.Send("220 ready\r\n");
        peer.Answer("USER", "331 pw");
        // 332 is a positive intermediate reply, not an error code, yet the client has no account
        // to give. Connect must fail with the server's own text and leave nothing open.
        peer.Answer("PASS", "332 Need account for login.");
    });
    EXPECT_FALSE(ftp().Connect());
    EXPECT_TRUE(ftp().errorString().contains("332 Need account")) << Error();
    EXPECT_FALSE(ftp().IsConnected());
}

TEST_F(FakeServerTest, TakesBothRepliesOfATransferFromOneRead) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Next();  // LIST
        // The data is served before either reply goes out, and both replies then go in one Send.
        // The client must take exactly two from its buffer: a 226 left there would be read as the
        // answer to the PWD that follows.
        peer.ServeData(kListLine + "a\r\n" + kListLine + "b\r\n");
        peer.Send("150 Here it comes\r\n226 Done\r\n");
        peer.Answer("PWD", "257 \"/\"");
    });
    QStringList lines;
    ASSERT_TRUE(ftp().List(&lines)) << Error();
    // Two lines, so the final CRLF does not produce an empty third one.
    EXPECT_EQ(lines.size(), 2);
    QString folder;
    ASSERT_TRUE(ftp().CurrentFolder(&folder)) << "still in step: " << Error();
    EXPECT_EQ(folder, "/");
}

// The server said yes, the data went through, then the final reply says the transfer failed.
struct FailingEnd {
    const char* command;
    // The whole reply is expected in the error text, and its first three characters go into the
    // test's name.
    const char* reply;
};

class FailingEndTest : public FakeServerTest, public testing::WithParamInterface<FailingEnd> {
protected:
    // Picks the direction from the command under test. Both directions use the same local path, so
    // one check of that file's content serves downloads and uploads alike.
    bool Transfer(const QString& local) {
        return std::string(GetParam().command) == "RETR" ? ftp().Download("system.ini", local)
                                                         : ftp().Upload(local, "system.ini");
    }
};

TEST_P(FailingEndTest, FailsWithTheServersReplyAndKeepsTheLocalFile) {
    const std::string command = GetParam().command;
    const std::string reply = GetParam().reply;
    // Shared between the test and the script, which runs on the fake's thread and may still be
    // writing when the transfer returns.
    auto received = std::make_shared<std::string>();  // what a STOR sent, read once joined
    StartLoggedIn([command, reply, received](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer(command, "150 Opening");
        // The data goes through in full before the bad reply is sent. For RETR the client has
        // therefore already received "partial" and must throw it away instead of putting it over
        // the good copy.
        if (command == "RETR") {
            peer.ServeData("partial");
        } else {
            *received = peer.ReceiveData();
        }
        peer.Send(reply + "\r\n");
        // After a failed STOR the client removes its temporary from the server. That command needs
        // its own answer here, or the PWD reply below would no longer match the PWD command.
        if (command == "STOR") peer.Answer("DELE system.ini.uploading", "250 Deleted.");
        peer.Answer("PWD", "257 \"/still/here\"");
    });
    const QString local = temp_.filePath("system.ini");
    ASSERT_TRUE(WriteFileBytes(local, "last good copy"));
    int begins = 0;
    int ends = 0;
    QObject::connect(&ftp(), &FtpConnection::transferBegin, [&begins] { ++begins; });
    QObject::connect(&ftp(), &FtpConnection::transferEnd, [&ends] { ++ends; });
    EXPECT_FALSE(Transfer(local));
    // A download reports the bare command and reply. An upload puts in front what became of the
    // server's file, and names the temporary in the STOR part because that is the name the data
    // was sent to.
    EXPECT_EQ(Error(), command == "RETR" ? "RETR system.ini failed: " + reply
                                         : "Upload of system.ini failed, the file on the server is "
                                           "as it was: STOR system.ini.uploading failed: " +
                                               reply);
    EXPECT_EQ(ReadFileBytes(local), "last good copy");
    EXPECT_EQ(QDir(temp_.path()).entryList(QDir::Files), QStringList({"system.ini"}))
        << "no temporary left";
    // Begin and end come as a pair even though the transfer fails, so a listener that reacts to
    // one can count on the other.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    QString folder;
    EXPECT_TRUE(ftp().CurrentFolder(&folder)) << "still in step: " << Error();
    EXPECT_EQ(folder, "/still/here");
    // Joins the fake's thread before the string it wrote is read.
    server_.reset();
    EXPECT_EQ(*received, command == "STOR" ? "last good copy" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FailingEndTest,
    testing::Values(FailingEnd{"RETR", "425 Can't open data connection."},
                    FailingEnd{"RETR", "426 Connection closed; transfer aborted."},
                    FailingEnd{"RETR", "451 Requested action aborted: local error in processing."},
                    FailingEnd{"RETR", "552 Requested file action aborted."},
                    FailingEnd{"STOR", "426 Connection closed; transfer aborted."},
                    FailingEnd{"STOR", "451 Requested action aborted: local error in processing."},
                    FailingEnd{"STOR", "552 Requested file action aborted: storage exceeded."}),
    [](const testing::TestParamInfo<FailingEnd>& info) {
        // Command plus reply code, for example "RETR425" or "STOR552". Googletest wants names that
        // are unique within the suite and hold only letters, digits and underscores, so a second
        // case with the same command and code would clash.
        return std::string(info.param.command) + std::string(info.param.reply, 3);
    });

// After the STOR of the temporary: the renames, the deletes and what the upload then says.
struct StoreEnding {
    // Used as the test's name, so it can hold no spaces or punctuation.
    const char* what;
    // Serves twice, as the script the fake answers from and as the exact list of commands the
    // client is expected to send after STOR.
    std::vector<std::pair<std::string, std::string>> exchange;  // command, reply
    bool cutDuringStor;  // the control connection closes while the data comes
    const char* error;   // empty when stored
};

class StoreEndingTest : public FakeServerTest, public testing::WithParamInterface<StoreEnding> {};

TEST_P(StoreEndingTest, LeavesTheWholeOldFileOrTheWholeNewOneAndSaysWhich) {
    // A copy, which the script copies again, so the fake's thread has its own table to walk
    // through.
    const StoreEnding ending = GetParam();
    StartLoggedIn([ending](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("STOR system.ini.uploading", "150 Ok to send data.");
        // The control connection goes first and the data is still taken in, so the client meets
        // the loss while it is in the middle of STOR. No reply follows, and the client cannot
        // delete its temporary any more.
        if (ending.cutDuringStor) {
            peer.CloseControl();
            peer.ReceiveData();
            return;
        }
        peer.ReceiveData();
        peer.Send("226 Transfer complete.\r\n");
        for (const auto& [command, reply] : ending.exchange) peer.Answer(command, reply);
    });
    const QString local = temp_.filePath("system.ini");
    ASSERT_TRUE(WriteFileBytes(local, "[GROUPS]\r\n"));
    // An empty error text stands for success, so one comparison covers both kinds of case.
    EXPECT_EQ(ftp().Upload(local, "system.ini"), std::string(ending.error).empty());
    if (!std::string(ending.error).empty()) {
        EXPECT_EQ(Error(), ending.error);
    }
    QStringList expected;
    for (const auto& exchanged : ending.exchange)
        expected << QString::fromStdString(exchanged.first);
    const QStringList received = server_->Received();
    // Everything after STOR is compared, so an extra delete fails the test as surely as a missing
    // rename. For the cut connection the list is empty: nothing may be sent afterwards. If STOR
    // never came, indexOf gives -1 and the whole log is compared, which fails too.
    EXPECT_EQ(received.mid(received.indexOf("STOR system.ini.uploading") + 1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Renames, StoreEndingTest,
    testing::Values(
        StoreEnding{"RenamedOverTheTarget",
                    {{"RNFR system.ini.uploading", "350 Ready."}, {"RNTO system.ini", "250 Ok."}},
                    false,
                    ""},
        StoreEnding{"RefusedOntoAnExistingNameSoTheOldOneIsDeletedFirst",
                    {{"RNFR system.ini.uploading", "350 Ready."},
                     {"RNTO system.ini", "553 File exists."},
                     {"DELE system.ini", "250 Deleted."},
                     {"RNFR system.ini.uploading", "350 Ready."},
                     {"RNTO system.ini", "250 Ok."}},
                    false,
                    ""},
        StoreEnding{"RefusedAndTheOldOneCannotGoSoTheTemporaryGoes",
                    {{"RNFR system.ini.uploading", "350 Ready."},
                     {"RNTO system.ini", "553 Not allowed."},
                     {"DELE system.ini", "550 Permission denied."},
                     {"DELE system.ini.uploading", "250 Deleted."}},
                    false,
                    "Upload of system.ini failed, the file on the server is as it was: RNTO "
                    "system.ini failed: 553 Not allowed."},
        StoreEnding{"RefusedAgainAfterTheDeleteSoTheNewFileKeepsItsTemporaryName",
                    {{"RNFR system.ini.uploading", "350 Ready."},
                     {"RNTO system.ini", "553 File exists."},
                     {"DELE system.ini", "250 Deleted."},
                     {"RNFR system.ini.uploading", "350 Ready."},
                     {"RNTO system.ini", "550 Disk error."}},
                    false,
                    "Upload of system.ini failed after the old file was deleted; the new one is "
                    "on the server as system.ini.uploading: RNTO system.ini failed: 550 Disk "
                    "error."},
        StoreEnding{"TheTemporaryCannotBeRenamedSoItGoes",
                    {{"RNFR system.ini.uploading", "550 No such file."},
                     {"DELE system.ini.uploading", "250 Deleted."}},
                    false,
                    "Upload of system.ini failed, the file on the server is as it was: RNFR "
                    "system.ini.uploading failed: 550 No such file."},
        StoreEnding{"TheConnectionIsCutDuringTheStor",
                    {},
                    true,
                    "Upload of system.ini failed, the file on the server is as it was and "
                    "system.ini.uploading may be left on it: FTP connection closed by the server "
                    "during STOR"}),
    [](const testing::TestParamInfo<StoreEnding>& info) { return std::string(info.param.what); });

TEST_F(FakeServerTest, A421DuringATransferClosesTheConnection) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("RETR", "150 Opening");
        // It comes after the 150 in place of any data connection. The client must act on the
        // control connection while it waits for data, instead of waiting for a connection that
        // will not come.
        peer.Send("421 Service not available, closing control connection.\r\n");
    });
    int disconnects = 0;
    QObject::connect(&ftp(), &FtpConnection::disconnected, [&disconnects] { ++disconnects; });
    EXPECT_FALSE(ftp().Download("x", temp_.filePath("x")));
    EXPECT_EQ(
        Error(),
        "FTP server closed the connection: 421 Service not available, closing control connection.");
    EXPECT_FALSE(ftp().IsConnected());
    // The closing is announced once, although the 421 both ends the transfer and shuts the
    // connection.
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(QFile::exists(temp_.filePath("x")));
}

// Every operation, answered with 421 on its first command.
class Answer421Test : public FakeServerTest,
                      public testing::WithParamInterface<
                          std::pair<const char*, std::function<bool(FtpConnection&)>>> {};

TEST_P(Answer421Test, FailsClearlyAndCloses) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        // Takes whatever command comes first, so the same script fits each operation in the table.
        peer.Next();
        peer.Send("421 Too many users.\r\n");
    });
    EXPECT_FALSE(GetParam().second(ftp()));
    // The text is the same for each operation: the 421 is reported as the server closing the
    // connection, not as the failure of one command.
    EXPECT_EQ(Error(), "FTP server closed the connection: 421 Too many users.");
    EXPECT_FALSE(ftp().IsConnected());
}

// Each pair holds the test's name and a call reduced to a bool. Size reports failure as -1, hence
// its ">= 0"; the other calls return a bool already, and what they read goes into locals that are
// dropped.
INSTANTIATE_TEST_SUITE_P(Operations, Answer421Test,
                         testing::Values(
                             std::pair<const char*, std::function<bool(FtpConnection&)>>{
                                 "CWD", [](FtpConnection& f) { return f.ChangeFolder("x"); }},
                             std::pair<const char*, std::function<bool(FtpConnection&)>>{
                                 "PWD",
                                 [](FtpConnection& f) {
                                     QString s;
                                     return f.CurrentFolder(&s);
                                 }},
                             std::pair<const char*, std::function<bool(FtpConnection&)>>{
                                 "TYPE",
                                 [](FtpConnection& f) {
                                     // Log-in has already sent TYPE I, so Text is a real change of
                                     // type.
                                     return f.SetTransferType(TransferType::Text);
                                 }},
                             std::pair<const char*, std::function<bool(FtpConnection&)>>{
                                 "SIZE", [](FtpConnection& f) { return f.Size("x") >= 0; }},
                             std::pair<const char*,
                                       std::function<bool(FtpConnection&)>>{"LIST",
                                                                            [](FtpConnection& f) {
                                                                                QStringList l;
                                                                                return f.List(&l);
                                                                            }}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(FakeServerTest, ClosesOnA421ThatComesWhileIdle) {
    int disconnects = 0;
    // Attached before the log-in, since the 421 follows right behind it and may be handled before
    // the test gets to its next line.
    QObject::connect(&ftp(), &FtpConnection::disconnected, [&disconnects] { ++disconnects; });
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.Send("421 Timeout, closing.\r\n");
        // Waits for a command that does not come, which keeps the fake's side open: the closing
        // seen below is the client's own reaction to the 421.
        peer.Next();
    });
    ASSERT_TRUE(quorvel::test::WaitUntil([this] { return !ftp().IsConnected(); }));
    EXPECT_EQ(disconnects, 1);
    // The first operation after an idle closing still reports why the server closed. The second
    // finds that reason used up and says only that there is no connection.
    EXPECT_FALSE(ftp().ChangeFolder("x"));
    EXPECT_EQ(Error(), "FTP server closed the connection: 421 Timeout, closing.");
    EXPECT_FALSE(ftp().ChangeFolder("x"));
    EXPECT_EQ(Error(), "Not connected to the FTP server");
}

TEST_F(FakeServerTest, ASilentServerTimesOut) {
    Start([](FakeFtpPeer& peer) { peer.Next(); });  // accepts, never greets
    // Set before Connect, because the wait for the greeting falls under the same timeout as the
    // wait for a reply.
    ftp().SetOperationTimeout(kShortTimeoutMs);
    EXPECT_FALSE(ftp().Connect());
    EXPECT_EQ(Error(), "FTP server sent no reply to Connect within 300 ms; connection closed");
    EXPECT_FALSE(ftp().IsConnected());
}

TEST_F(FakeServerTest, ASilentAnswerToACommandTimesOutAndCloses) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Next();  // RETR, answered by nothing at all
        peer.Next();
    });
    // Shortened only after the log-in, so that a slow machine does not fail in the set-up.
    ftp().SetOperationTimeout(kShortTimeoutMs);
    EXPECT_FALSE(ftp().Download("x", temp_.filePath("x")));
    EXPECT_EQ(Error(), "FTP server sent no reply to RETR within 300 ms; connection closed");
    EXPECT_FALSE(ftp().IsConnected());
}

// Preliminary replies without end keep the server from being silent; the operation's overall
// limit ends the wait all the same.
TEST_F(FakeServerTest, EndlessPreliminaryRepliesMeetTheOverallLimit) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.Next();                     // CWD
        for (int i = 0; i < 200; ++i) {  // pacing the replies, about 2 s in all
            peer.Send("150 Still working\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Replies come about every 10 ms, so this timeout for silence is never reached. Only the
    // overall limit of 300 ms can end the wait, well before the fake's 2 s of replies run out.
    ftp().SetOperationTimeout(5000);
    ftp().SetOperationLimit(kShortTimeoutMs);
    EXPECT_FALSE(ftp().ChangeFolder("Config"));
    EXPECT_EQ(Error(), "CWD took longer than 300 ms in all; connection closed");
    EXPECT_FALSE(ftp().IsConnected());
}

TEST_F(FakeServerTest, RefusesAListingAbove16MiB) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Next();  // LIST
        peer.Send("150 Here it comes\r\n");
        // One byte above the limit, and without a single line break, so the limit has to count
        // bytes as they arrive and not finished lines.
        peer.ServeData(std::string(FtpConnection::kMaxListingBytes + 1, 'x'));
        peer.Send("226 Done\r\n");
        peer.Answer("PWD", "257 \"/\"");
    });
    QStringList lines;
    EXPECT_FALSE(ftp().List(&lines));
    EXPECT_EQ(Error(), "LIST refused: the listing is longer than 16 MiB");
    QString folder;
    // The refusal does not cost the connection: the rest of the exchange, 226 included, has been
    // dealt with, and PWD gets its own answer.
    EXPECT_TRUE(ftp().CurrentFolder(&folder)) << "still in step: " << Error();
}

// A size query the server does not answer gives -1: the bar shows activity, not a share of it,
// and the speed lines give no time remaining.
TEST_F(FakeServerWindowTest, AFileOfUnknownSizeShowsActivity) {
    // The script has two parts. CWD to the first 226 answers ShowFolder; the second TYPE to the
    // last 226 answers the click on the listed file.
    StartWindowLoggedIn([](FakeFtpPeer& peer) {
        peer.Answer("CWD", "250 ok");
        peer.Answer("TYPE", "200 ok");
        peer.Answer("PWD", "257 \"/\"");
        peer.AcceptPort();
        peer.Next();  // LIST
        peer.ServeData(kListLine + "f.txt\r\n");
        peer.Send("150 Here\r\n226 Done\r\n");
        peer.Answer("TYPE", "200 ok");
        peer.Answer("SIZE", "550 no size");
        peer.AcceptPort();
        peer.Next();  // RETR
        peer.Send("150 Here it comes\r\n");
        peer.ServeData("abc");
        peer.Send("226 Done\r\n");
    });
    core::AppState state;
    state.TempFolder = temp_.path() + "/";
    core::ConnectionPool pool;
    window_.Attach(state, pool);  // for the temp folder; the connection stays as it is
    window_.findChild<QCheckBox*>("CheckBox1")->setChecked(false);  // the whole log kept
    ShowFolder("/");
    auto* bar = window_.findChild<QProgressBar*>("ProgressBar1");
    QList<int> maxima;
    // Reads the bar at each progress report. Qt runs slots in the order they were connected, so a
    // window slot attached earlier has already set the bar by then.
    QObject::connect(&service_, &FtpService::transferProgress,
                     [&maxima, bar] { maxima << bar->maximum(); });
    // Row 0 is f.txt, the only entry listed. The click downloads it into the temp folder set
    // above.
    window_.ListBox1Click(0);
    ASSERT_TRUE(quorvel::test::FtpSettled(service_));
    EXPECT_EQ(ReadFileBytes(temp_.filePath("f.txt")), "abc");
    // Needed before the next comparison: with no progress at all, an empty list would equal an
    // empty list and the test would pass without having seen anything.
    ASSERT_FALSE(maxima.isEmpty());
    EXPECT_EQ(maxima, QList<int>(maxima.size(), 0)) << "a range of 0 … 0 shows activity";
    // Once the transfer is over the bar has its normal range back and stands at the start, so it
    // does not go on showing activity.
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    const QString log = window_.findChild<QPlainTextEdit*>("RichEdit3")->toPlainText();
    EXPECT_TRUE(log.contains("Download speed ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Time remaining")) << log.toStdString();
}

// A server may close the control connection right after its final reply, before its data
// connection is accepted: that connection is still the server's, and the file comes whole.
TEST_F(FakeServerTest, DataThatComesAfterTheControlConnectionClosedIsStillTheFile) {
    StartLoggedIn([this](FakeFtpPeer& peer) {
        peer.AcceptPort();
        // Both replies go out as the answer to one command, so the client has the final 226 before
        // there is any data connection.
        peer.Answer("RETR", "150 Here it comes\r\n226 Done");
        peer.CloseControl();
        // Holds the data back until the client has noticed the closed control connection, which
        // makes the order certain instead of a matter of timing. Without the signal nothing is
        // served and the download fails.
        if (server_->WaitForSignal()) peer.ServeData("abc");
    });
    // The signal is emitted while Download is still waiting, and that is what releases the fake to
    // open the data connection.
    QObject::connect(&ftp(), &FtpConnection::disconnected, [this] { server_->Signal(); });
    const QString local = temp_.filePath("f.txt");
    EXPECT_TRUE(ftp().Download("f.txt", local)) << Error();
    EXPECT_EQ(ReadFileBytes(local), "abc");
}

TEST_F(FakeServerTest, NothingListeningFailsAtOnce) {
    // The server is started only to obtain a port that was free a moment ago. Its number differs
    // from run to run, hence the comparison with startsWith.
    Start([](FakeFtpPeer&) {});
    server_.reset();  // the port is closed now
    EXPECT_FALSE(ftp().Connect());
    EXPECT_TRUE(ftp().errorString().startsWith("Cannot connect to the FTP server 127.0.0.1:"))
        << Error();
}

// A host that never completes the handshake: a listener whose accept queue is full drops
// further SYNs.
TEST(FtpConnect, GivesUpOnASilentHostAfterTheConnectTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one at bind and getsockname reads it back into
    // the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing ever calls accept on this socket, so connections that complete stay in the queue and
    // keep it full.
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because the connects that find the queue full would otherwise hang the
        // test itself. Four are more than a backlog of 0 has room for.
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    FtpConnection ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(ntohs(address.sin_port));
    ftp.SetConnectTimeout(kShortTimeoutMs);
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.errorString().toStdString(), "Cannot connect to the FTP server 127.0.0.1:" +
                                                   std::to_string(ntohs(address.sin_port)) +
                                                   ": no answer within 300 ms");
    // The fillers are closed only now: closing them before Connect had finished could change the
    // state of the queue the test depends on.
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST_F(FakeServerTest, ReadsOddPwdReplies) {
    // Static: the fake's thread reads the table until the client is gone.
    static const struct {
        const char* reply;
        bool ok;
        // Compared only where ok is true. A quote inside the name comes doubled in the reply, so
        // "/a""b" stands for the folder /a"b.
        const char* folder;
    } kCases[] = {
        {"257 \"/a\"\"b\" is current", true, "/a\"b"},
        {"257 \"/no closing quote", false, ""},
        {"257 no quotes", false, ""},
    };
    StartLoggedIn([](FakeFtpPeer& peer) {
        for (const auto& c : kCases) {
            peer.Answer("PWD", c.reply);
        }
    });
    for (const auto& c : kCases) {
        QString folder;
        EXPECT_EQ(ftp().CurrentFolder(&folder), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder);
        } else {
            // The error carries the whole reply, so a user can see what the server really said.
            EXPECT_EQ(Error(), std::string("PWD reply names no quoted folder: ") + c.reply);
        }
    }
}

TEST_F(FakeServerTest, GivesMinusOneForSizesItCannotRead) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        // Three answers to three queries: a number, a 213 with text in place of the number, and a
        // refusal. The last two both give -1, and only the error text tells them apart.
        peer.Answer("SIZE", "213 42");
        peer.Answer("SIZE", "213 forty-two");
        peer.Answer("SIZE", "550 SIZE not allowed in ASCII mode.");
    });
    EXPECT_EQ(ftp().Size("a"), 42);
    EXPECT_EQ(ftp().Size("a"), -1);
    EXPECT_EQ(Error(), "SIZE a gave no size: 213 forty-two");
    EXPECT_EQ(ftp().Size("a"), -1);
    EXPECT_EQ(Error(), "SIZE a gave no size: 550 SIZE not allowed in ASCII mode.");
}

TEST_F(FakeServerTest, DownloadsAnEmptyFileOverAnOlderCopy) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("RETR", "150 Opening (0 bytes)");
        // A data connection that opens and closes without a byte. The client must take it for a
        // complete, empty file and not for a transfer that never started.
        peer.ServeData("");
        peer.Send("226 Done\r\n");
    });
    const QString local = temp_.filePath("empty.txt");
    ASSERT_TRUE(WriteFileBytes(local, "older"));
    ASSERT_TRUE(ftp().Download("empty.txt", local)) << Error();
    // Checked apart from the content, because the older copy has to be replaced by an empty file
    // and not merely removed.
    EXPECT_TRUE(QFile::exists(local));
    EXPECT_EQ(ReadFileBytes(local), "");
}

TEST_F(FakeServerTest, AnOverLongReplyLineFailsTheOperation) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.Next();
        // 5 characters, 5000 and a closing quote make 5006 before the CRLF, above the limit of
        // 4096. The client gives up the connection here instead of looking for the next reply
        // behind the long line.
        peer.Send("257 \"" + std::string(5000, 'x') + "\"\r\n");
        peer.Next();
    });
    QString folder;
    EXPECT_FALSE(ftp().CurrentFolder(&folder));
    EXPECT_EQ(Error(), "PWD failed: FTP reply line longer than 4096 bytes; connection closed");
    EXPECT_FALSE(ftp().IsConnected());
}

// A folder button returns at once while the server is slow to list: the window's FTP commands
// wait disabled with the window live, another module's operation waits its turn instead of being
// refused, and the folder shows once the server has answered.
TEST_F(FakeServerWindowTest, AFolderButtonReturnsAtOnceAndItsCommandsWaitForTheServer) {
    // An upper bound for the fake's wait. The test signals much earlier, and if it fails before
    // that, the fake still gets free by itself.
    constexpr int kHoldMs = 10000;
    // Answers everything up to LIST and returns a function that sends the listing, so the caller
    // decides when the server answers. The line is captured by value because the parameter is gone
    // by then; the peer outlives both.
    const auto list = [](FakeFtpPeer& peer, const std::string& folder, const std::string& line) {
        peer.Answer("CWD", "250 ok");
        peer.Answer("TYPE", "200 ok");
        peer.Answer("PWD", "257 \"" + folder + "\"");
        peer.AcceptPort();
        peer.Next();  // LIST
        return [&peer, line] {
            peer.Send("150 Here\r\n");
            peer.ServeData(kListLine + line + "\r\n");
            peer.Send("226 Done\r\n");
        };
    };
    StartWindowLoggedIn([this, list](FakeFtpPeer& peer) {
        // The second pair of brackets sends this listing at once. One click on the button asks for
        // two listings, /Admin and then /Admin/Public, and only the second is held back.
        list(peer, "/Admin", "Public")();
        const auto answer = list(peer, "/Admin/Public", "Gathering.dat");
        server_->WaitForSignal(kHoldMs);  // slow to list
        answer();
        // Answers the other module's question, which must reach the server after the listing. Had
        // it been sent earlier, it would have come out of step with this script.
        peer.Answer("PWD", "257 \"/Admin/Public\"");
    });
    // Looks the commands up as plain widgets, since buttons and a list box are checked in the same
    // loops.
    const auto find = [this](const char* name) { return window_.findChild<QWidget*>(name); };
    // Created before the click, so that a click which blocked would fall within the measured span.
    platform::StallMeter meter;
    static_cast<QPushButton*>(find("BitBtn8"))->click();
    // From here on the fake is known to be holding the second listing, so the checks below cannot
    // run too early.
    ASSERT_TRUE(quorvel::test::WaitUntil([this] {
        return server_->Received().filter("LIST").size() == 2;
    })) << "the second listing asked for";
    constexpr int kHeldMs = 300;
    // The condition can never be true, so this simply keeps events running for the full 300 ms
    // while the server is silent.
    static_cast<void>(quorvel::test::WaitUntil([] { return false; }, kHeldMs));
    EXPECT_TRUE(quorvel::test::StayedLive(meter, kHeldMs));
    EXPECT_TRUE(service_.IsBusy());
    for (const char* command :
         {"BitBtn1", "BitBtn2", "BitBtn8", "BitBtn5", "BitBtn6", "BitBtn3", "ListBox1"}) {
        EXPECT_FALSE(find(command)->isEnabled()) << command << " while the server lists";
    }
    EXPECT_TRUE(find("BitBtn7")->isEnabled()) << "a local command stays";
    std::optional<std::pair<bool, QString>> asked;  // another module's question meanwhile
    service_.Run<std::pair<bool, QString>>(
        nullptr,
        [](FtpSession& session) {
            QString folder;
            // The result and the error text are read in the same step and returned together,
            // before another operation can change the connection's last error.
            const bool read = session.Connection().CurrentFolder(&folder);
            return std::make_pair(read, read ? folder : session.Connection().errorString());
        },
        [&asked](const std::pair<bool, QString>& answer) { asked = answer; });
    // Time enough for an operation that wrongly skipped the queue to come back with an answer or a
    // refusal.
    static_cast<void>(quorvel::test::WaitUntil([] { return false; }, 50));
    EXPECT_FALSE(asked.has_value()) << "it waits for the listing";
    server_->Signal();
    ASSERT_TRUE(quorvel::test::FtpSettled(service_));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, std::make_pair(true, QString("/Admin/Public")));
    EXPECT_EQ(window_.findChild<QLabel*>("Label3")->text(), "/Admin/Public");
    // One entry, Gathering.dat: the list shows the second folder, and the entry of the first is
    // gone.
    EXPECT_EQ(window_.findChild<QListWidget*>("ListBox1")->count(), 1);
    for (const char* command : {"BitBtn1", "BitBtn8", "ListBox1"}) {
        EXPECT_TRUE(find(command)->isEnabled()) << command << " after the listing";
    }
}

TEST_F(FakeServerWindowTest, RefusesListingNamesThatLeaveTheTempFolder) {
    StartWindowLoggedIn([](FakeFtpPeer& peer) {
        peer.Answer("CWD", "250 ok");
        peer.Answer("TYPE", "200 ok");
        peer.Answer("PWD", "257 \"/evil\"");
        peer.AcceptPort();
        peer.Next();
        peer.Send("150 Here\r\n");
        peer.ServeData("total 2\r\n" + kListLine + "../x\r\n" + kListLine + "..\\y\r\n" +
                       kListLine + "ok.txt\r\n");
        peer.Send("226 Done\r\n");
    });
    ShowFolder("evil");
    // Four lines were served and three entries are expected: "total 2" is not a file. The bad
    // names do appear in the listing; they are refused when a local path is made from them.
    ASSERT_EQ(window_.ListingEntries().size(), 3);
    const QDir temp(temp_.path());
    // The first two entries are "../x" and "..\y". Both kinds of slash count, although only one of
    // them separates folders on this platform.
    for (const FtpListEntry& entry : window_.ListingEntries().mid(0, 2)) {
        QString error;
        EXPECT_TRUE(LocalCopyPath(temp_.path(), entry.name, &error).isEmpty())
            << entry.name.toStdString();
        EXPECT_EQ(error,
                  QString("Refused file name from the FTP server: \"%1\" is not a plain file name")
                      .arg(entry.name));
    }
    QString error;
    EXPECT_EQ(LocalCopyPath(temp_.path(), window_.ListingEntries()[2].name, &error),
              temp.filePath("ok.txt"));
}

// Arguments that would smuggle a second command in.
TEST_F(FakeServerTest, RefusesLineBreaksInArgumentsBeforeSendingAnything) {
    // Only PWD is scripted. A refused argument that still reached the server would appear in the
    // log compared at the end.
    StartLoggedIn([](FakeFtpPeer& peer) { peer.Answer("PWD", "257 \"/\""); });
    // The last one needs its length given: without it the string would end at the NUL and become a
    // harmless "a".
    const QStringList bad = {"a\r\nDELE system.ini", "a\nb", "a\rb",
                             QString::fromLatin1("a\0b", 3)};
    const QString local = temp_.filePath("l");
    ASSERT_TRUE(WriteFileBytes(local, "x"));
    for (const QString& argument : bad) {
        EXPECT_FALSE(ftp().ChangeFolder(argument));
        EXPECT_EQ(Error(), "Refused FTP argument for CWD: it holds a CR, LF or NUL character");
        EXPECT_FALSE(ftp().Download(argument, local));
        EXPECT_FALSE(ftp().Upload(local, argument));
        EXPECT_EQ(ftp().Size(argument), -1);
    }
    // A refused download must not have opened or emptied the local file on its way to the refusal.
    EXPECT_EQ(ReadFileBytes(local), "x");
    QString folder;
    ASSERT_TRUE(ftp().CurrentFolder(&folder)) << Error();
    // The first three commands are the log-in: USER, PASS and TYPE.
    EXPECT_EQ(server_->Received().mid(3), QStringList({"PWD"})) << "nothing was sent before PWD";
}

TEST_F(FakeServerTest, RefusesLineBreaksInTheLogInBeforeConnecting) {
    Start([](FakeFtpPeer& peer) { peer.Next(); });
    ftp().SetPassword("pw\r\nDELE x");
    EXPECT_FALSE(ftp().Connect());
    EXPECT_EQ(Error(), "Refused FTP argument for PASS: it holds a CR, LF or NUL character");
    // The message names the command but repeats nothing of the argument, which here is the
    // password.
    EXPECT_FALSE(ftp().errorString().contains("DELE"));
}

// A handler that runs while an operation waits (a click during a transfer) may not start a
// second one on the same control connection.
TEST_F(FakeServerTest, RefusesASecondOperationWhileOneWaits) {
    // The script needs the server object, which exists only once StartLoggedIn has begun. It reads
    // this pointer after a CWD has come, and the test sends that CWD after setting the pointer.
    FakeFtpServer* fake = nullptr;
    StartLoggedIn([&fake](FakeFtpPeer& peer) {
        peer.Next();  // CWD
        fake->WaitForSignal();
        peer.Send("250 ok\r\n");
        peer.Answer("PWD", "257 \"/after\"");
    });
    fake = server_.get();
    int idles = 0;
    // Busy must already be false when idle is emitted, so that a listener can start the next
    // operation from its handler.
    QObject::connect(&ftp(), &FtpConnection::idle, [this, &idles] {
        EXPECT_FALSE(ftp().IsBusy());
        ++idles;
    });
    bool nestedResult = true;
    QString nestedError;
    // Runs as soon as events are processed, which first happens inside ChangeFolder's wait. It
    // tries the second operation there and then releases the fake, so that CWD can end.
    QTimer::singleShot(0, [&] {
        QString folder;
        nestedResult = ftp().CurrentFolder(&folder);
        nestedError = ftp().errorString();
        server_->Signal();
    });
    EXPECT_TRUE(ftp().ChangeFolder("/slow")) << Error();
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, "FTP connection busy: PWD refused while CWD waits for the server");
    EXPECT_EQ(idles, 1) << "once, when CWD ended; the refused PWD never started";
    QString folder;
    ASSERT_TRUE(ftp().CurrentFolder(&folder));
    EXPECT_EQ(folder, "/after");
    // A single PWD, the one sent after CWD had ended: the refused one never reached the server.
    EXPECT_EQ(server_->Received().mid(3), QStringList({"CWD /slow", "PWD"}));
}

// CPU time of the calling thread, not time on the clock: sleep does not count, and neither does
// the fake's thread. 2 s and 345678901 ns give 2345. Two readings can be compared only when taken
// on the same thread.
qint64 ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Quitting the program during an upload: Qt makes every nested QEventLoop::exec() return at once
// from then until the outermost loop has returned. The wait must still see its sockets, finish
// the file and sleep meanwhile: the server holds its final reply for a quiet while.
TEST_F(FakeServerTest, AnUploadGoesOnAfterTheApplicationIsToldToQuit) {
    constexpr int kQuietMs = 500;
    QByteArray content;
    // Numbered lines up to 3 MiB, so that a lost, doubled or swapped block shows in the
    // comparison. The size also keeps the upload going well past its first progress report, where
    // the quit comes.
    for (int line = 0; content.size() < 3 * 1024 * 1024; ++line) {
        content += QByteArray::number(line) + "\tPositionerInUse = Pos\r\n";
    }
    auto received = std::make_shared<std::string>();  // read once the fake's thread is joined
    FakeFtpServer* fake = nullptr;
    StartLoggedIn([received, &fake](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("STOR", "150 Ok to send data.");
        *received = peer.ReceiveData();
        fake->WaitForSignal();
        peer.Send("226 Transfer complete.\r\n");
        peer.Answer("RNFR system.ini.uploading", "350 Ready.");
        peer.Answer("RNTO system.ini", "250 Renamed.");
    });
    fake = server_.get();
    ftp().SetOperationTimeout(5000);  // what a blind wait runs into
    const QString local = temp_.filePath("system.ini");
    ASSERT_TRUE(WriteFileBytes(local, content));
    bool quitCalled = false;
    qint64 cpuAtQuit = 0;
    QObject::connect(&ftp(), &FtpConnection::transferProgress, [&] {
        // exchange returns the old value, so only the first progress report quits the application
        // and starts the clock.
        if (!std::exchange(quitCalled, true)) {
            QCoreApplication::exit(0);
            cpuAtQuit = ThreadCpuMs();
            // Releases the final reply after the quiet while. This timer is itself an event, so it
            // fires only if the upload's wait still processes events after the quit.
            QTimer::singleShot(kQuietMs, &ftp(), [this] { server_->Signal(); });
        }
    });
    int idles = 0;
    QObject::connect(&ftp(), &FtpConnection::idle, [&idles] { ++idles; });
    bool uploaded = false;
    qint64 cpuAfterQuit = -1;
    // As in the program, the operation runs inside the application's own loop, which the last
    // exit() ends once the operation has returned.
    QTimer::singleShot(0, [&] {
        uploaded = ftp().Upload(local, "system.ini");
        // Counts from the quit on, so the work before it is left out.
        cpuAfterQuit = ThreadCpuMs() - cpuAtQuit;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    ASSERT_TRUE(quitCalled) << "no progress was reported";
    EXPECT_TRUE(uploaded) << Error();
    EXPECT_EQ(idles, 1);
    // Half of the quiet while, 250 ms. A wait that spun instead of sleeping would use up nearly
    // all of the 500 ms.
    EXPECT_LT(cpuAfterQuit, kQuietMs / 2) << "ms of CPU time spent while waiting";
    server_.reset();
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes of
    // content.
    EXPECT_TRUE(*received == content.toStdString())
        << "the server got " << received->size() << " of " << content.size() << " bytes";
}

TEST_F(FakeServerTest, MasksThePasswordInTheTrace) {
    QStringList sent;
    // Attached before the log-in, as the password is sent during Connect.
    QObject::connect(&ftp(), &FtpConnection::protocolLine,
                     [&sent](bool isSent, const QString& text) {
                         if (isSent) {
                             sent << text;
                         }
                     });
    StartLoggedIn([](FakeFtpPeer&) {});
    EXPECT_EQ(sent, QStringList({"USER u", "PASS ****", "TYPE I"}));
    // The server did get the real password at index 1, after USER: only the reported line is
    // masked, not what is sent.
    EXPECT_EQ(server_->Received()[1], "PASS pw-never-shown");
}

TEST_F(FakeServerTest, RecordsTheTypeWhileClosedAndSendsItAtLogIn) {
    Start([](FakeFtpPeer& peer) { peer.LogIn(); });
    EXPECT_EQ(ftp().CurrentTransferType(), TransferType::Image);
    // With no connection open there is nothing to send, so the call succeeds by recording the
    // type. Connect then sends TYPE A where the default, Image, would have given TYPE I.
    EXPECT_TRUE(ftp().SetTransferType(TransferType::Text));
    EXPECT_EQ(ftp().CurrentTransferType(), TransferType::Text);
    ASSERT_TRUE(ftp().Connect()) << Error();
    EXPECT_EQ(server_->Received().last(), "TYPE A");
}

}  // namespace
}  // namespace quorvel::ftp::test
