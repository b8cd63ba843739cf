// What a download may bring: no more than the caller's limit for its file, announced or sent,
// whatever comes before the server's yes, and no less than the server announced. Either way
// the last good local copy stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/appstate.h"
#include "ftp/ftpconnection.h"
#include "ftp/nclientftp.h"
#include "ftp/readlimits.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "tests/integration/ftp/fakeftpserver.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WriteFileBytes;

constexpr char kLastGood[] = "last good copy";

QString TooLargeText(const QString& name, const QString& limit) {
    return QStringLiteral(
               "RETR %1 stopped: %1 is larger than %2, the most the program reads of it; the last "
               "good local copy is kept")
        .arg(name, limit);
}

// A fresh connection logged in to a fake server, a last good copy of f.dat in a temp folder.
class BoundedReadTest : public testing::Test {
protected:
    void StartLoggedIn(const FakeFtpServer::Script& afterLogIn) {
        server_ = std::make_unique<FakeFtpServer>([afterLogIn](FakeFtpPeer& peer) {
            peer.LogIn();
            afterLogIn(peer);
        });
        ftp_.SetHost("127.0.0.1");
        ftp_.SetPort(server_->Port());
        ftp_.SetUser("u");
        ftp_.SetPassword("pw");
        ASSERT_TRUE(ftp_.Connect()) << Error();
        ASSERT_TRUE(WriteFileBytes(Local(), kLastGood));
    }
    QString Local() const { return temp_.filePath("f.dat"); }
    std::string Error() const { return ftp_.errorString().toStdString(); }
    void ExpectLastGoodCopyKept() {
        EXPECT_EQ(ReadFileBytes(Local()), kLastGood);
        EXPECT_EQ(QDir(temp_.path()).entryList(QDir::Files), QStringList({"f.dat"}))
            << "no temporary left";
    }

    QTemporaryDir temp_;
    std::unique_ptr<FakeFtpServer> server_;
    FtpConnection ftp_;  // destroyed first, so the fake's script sees the client close
};

struct Served {
    const char* name;
    const char* sizeReply;    // to a SIZE just before the RETR; none asked when null
    const char* preliminary;  // the RETR's 150 reply
    int bytes;                // sent on the data connection
    qint64 maxBytes;
    const char* error;  // null: the file comes whole
};

class ServedTest : public BoundedReadTest, public testing::WithParamInterface<Served> {};

TEST_P(ServedTest, ComesWholeOrFailsKeepingTheLastGoodCopy) {
    const Served served = GetParam();
    StartLoggedIn([served](FakeFtpPeer& peer) {
        if (served.sizeReply != nullptr) peer.Answer("SIZE", served.sizeReply);
        peer.AcceptPort();
        peer.Answer("RETR", served.preliminary);
        peer.ServeData(std::string(served.bytes, 'd'));
        peer.Send("226 Transfer complete.\r\n");
        peer.Answer("PWD", "257 \"/still/here\"");
    });
    if (served.sizeReply != nullptr) ftp_.Size("f.dat");
    const bool arrived = ftp_.Download("f.dat", Local(), served.maxBytes);
    if (served.error == nullptr) {
        EXPECT_TRUE(arrived) << Error();
        EXPECT_EQ(ReadFileBytes(Local()), QByteArray(served.bytes, 'd'));
    } else {
        EXPECT_FALSE(arrived);
        EXPECT_EQ(Error(), served.error);
        ExpectLastGoodCopyKept();
    }
    QString folder;
    EXPECT_TRUE(ftp_.CurrentFolder(&folder)) << "still in step: " << Error();
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ServedTest,
    testing::Values(
        Served{"ShortOfThe150Count", nullptr,
               "150 Opening BINARY mode data connection for f.dat (2147483648 bytes).", 10,
               8 * kMiB * 1024,
               "RETR f.dat failed: 10 bytes arrived of the 2147483648 the server announced; the "
               "last good local copy is kept"},
        Served{"ShortOfTheSizeAnswer", "213 100", "150 Opening", 10, 1024,
               "RETR f.dat failed: 10 bytes arrived of the 100 the server announced; the last good "
               "local copy is kept"},
        Served{"AsAnnounced", "213 10", "150 Opening (10 bytes)", 10, 1024, nullptr},
        Served{"AnnouncedAboveTheLimit", nullptr, "150 Opening (1025 bytes)", 1025, 1024,
               "RETR f.dat stopped: f.dat is larger than 1 KiB, the most the program reads of it; "
               "the last good local copy is kept"},
        Served{"SentAboveTheLimit", nullptr, "150 Opening", 1025, 1024,
               "RETR f.dat stopped: f.dat is larger than 1 KiB, the most the program reads of it; "
               "the last good local copy is kept"},
        Served{"ExactlyTheLimit", nullptr, "150 Opening", 1024, 1024, nullptr}),
    [](const testing::TestParamInfo<Served>& info) { return std::string(info.param.name); });

