// The FTP service against scripted servers: operations in their order on the service's thread,
// an end dropped with its context, the window's thread free while a transfer is held, and the
// end of the program during a transfer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>
#include <string>

#include "ftp/ftpservice.h"
#include "platform/stallmeter.h"
#include "tests/integration/ftp/fakeftpserver.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::FtpSettled;
using quorvel::test::ReadFileBytes;
using quorvel::test::WaitUntil;
using quorvel::test::WriteFileBytes;

// Plays scripted FTP dialogues to the service over the loopback address and checks what its
// callers see. A fixture method starts the fake server with a script and logs in; the script then
// runs beside the test, halting at WaitForSignal until it is signalled or its time is up. Work is
// given to Run as two functions: the first uses the session and its result goes to the second, the
// end. Between the steps the tests wait in WaitUntil or FtpSettled, and two of them destroy the
// service during a transfer to see how it ends.
constexpr int kHoldMs = 10000;  // how long a script holds a transfer unless signalled

class ServiceTest : public testing::Test {
protected:
    // The script plays the login before the test's own part. The server is made first because
    // ConnectFtp needs its port, and afterLogIn is copied into the script because the script runs
    // on after this method has returned.
    void StartLoggedIn(std::function<void(FakeFtpPeer&)> afterLogIn) {
        server_ = std::make_unique<FakeFtpServer>([afterLogIn](FakeFtpPeer& peer) {
            peer.LogIn();
            afterLogIn(peer);
        });
        const auto connected =
            quorvel::test::ConnectFtp(*service_, {"127.0.0.1", server_->Port(), "u", "pw", false});
        ASSERT_TRUE(connected && connected->done)
            << (connected ? connected->error.toStdString() : "");
    }
    // A RETR whose data stops after its first part until the test signals (or the hold ends).
    void HoldRetrMidway() {
        // The script looks up server_ when it reaches the hold, not when the lambda is made: at
        // that moment StartLoggedIn has yet to create the server.
        StartLoggedIn([this](FakeFtpPeer& peer) {
            peer.AcceptPort();
            peer.Answer("RETR", "150 Here it comes");
            peer.ServeDataInTwo(
                "first part, ", [this] { server_->WaitForSignal(kHoldMs); }, "the rest");
            peer.Send("226 Done\r\n");
        });
    }
    // The work runs later on the service's thread, so local is captured by value. ended is written
    // through its pointer and must outlive the operation; it stays empty until the end has run,
    // which is how the tests tell whether it did.
    void Download(const QString& local, std::optional<FtpOutcome>* ended) {
        service_->Run<FtpOutcome>(
            nullptr,
            [local](FtpSession& session) {
                return session.Outcome(session.Connection().Download("f.dat", local));
            },
            [ended](const FtpOutcome& outcome) { *ended = outcome; });
    }
    bool Received(const QString& line) const { return server_->Received().contains(line); }

    QTemporaryDir temp_;
    std::unique_ptr<FakeFtpServer> server_;
    // Destroyed before the server and the folder, so operations still under way end while both
    // exist.
    std::unique_ptr<FtpService> service_ = std::make_unique<FtpService>();  // goes first
};

TEST_F(ServiceTest, OperationsRunInOrderOffTheWindowsThreadAndAGoneContextDropsItsEnd) {
    // A different folder for each PWD: the texts that arrive in ends show both the order and whose
    // end was dropped.
    StartLoggedIn([this](FakeFtpPeer& peer) {
        for (const char* folder : {"/one", "/two", "/three"}) {
            peer.Answer("PWD", std::string("257 \"") + folder + "\"");
        }
        server_->WaitForSignal(kHoldMs);  // connected until the test ends
    });
    QStringList ends;
    // Written on the service's thread and read here after FtpSettled has returned. The |= below
    // keeps a hit from any of the three operations.
    bool onWindowsThread = false;
    const auto pwd = [&](QObject* context) {
        service_->Run<QString>(
            context,
            [&onWindowsThread](FtpSession& session) {
                onWindowsThread |= QThread::currentThread() == qApp->thread();
                QString folder;
                session.Connection().CurrentFolder(&folder);
                return folder;
            },
            [&ends](const QString& folder) { ends << folder; });
    };
    QObject kept;
    auto gone = std::make_unique<QObject>();
    pwd(&kept);
    pwd(gone.get());
    pwd(nullptr);
    EXPECT_TRUE(service_->IsBusy());
    EXPECT_EQ(service_->State(), FtpState::Busy);
    // The second context goes before the wait below lets the ends arrive. Its work must still run,
    // so the server sees three PWD lines, while "/two" is missing from ends.
    gone.reset();
    ASSERT_TRUE(FtpSettled(*service_));
    EXPECT_EQ(ends, QStringList({"/one", "/three"}));
    EXPECT_EQ(server_->Received().filter("PWD").size(), 3) << "the dropped end's work ran";
    EXPECT_FALSE(onWindowsThread);
    EXPECT_EQ(service_->State(), FtpState::Connected);
}