// In the text type each CR LF arrives as LF and a CR alone stays, wherever the reads cut the
// stream: two bytes in three are CRs here, and the file is cut into some thirty reads.
TEST_F(BoundedReadTest, TextTypeTurnsEachCrLfIntoLfWhereverTheReadsCut) {
    std::string wire;
    std::string local;
    for (int i = 0; i < 2000000; ++i) {
        wire += i % 7 == 0 ? "\r\rx" : "\r\r\n";
        local += i % 7 == 0 ? "\r\rx" : "\r\n";
    }
    wire += '\r';  // a CR at the very end stays too
    local += '\r';
    StartLoggedIn([wire](FakeFtpPeer& peer) {
        peer.Answer("TYPE A", "200 Switching to ASCII mode.");
        peer.AcceptPort();
        peer.Answer("RETR", "150 Opening ASCII mode data connection.");
        peer.ServeData(wire);
        peer.Send("226 Transfer complete.\r\n");
    });
    ASSERT_TRUE(ftp_.SetTransferType(TransferType::Text)) << Error();
    ASSERT_TRUE(ftp_.Download("f.dat", Local())) << Error();
    EXPECT_TRUE(ReadFileBytes(Local()) == QByteArray::fromStdString(local));
}

TEST_F(BoundedReadTest, ASizeAboveTheLimitSendsNoRetr) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.Answer("SIZE", "213 5000");
        peer.Answer("PWD", "257 \"/\"");
    });
    EXPECT_EQ(ftp_.Size("f.dat"), 5000);
    EXPECT_FALSE(ftp_.Download("f.dat", Local(), 4096));
    EXPECT_EQ(ftp_.errorString(), TooLargeText("f.dat", "4 KiB"));
    QString folder;
    EXPECT_TRUE(ftp_.CurrentFolder(&folder)) << Error();
    EXPECT_EQ(server_->Received(),
              QStringList({"USER u", "PASS pw", "TYPE I", "SIZE f.dat", "PWD"}));
    ExpectLastGoodCopyKept();
}

// A listing's 150 reply may count something else: only a file is held to the count.
TEST_F(BoundedReadTest, AListingIsNotHeldToTheCountOfIts150Reply) {
    StartLoggedIn([](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("LIST", "150 Here comes the directory listing (1000 bytes).");
        peer.ServeData("-rw-r--r-- 1 u g 3 Jan 01 12:00 a.tcl\r\n");
        peer.Send("226 Directory send OK.\r\n");
    });
    QStringList lines;
    EXPECT_TRUE(ftp_.List(&lines)) << Error();
    EXPECT_EQ(lines.size(), 1);
}

// The peak of this process's resident memory over `run`, above what it held before.
std::int64_t PeakGrowthBytes(const std::function<void()>& run) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(name, 0) == 0) {
                return std::int64_t{std::stoll(line.substr(std::strlen(name)))} * 1024;
            }
        }
        return std::int64_t{-1};
    };
    const std::int64_t before = field("VmRSS:");
    run();
    return field("VmHWM:") - before;
}

// A server that floods replies while the connection is idle: they are dropped as they come,
// and the next command is answered in step.
TEST_F(BoundedReadTest, RepliesFloodedWhileIdleAreNotHeld) {
    constexpr int kReplies = 500000;
    StartLoggedIn([](FakeFtpPeer& peer) {
        std::string flood;
        for (int i = 0; i < kReplies; ++i) flood += "200 unasked\r\n";
        peer.Send(flood);
        peer.Answer("PWD", "257 \"/after\"");
    });
    int seen = 0;
    QObject::connect(&ftp_, &FtpConnection::protocolLine, [&seen](bool sent, const QString&) {
        if (!sent) ++seen;
    });
    const std::int64_t growth = PeakGrowthBytes([&] {
        EXPECT_TRUE(quorvel::test::WaitUntil([&] { return seen == kReplies; }, 30000))
            << "the flood read; " << seen << " lines";
    });
    QString folder;
    EXPECT_TRUE(ftp_.CurrentFolder(&folder)) << Error();
    EXPECT_EQ(folder, "/after");
    EXPECT_LT(growth, 16 * kMiB) << "peak growth of " << growth << " bytes";
}

struct Oversized {
    const char* name;
    qint64 limit;
};

class OversizedTest : public BoundedReadTest, public testing::WithParamInterface<Oversized> {};