TEST_F(ServiceTest, TheWindowsThreadHandlesEventsWhileADownloadIsHeld) {
    HoldRetrMidway();
    qint64 arrived = 0;
    QObject::connect(service_.get(), &FtpService::transferProgress,
                     [&arrived](TransferDirection, qint64 bytes) { arrived = bytes; });
    std::optional<FtpOutcome> ended;
    platform::StallMeter meter;
    Download(temp_.filePath("f.dat"), &ended);
    // Progress above zero proves that the download has got as far as the hold; without this wait
    // the checks below could pass before any data had moved.
    ASSERT_TRUE(WaitUntil([&] { return arrived > 0; })) << "the first part";
    constexpr int kHeldMs = 400;
    // The condition is never true, so this handles events for the full 400 ms; its false result is
    // expected and dropped.
    static_cast<void>(WaitUntil([] { return false; }, kHeldMs));
    EXPECT_TRUE(quorvel::test::StayedLive(meter, kHeldMs));
    EXPECT_FALSE(ended.has_value());
    EXPECT_EQ(service_->State(), FtpState::Busy);
    server_->Signal();
    ASSERT_TRUE(FtpSettled(*service_));
    ASSERT_TRUE(ended && ended->done) << (ended ? ended->error.toStdString() : "");
    EXPECT_EQ(ReadFileBytes(temp_.filePath("f.dat")), "first part, the rest");
}

// The program ends during a download: it is cut, not waited for; the last good copy stays and
// no temporary is left beside it.
TEST_F(ServiceTest, EndingDuringADownloadCutsItAndKeepsTheLastGoodCopy) {
    HoldRetrMidway();
    const QString local = temp_.filePath("f.dat");
    // The older copy lies under the target name before the download starts, so a download that
    // wrote straight into that file would spoil it and be noticed.
    ASSERT_TRUE(WriteFileBytes(local, "last good copy"));
    bool progressed = false;
    QObject::connect(service_.get(), &FtpService::transferProgress,
                     [&progressed] { progressed = true; });
    std::optional<FtpOutcome> ended;
    Download(local, &ended);
    ASSERT_TRUE(WaitUntil([&] { return progressed; })) << "the first part";
    QElapsedTimer ending;
    ending.start();
    service_.reset();
    // The script holds for 10000 ms, so an end that waited for it would take about that long;
    // anything under 5000 ms means that the transfer was cut.
    EXPECT_LT(ending.elapsed(), kHoldMs / 2) << "the end waited for the held transfer";
    EXPECT_FALSE(ended.has_value()) << "no end runs after the service is gone";
    EXPECT_EQ(ReadFileBytes(local), "last good copy");
    // Hidden files are listed too, so a temporary with a leading dot would also show.
    EXPECT_EQ(QDir(temp_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"f.dat"}));
}

// An upload under way is let end with its file in place under its name.
TEST_F(ServiceTest, EndingDuringAnUploadLetsItEndWhole) {
    // Shared by the script and the test, as the script fills it on its own side while the test
    // goes on.
    auto received = std::make_shared<std::string>();
    StartLoggedIn([this, received](FakeFtpPeer& peer) {
        peer.AcceptPort();
        peer.Next();                  // STOR
        server_->WaitForSignal(500);  // the server slow to say yes: the end comes meanwhile
        peer.Send("150 Ok to send data.\r\n");
        *received = peer.ReceiveData();
        peer.Send("226 Done\r\n");
        peer.Answer("RNFR up.bin.uploading", "350 Ready.");
        peer.Answer("RNTO up.bin", "250 Renamed.");
    });
    const QByteArray bytes(256 * 1024, 'u');
    const QString local = temp_.filePath("up.bin");
    ASSERT_TRUE(WriteFileBytes(local, bytes));
    service_->Run<bool>(
        nullptr,
        [local](FtpSession& session) { return session.Connection().Upload(local, "up.bin"); }, {});
    // The STOR has arrived and the script is in its 500 ms pause before the 150 reply, so the
    // service is destroyed before the server has asked for any data.
    ASSERT_TRUE(WaitUntil([&] { return Received("STOR up.bin.uploading"); })) << "the STOR sent";
    service_.reset();
    // The script writes *received, so it is read once the script has ended.
    ASSERT_TRUE(WaitUntil([&] { return server_->Done(); })) << "the script's end";
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 262144 bytes of text.
    EXPECT_TRUE(*received == bytes.toStdString()) << received->size() << " bytes arrived";
    EXPECT_TRUE(Received("RNTO up.bin")) << "renamed over the target";
}

}  // namespace
}  // namespace quorvel::ftp::test