// A hostile server sends on the data connection before its 150 reply, announces nothing, and
// goes on to four times the file's limit, and more than the sockets' buffers hold, so that it
// ends only once the client has cut the data connection. A small download first pays what any
// first transfer costs the process (its threads' memory, the sockets' notifiers), which would
// otherwise count against the smallest limits.
TEST_P(OversizedTest, StopsAtTheLimitWithinThreeTimesItInMemory) {
    const Oversized file = GetParam();
    const std::int64_t total = std::max(4 * file.limit, 64 * kMiB);
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    StartLoggedIn([total, sent](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Answer("RETR", "150 Opening BINARY mode data connection (4 bytes).");
        peer.ServeData("warm");
        peer.Send("226 Transfer complete.\r\n");
        peer.AcceptPort();
        peer.Next();  // RETR
        std::thread data([&peer, total, sent] { peer.ServeFiller(total, sent.get()); });
        // The 150 once the client holds the data back, or has taken it all.
        std::int64_t seen = -1;
        for (int ticks = 0; ticks < 600 && *sent < total && *sent != seen; ++ticks) {
            seen = *sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        peer.Send("150 Opening BINARY mode data connection.\r\n");
        data.join();
        peer.Send("426 Connection closed; transfer aborted.\r\n");
    });
    ASSERT_TRUE(ftp_.Download("warm.txt", temp_.filePath("warm.txt"), file.limit)) << Error();
    ASSERT_TRUE(QFile::remove(temp_.filePath("warm.txt")));
    bool arrived = true;
    const std::int64_t growth =
        PeakGrowthBytes([&] { arrived = ftp_.Download(file.name, Local(), file.limit); });
    EXPECT_FALSE(arrived);
    EXPECT_EQ(ftp_.errorString(), TooLargeText(file.name, LimitText(file.limit)));
    EXPECT_LT(growth, 3 * file.limit) << "peak growth of " << growth << " bytes";
    RecordProperty("peak_growth_bytes", std::to_string(growth));
    ExpectLastGoodCopyKept();
}

INSTANTIATE_TEST_SUITE_P(ControllerFiles, OversizedTest,
                         testing::Values(Oversized{"system.ini", kSystemIniMaxBytes},
                                         Oversized{"editor.txt", kEditorFileMaxBytes},
                                         Oversized{"Gathering.dat", kGatheringFileMaxBytes}),
                         [](const testing::TestParamInfo<Oversized>& info) {
                             return QString::fromLatin1(info.param.name).remove('.').toStdString();
                         });

// The FTP window's editor, against the emulator: a file above its limit is refused at the size
// the click asks, and the editor and the last good local copy stay as they were.
TEST(EditorLimit, AFileAboveItIsRefusedWithAMessage) {
    QTemporaryDir dir;
    quorvel::test::ScopedScriptedDialogs dialogs;
    quorvel::test::EmulatorRig controller;
    ASSERT_TRUE(controller.Start(dir.path()));
    ASSERT_TRUE(controller.Connect());
    core::AppState& state = controller.State();
    state.settingsFile = std::make_unique<platform::IniFile>(dir.filePath("XPS.INI"));
    state.secrets = std::make_unique<platform::SecretStore>(dir.filePath("key"));
    ASSERT_TRUE(WriteFileBytes(dir.filePath("xps/Admin/Config/big.txt"),
                               QByteArray(kEditorFileMaxBytes + 1, 'x')));
    ASSERT_TRUE(WriteFileBytes(state.TempFolder + "big.txt", kLastGood));
    FtpService service;
    TFNClientFTP window(service);
    window.Attach(state, controller.Pool());
    const auto connected = quorvel::test::ConnectFtp(service, LogInOf(state.settings));
    ASSERT_TRUE(connected && connected->done);
    quorvel::test::FindChild<QPushButton>(window, "BitBtn2")->click();  // "Config files"
    ASSERT_TRUE(quorvel::test::FtpSettled(service));
    auto* editor = quorvel::test::FindChild<QPlainTextEdit>(window, "RichEdit1");
    editor->setPlainText("kept");
    int row = 0;
    while (row < window.ListingEntries().size() && window.ListingEntries()[row].name != "big.txt") {
        ++row;
    }
    ASSERT_LT(row, window.ListingEntries().size()) << "big.txt listed";
    window.ListBox1Click(row);
    ASSERT_TRUE(quorvel::test::FtpSettled(service));
    EXPECT_EQ(dialogs->Messages(), QStringList({TooLargeText("big.txt", "512 KiB")}));
    EXPECT_EQ(editor->toPlainText(), "kept");
    EXPECT_EQ(ReadFileBytes(state.TempFolder + "big.txt"), kLastGood);
}

// "Read from PC" holds a local file to the same limit, before the editor is emptied.
TEST(EditorLimit, ReadFromPcRefusesAFileAboveIt) {
    QTemporaryDir dir;
    quorvel::test::ScopedScriptedDialogs dialogs;
    const QString path = dir.filePath("big.TRJ");
    ASSERT_TRUE(WriteFileBytes(path, QByteArray(kEditorFileMaxBytes + 1, 'x')));
    FtpService service;
    TFNClientFTP window(service);
    auto* editor = quorvel::test::FindChild<QPlainTextEdit>(window, "RichEdit1");
    editor->setPlainText("kept");
    dialogs->QueueFileName(path);
    quorvel::test::FindChild<QPushButton>(window, "BitBtn7")->click();  // "Read from PC"
    EXPECT_EQ(dialogs->Messages(),
              QStringList({path + " is larger than 512 KiB, the most the editor opens: nothing "
                                  "is loaded"}));
    EXPECT_EQ(editor->toPlainText(), "kept");
}

}  // namespace
}  // namespace quorvel::ftp::test
