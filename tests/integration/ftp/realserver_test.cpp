// The client and the FTP window against real servers: the emulator's, pyftpdlib and vsftpd.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "ftp/ftpfiles.h"
#include "ftp/nclientftp.h"
#include "ftp/textcodec.h"
#include "tests/integration/ftp/realftpservers.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WriteFileBytes;

// The log-in tried on the servers; SetUp passes it through UserOf, since vsftpd accepts the
// anonymous user alone.
const QString kUser = QStringLiteral("Administrator");
// NeverTracesOrLogsThePassword searches the trace and the log for this text, so it has to be
// something no ordinary protocol line contains.
const QString kPassword = QStringLiteral("s3cret-Pa55");
// LF line ends, an empty line and tabs before a key: TextTypeKeepsLocalLineEndsBothWays depends on
// the bare LFs, and RunsTheStartUpSequence on the tab, which the editor is expected to drop.
const QByteArray kSystemIni = "[GROUPS]\nSingleAxisInUse = G1\n\n[G1]\n\tPositionerInUse = Pos\n";
// CR LF, a lone LF, a zero byte and 0xff together, so a transfer that converts or stops at one of
// them shows. The length is passed because the array would otherwise end at the zero byte, after
// 22 bytes.
const QByteArray kGathering = QByteArray("0.0001\tcol1\tcol2\r\n1\t2\n\x00\xff binary\r", 25);

// The service's connection called as the blocking client it is, each call an operation on the
// service's thread that the test waits for: the window shows what the calls change.
class ServiceConnection {
public:
    // Keeps a reference, so the service has to outlive this object.
    explicit ServiceConnection(FtpService& service) : service_(service) {}

    void SetHost(const QString& host) { logIn_.host = host; }
    void SetPort(quint16 port) { logIn_.port = port; }
    void SetUser(const QString& user) { logIn_.user = user; }
    void SetPassword(const QString& password) { logIn_.password = password; }
    // The log-in goes to the service as well as to the connection, which gets it inside Call.
    bool Connect() {
        service_.SetLogIn(logIn_);
        return Call([](FtpConnection& c) { return c.Connect(); });
    }
    bool Disconnect() {
        return Call([](FtpConnection& c) { return c.Disconnect(); });
    }
    bool IsConnected() {
        return Call([](FtpConnection& c) { return c.IsConnected(); });
    }
    TransferType CurrentTransferType() {
        return Call([](FtpConnection& c) { return c.CurrentTransferType(); });
    }
    bool SetTransferType(TransferType type) {
        return Call([type](FtpConnection& c) { return c.SetTransferType(type); });
    }
    // The step writes through the caller's pointer from the service's thread; this relies on Call
    // waiting for the operation before it returns.
    bool CurrentFolder(QString* folder) {
        return Call([folder](FtpConnection& c) { return c.CurrentFolder(folder); });
    }
    // The strings are captured by value, so the step that runs on the service's thread has its own
    // copies.
    bool Download(const QString& remote, const QString& local) {
        return Call([=](FtpConnection& c) { return c.Download(remote, local); });
    }
    bool Upload(const QString& local, const QString& remote) {
        return Call([=](FtpConnection& c) { return c.Upload(local, remote); });
    }
    qint64 Size(const QString& remote) {
        return Call([=](FtpConnection& c) { return c.Size(remote); });
    }
    // The error that came back with the last finished call, kept here so that the test's thread
    // need not touch the connection to read it.
    QString errorString() const { return error_; }

private:
    // The connection's settings for Connect are the log-in's; the call waits for its end.
    template <typename Step>
    auto Call(Step step) -> decltype(step(std::declval<FtpConnection&>())) {
        using Result = decltype(step(std::declval<FtpConnection&>()));
        // Stays empty if the operation never reports its end. The caller then gets Result{}, which
        // is false for a bool and 0 for a size, beside the failed expectation below.
        std::optional<Result> result;
        // The first function works on the session; the second brings its result and error back
        // into this object. The log-in is copied into the first one, so a later SetHost or
        // SetPassword cannot alter an operation already queued.
        service_.Run<std::pair<Result, QString>>(
            nullptr,
            [logIn = logIn_, step](FtpSession& session) {
                FtpConnection& c = session.Connection();
                c.SetHost(logIn.host);
                c.SetPort(logIn.port);
                c.SetUser(logIn.user);
                c.SetPassword(logIn.password);
                Result r = step(c);
                // Result and error text are taken in the same operation, so the error belongs to
                // this call and not to one run after it.
                return std::make_pair(r, c.errorString());
            },
            [this, &result](const std::pair<Result, QString>& ended) {
                // Writes to a local variable of Call, which is why Call must not return before the
                // service has settled.
                result = ended.first;
                error_ = ended.second;
            });
        EXPECT_TRUE(quorvel::test::FtpSettled(service_));
        return result.value_or(Result{});
    }

    // Shared with the window under test: both use the same connection, so a folder or transfer
    // type changed here is also the window's.
    FtpService& service_;
    // Changed by the setters on the test's side and applied at the next call; a new port therefore
    // has no effect on a connection already open until Connect is called again.
    FtpLogIn logIn_;
    QString error_;
};

// Each test gets a fresh served tree, a fresh local folder, its own server, and a window and a
// blocking client that share one service. The tests act through the client or the window, then
// compare the window's state, the protocol trace and the files on disk on both sides.
class RealServerTest : public testing::TestWithParam<ServerKind> {
protected:
    // Skips before anything is created when the server kind cannot run here. The tree is filled
    // before Serve, because starting vsftpd is what makes the existing files readable and the
    // folders writable for its user.
    void SetUp() override {
        const QString unavailable = WhyUnavailable(GetParam());
        if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
        // mkpath creates the parents too, so Admin and Admin/Public need no entry of their own.
        // Admin/Empty gets no file, for the test of an empty listing.
        for (const char* folder :
             {"Admin/Config", "Admin/Public/Scripts", "Admin/Public/Trajectories", "Admin/Empty"}) {
            ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
        }
        ASSERT_TRUE(WriteFileBytes(Served("Admin/Config/system.ini"), kSystemIni));
        ASSERT_TRUE(WriteFileBytes(Served("Admin/Public/Gathering.dat"), kGathering));
        // One name with a space and one without: the listing must keep "b script.tcl" as one name.
        ASSERT_TRUE(WriteFileBytes(Served("Admin/Public/Scripts/a.tcl"), "puts a\n"));
        ASSERT_TRUE(WriteFileBytes(Served("Admin/Public/Scripts/b script.tcl"), "puts b\n"));
        Serve();
        ftp().SetHost("127.0.0.1");
        ftp().SetUser(UserOf(GetParam(), kUser));
        ftp().SetPassword(kPassword);
        // Connected before any test connects, so the trace starts with the log-in.
        QObject::connect(&service_, &FtpService::protocolLine,
                         [this](bool, const QString& text) { trace_ << text; });
        // QTemporaryDir's path has no slash at its end, so it is added here.
        state_.TempFolder = temp_.path() + '/';
        window_.Attach(state_, pool_);
    }
    // The tree served (again) with these faults.
    void Serve(const ServerFaults& faults = {}) {
        QString error;
        server_.reset();
        server_ = StartRealServer(GetParam(), root_.path(), UserOf(GetParam(), kUser), kPassword,
                                  &error, faults);
        ASSERT_TRUE(server_) << error.toStdString();
        ftp().SetPort(server_->Port());
    }

    ServiceConnection& ftp() { return ftp_; }
    // The window's ShowRemoteFolder, waited for.
    FtpOutcome Show(const QString& folder) {
        std::optional<FtpOutcome> shown;
        window_.ShowRemoteFolder(folder, [&shown](const FtpOutcome& outcome) { shown = outcome; });
        EXPECT_TRUE(quorvel::test::FtpSettled(service_));
        return shown.value_or(FtpOutcome::Failed("no end"));
    }
    QString Served(const QString& path) const { return root_.filePath(path); }
    // The client's last error and every protocol line so far, for a failure's report.
    std::string Why() const {
        return ("error: " + ftp_.errorString() + "\ntrace:\n" + trace_.join('\n')).toStdString();
    }
    QString Local(const QString& name) const { return temp_.filePath(name); }
    QString Label3() const { return window_.findChild<QLabel*>("Label3")->text(); }
    // Reads the widget itself rather than the window's own list, so that tests can compare what is
    // displayed with ListingLines.
    QStringList ListBox1() const {
        QStringList items;
        const auto* list = window_.findChild<QListWidget*>("ListBox1");
        for (int i = 0; i < list->count(); ++i) {
            items << list->item(i)->text();
        }
        return items;
    }
    // Sorted: servers list in their own order.
    QStringList EntryNames() const {
        QStringList names;
        for (const FtpListEntry& entry : window_.ListingEntries()) {
            names << entry.name;
        }
        names.sort();
        return names;
    }
    // Null when the listing has no such name; a caller that dereferences the result should first
    // assert the names, as ListsFoldersAndFilesWithTheirKinds does.
    const FtpListEntry* Entry(const QString& name) const {
        for (const FtpListEntry& entry : window_.ListingEntries()) {
            if (entry.name == name) {
                return &entry;
            }
        }
        return nullptr;
    }
    // The folder text with a backslash, as the program uses it.
    QString Scripts() const { return QStringLiteral("Public\\Scripts"); }
    // "Save in XPS" with this name answered, and its upload ended.
    void SaveInXps(const QString& name) {
        dialogs_->QueueInput(name);
        window_.BitBtn3Click();
        ASSERT_TRUE(quorvel::test::FtpSettled(service_));
    }
    QString EditorText() const {
        return window_.findChild<QPlainTextEdit*>("RichEdit1")->toPlainText();
    }
    // Hidden files are included so that a leftover temporary with a leading dot would show.
    // Folders are left out, and QDir sorts by name, so the result can be compared with a fixed
    // list.
    QStringList ServedFiles(const QString& folder) const {
        return QDir(Served(folder)).entryList(QDir::Files | QDir::Hidden);
    }
    // Goes to /Admin first and then to the folder relative to it, so "Public\Scripts" ends in
    // /Admin/Public/Scripts. Needs a running server, whose port Serve has set.
    void ConnectAndShow(const QString& folder) {
        ASSERT_TRUE(ftp().Connect()) << ftp().errorString().toStdString();
        for (const QString& step : {QStringLiteral("/Admin"), folder}) {
            const FtpOutcome shown = Show(step);
            ASSERT_TRUE(shown.done) << shown.error.toStdString();
        }
    }

    // Declared before server_ so that it is destroyed after it: the server is gone before its tree
    // is removed.
    QTemporaryDir root_;
    QTemporaryDir temp_;
    std::unique_ptr<RealFtpServer> server_;
    quorvel::test::ScopedScriptedDialogs dialogs_;
    core::AppState state_;
    core::ConnectionPool pool_;
    // The window and the blocking client are constructed with this service, so it has to stay
    // declared above both.
    FtpService service_;
    TFNClientFTP window_{service_};
    ServiceConnection ftp_{service_};
    QStringList trace_;  // every protocol line, both ways
};

// 530 is FTP's reply for a log-in that was not accepted; the error must carry the server's code,
// and the client must not count as connected.
TEST_P(RealServerTest, RefusesAWrongPassword) {
    if (GetParam() == ServerKind::Vsftpd) GTEST_SKIP() << "its anonymous user takes any password";
    ftp().SetPassword("wrong");
    EXPECT_FALSE(ftp().Connect());
    EXPECT_TRUE(ftp().errorString().startsWith("FTP log-in refused: 530"))
        << ftp().errorString().toStdString();
    EXPECT_FALSE(ftp().IsConnected());
}

// Besides the folder, this fixes two things other tests build on: the transfer type is text after
// a folder is shown, and lines, entries and list box rows have the same count.
TEST_P(RealServerTest, ShowsAFolderReachedInTwoSteps) {
    ConnectAndShow(Scripts());
    EXPECT_EQ(Label3(), "/Admin/Public/Scripts");
    EXPECT_EQ(ftp().CurrentTransferType(), TransferType::Text);
    EXPECT_EQ(EntryNames(), QStringList({"a.tcl", "b script.tcl"}));
    EXPECT_EQ(ListBox1(), window_.ListingLines());
    EXPECT_EQ(window_.ListingLines().size(), window_.ListingEntries().size());
    // Unix-style listings begin with a "total" line that names no file; kept, it would put the
    // rows out of step with the entries.
    for (const QString& line : window_.ListingLines()) {
        EXPECT_FALSE(line.contains("total")) << line.toStdString();
    }
    QString folder;
    ASSERT_TRUE(ftp().CurrentFolder(&folder));
    EXPECT_EQ(folder, "/Admin/Public/Scripts");
}

TEST_P(RealServerTest, ListsFoldersAndFilesWithTheirKinds) {
    ConnectAndShow("Public");
    ASSERT_EQ(EntryNames(), QStringList({"Gathering.dat", "Scripts", "Trajectories"}));
    const FtpListEntry* gathering = Entry("Gathering.dat");
    EXPECT_EQ(gathering->kind, EntryKind::File);
    EXPECT_EQ(gathering->size, kGathering.size());
    EXPECT_EQ(gathering->ownerPermissions.size(), 3);
    // A day of slack either way, because the server may list its times in another time zone than
    // the local one.
    EXPECT_LE(std::abs(gathering->modified.daysTo(QDateTime::currentDateTime())), 1);
    EXPECT_EQ(Entry("Scripts")->kind, EntryKind::Directory);
}

TEST_P(RealServerTest, ShowsAnEmptyFolderAsAnEmptyListing) {
    ConnectAndShow("Empty");
    EXPECT_EQ(Label3(), "/Admin/Empty");
    EXPECT_TRUE(window_.ListingLines().isEmpty());
    EXPECT_TRUE(window_.ListingEntries().isEmpty());
    EXPECT_TRUE(ListBox1().isEmpty());
}

// The second content, 5 bytes against the first 25, would leave a tail of old bytes if the local
// file were overwritten without being cut. The folder check at the end shows that no temporary
// stays behind.
TEST_P(RealServerTest, DownloadingAgainReplacesTheLocalCopy) {
    ConnectAndShow("Public");
    // In the image type bytes travel unchanged, so the size the server reports can be compared
    // with the file's own.
    ASSERT_TRUE(ftp().SetTransferType(TransferType::Image));
    EXPECT_EQ(ftp().Size("Gathering.dat"), kGathering.size());
    QStringList events;
    QObject::connect(&service_, &FtpService::transferBegin, [&events] { events << "begin"; });
    QObject::connect(
        &service_, &FtpService::transferProgress,
        [&events](TransferDirection, qint64 bytes) { events << QString::number(bytes); });
    QObject::connect(&service_, &FtpService::transferEnd, [&events] { events << "end"; });
    ASSERT_TRUE(ftp().Download("Gathering.dat", Local("Gathering.dat")))
        << ftp().errorString().toStdString();
    EXPECT_EQ(ReadFileBytes(Local("Gathering.dat")), kGathering);
    // At least begin, one byte count and end. The number of progress reports in between depends on
    // how the data arrives, so the checks cover the first event and the last two, here "25" and
    // "end".
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), "begin");
    EXPECT_EQ(events.mid(events.size() - 2),
              QStringList({QString::number(kGathering.size()), "end"}));
    ASSERT_TRUE(WriteFileBytes(Served("Admin/Public/Gathering.dat"), "short"));
    ASSERT_TRUE(ftp().Download("Gathering.dat", Local("Gathering.dat")))
        << ftp().errorString().toStdString();
    EXPECT_EQ(ReadFileBytes(Local("Gathering.dat")), "short");
    EXPECT_EQ(QDir(temp_.path()).entryList(QDir::Files), QStringList({"Gathering.dat"}));
}

// Uploads a long content and then a tiny one to the same name, so bytes left over from the first
// would show in the second.
TEST_P(RealServerTest, UploadingAgainReplacesTheRemoteFile) {
    ConnectAndShow("Config");
    ASSERT_TRUE(ftp().SetTransferType(TransferType::Image));
    const QByteArray longer = QByteArray(100000, 'x') + "\r\n\x00\xff";
    for (const QByteArray& content : {longer, QByteArray("tiny")}) {
        ASSERT_TRUE(WriteFileBytes(Local("up.bin"), content));
        ASSERT_TRUE(ftp().Upload(Local("up.bin"), "new.bin")) << Why();
        EXPECT_EQ(ReadFileBytes(Served("Admin/Config/new.bin")), content);
    }
    // Stored beside the target and renamed over it; the server took the rename onto the
    // existing name, so the old file was never deleted first.
    EXPECT_EQ(trace_.filter(QRegularExpression("^(STOR|RNFR|RNTO|DELE) ")),
              QStringList({"STOR new.bin.uploading", "RNFR new.bin.uploading", "RNTO new.bin",
                           "STOR new.bin.uploading", "RNFR new.bin.uploading", "RNTO new.bin"}));
    EXPECT_EQ(ServedFiles("Admin/Config"), QStringList({"new.bin", "system.ini"}));
    // CurrentFolder gives an absolute path, so showing it lists the same folder afresh, now with
    // the uploaded file.
    QString folder;
    ASSERT_TRUE(ftp().CurrentFolder(&folder));
    ASSERT_TRUE(Show(folder).done);
    EXPECT_TRUE(EntryNames().contains("new.bin"));
}

// Many times any chunk or socket buffer, both ways, in both types: in the text type CR LF pairs
// also fall across chunk boundaries.
TEST_P(RealServerTest, MovesFilesManyTimesLargerThanAnyBufferIntact) {
    // 3 MiB, or 3,145,728 bytes.
    constexpr int kBytes = 3 * 1024 * 1024;
    QByteArray lines;
    // Lines such as "0.0001", a tab, "1" and LF. Their lengths grow with the number, so line ends
    // fall at shifting offsets; the content passes kBytes by less than one line.
    for (int line = 0; lines.size() < kBytes; ++line) {
        lines += QByteArray::number(line * 0.0001, 'f', 4) + "\t" + QByteArray::number(line) + "\n";
    }
    QByteArray binary(kBytes, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The count is
    // in 32-bit words: 3,145,728 / 4 = 786,432 fills the array exactly.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(binary.data()), kBytes / 4);
    const struct {
        TransferType type;
        QByteArray content;
    } cases[] = {{TransferType::Image, binary}, {TransferType::Text, lines}};
    ConnectAndShow("Public");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type == TransferType::Text ? "text" : "image");
        ASSERT_TRUE(ftp().SetTransferType(c.type));
        ASSERT_TRUE(WriteFileBytes(Served("Admin/Public/big.dat"), c.content));
        ASSERT_TRUE(ftp().Download("big.dat", Local("big.dat")))
            << ftp().errorString().toStdString();
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes on a failure.
        EXPECT_TRUE(ReadFileBytes(Local("big.dat")) == c.content) << "downloaded bytes differ";
        // Sends the copy just downloaded, so the served up.dat has passed through both directions.
        ASSERT_TRUE(ftp().Upload(Local("big.dat"), "up.dat")) << ftp().errorString().toStdString();
        EXPECT_TRUE(ReadFileBytes(Served("Admin/Public/up.dat")) == c.content)
            << "uploaded bytes differ";
    }
}

// It failed once in a full parallel run and never in hundreds of runs under load since: a
// failure says what the client and the server said, to tell a fault from a stray connection.
TEST_P(RealServerTest, TextTypeKeepsLocalLineEndsBothWays) {
    ConnectAndShow("Config");
    ASSERT_TRUE(ftp().Download("system.ini", Local("system.ini"))) << Why();
    EXPECT_EQ(ReadFileBytes(Local("system.ini")), kSystemIni) << Why();
    ASSERT_TRUE(ftp().Upload(Local("system.ini"), "copy.ini")) << Why();
    EXPECT_EQ(ReadFileBytes(Served("Admin/Config/copy.ini")), kSystemIni) << Why();
}

// What the start-up check does with the connection.
TEST_P(RealServerTest, RunsTheStartUpSequence) {
    ConnectAndShow("Config");
    ASSERT_TRUE(ftp().Download("system.ini", Local("system.ini")));
    ASSERT_TRUE(window_.LoadTextIntoEditor(Local("system.ini")))
        << window_.errorString().toStdString();
    // The editor holds an empty line ahead of the text, and the tab before PositionerInUse is
    // gone. Saving writes both changes out with CR LF ends, so system.use differs from system.ini
    // on purpose.
    EXPECT_EQ(window_.EditorLines(), QStringList({"", "[GROUPS]", "SingleAxisInUse = G1", "",
                                                  "[G1]", "PositionerInUse = Pos"}));
    ASSERT_TRUE(window_.SaveEditorLines(Local("system.use")));
    EXPECT_EQ(ReadFileBytes(Local("system.use")),
              "\r\n[GROUPS]\r\nSingleAxisInUse = G1\r\n\r\n[G1]\r\nPositionerInUse = Pos\r\n");
    // In the image type the CR LF ends of system.use reach the server as they are; the byte
    // comparison below depends on it.
    ASSERT_TRUE(ftp().SetTransferType(TransferType::Image));
    ASSERT_TRUE(ftp().Upload(Local("system.ini"), "system.ini"));
    ASSERT_TRUE(ftp().Upload(Local("system.use"), "system.sav"));
    EXPECT_EQ(ReadFileBytes(Served("Admin/Config/system.sav")), ReadFileBytes(Local("system.use")));
    int disconnects = 0;
    // Connected just before the call, so that the count covers this one Disconnect and must be
    // exactly 1.
    QObject::connect(&service_, &FtpService::disconnected, [&disconnects] { ++disconnects; });
    EXPECT_TRUE(ftp().Disconnect());
    EXPECT_FALSE(ftp().IsConnected());
    EXPECT_EQ(disconnects, 1);
}

// 550 is the server's refusal of the folder. The label, the lines and the list box must still
// agree on the old folder, and a refusal must not cost the connection.
TEST_P(RealServerTest, ARefusedFolderChangeKeepsTheListing) {
    ConnectAndShow(Scripts());
    const QStringList before = window_.ListingLines();
    const FtpOutcome shown = Show("NoSuchFolder");
    EXPECT_FALSE(shown.done);
    EXPECT_TRUE(shown.error.startsWith("CWD NoSuchFolder failed: 550"))
        << shown.error.toStdString();
    EXPECT_EQ(Label3(), "/Admin/Public/Scripts");
    EXPECT_EQ(window_.ListingLines(), before);
    EXPECT_EQ(ListBox1(), before);
    EXPECT_TRUE(ftp().IsConnected());
}

TEST_P(RealServerTest, AClosedConnectionFailsAndChangesNothing) {
    ConnectAndShow(Scripts());
    const QStringList before = window_.ListingLines();
    // A local file under the name to be downloaded: a download that emptied its target before
    // finding the connection closed would destroy it.
    ASSERT_TRUE(WriteFileBytes(Local("a.tcl"), "last good copy"));
    ASSERT_TRUE(ftp().Disconnect());
    const FtpOutcome shown = Show("/Admin");
    EXPECT_FALSE(shown.done);
    EXPECT_EQ(shown.error, "Not connected to the FTP server");
    EXPECT_EQ(Label3(), "/Admin/Public/Scripts");
    EXPECT_EQ(window_.ListingLines(), before);
    EXPECT_FALSE(ftp().Download("a.tcl", Local("a.tcl")));
    EXPECT_EQ(ftp().errorString(), "Not connected to the FTP server");
    EXPECT_EQ(ReadFileBytes(Local("a.tcl")), "last good copy");
    // -1 stands for failure, since 0 is the valid size of an empty file.
    EXPECT_EQ(ftp().Size("a.tcl"), -1);
}

// A link that breaks during "Save in XPS" leaves the controller's file whole and says so in one
// line; the editor keeps its text, and the temporary is removed.
TEST_P(RealServerTest, ABrokenUploadKeepsTheOldFileAndTheEditorsText) {
    if (!CanBreakUploads(GetParam())) GTEST_SKIP() << "the server cannot break an upload";
    // The new text is about 270 KB, some four times the 64 KiB after which the server closes the
    // data connection, so the break falls well inside the upload.
    constexpr qint64 kBreakBytes = 64 * 1024;
    constexpr int kFileBytes = 288 * 1024;
    QByteArray old;
    QString text;
    // Old and new lines differ from their first letter, so any part of the new text that reached
    // big.ini would show in the comparison.
    for (int line = 0; old.size() < kFileBytes; ++line) {
        old += "Old" + QByteArray::number(line) + " = 1\r\n";
        text += QStringLiteral("New%1 = 2\n").arg(line);
    }
    ASSERT_TRUE(WriteFileBytes(Served("Admin/Config/big.ini"), old));
    // Restarts the server with the fault, after big.ini is in place and before the client
    // connects, because the port may change.
    Serve({kBreakBytes});
    ConnectAndShow("Config");
    window_.findChild<QPlainTextEdit*>("RichEdit1")->setPlainText(text);
    SaveInXps("big.ini");
    // An assertion, not an expectation: the lines below index the first message.
    ASSERT_EQ(dialogs_->Messages().size(), 1) << Why();
    EXPECT_TRUE(dialogs_->Messages()[0].startsWith(
        "Upload of big.ini failed, the file on the server is as it was: STOR big.ini.uploading "
        "failed: 426 "))
        << dialogs_->Messages()[0].toStdString();
    EXPECT_FALSE(dialogs_->Messages()[0].contains('\n'));
    EXPECT_EQ(EditorText(), text);
    EXPECT_TRUE(ReadFileBytes(Served("Admin/Config/big.ini")) == old) << "the old file is whole";
    // The list would also show big.ini.uploading if the partial upload had been left behind.
    EXPECT_EQ(ServedFiles("Admin/Config"), QStringList({"big.ini", "system.ini"}));
    // The break hits the data connection; the control connection must survive it, so that the user
    // can save again.
    EXPECT_TRUE(ftp().IsConnected());
}

// The folder texts keep their backslash; every server reaches the folder.
TEST_P(RealServerTest, FolderButtonsReachTheirFolders) {
    ASSERT_TRUE(ftp().Connect()) << Why();
    const struct {
        void (TFNClientFTP::*click)();
        const char* folder;
    } buttons[] = {{&TFNClientFTP::BitBtn2Click, "/Admin/Config"},
                   {&TFNClientFTP::BitBtn8Click, "/Admin/Public"},
                   {&TFNClientFTP::BitBtn5Click, "/Admin/Public/Trajectories"},
                   {&TFNClientFTP::BitBtn6Click, "/Admin/Public/Scripts"}};
    for (const auto& button : buttons) {
        (window_.*button.click)();
        ASSERT_TRUE(quorvel::test::FtpSettled(service_));
        EXPECT_EQ(Label3(), button.folder) << dialogs_->Messages().join('|').toStdString();
    }
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// A file opened in the window and stored back unchanged keeps every byte, whatever it is
// written in; a name that is not UTF-8 is opened by its own bytes.
TEST_P(RealServerTest, AFileOpenedAndStoredBackKeepsEveryByte) {
    // Contents the editor could damage by decoding and encoding: bytes that are not valid UTF-8,
    // valid UTF-8 mixed with such a byte, and a byte-order mark. The literals are split before "C"
    // because a hex escape would take that letter as a further digit.
    const struct {
        const char* what;
        QByteArray name;
        QByteArray bytes;
    } files[] = {
        {"Latin-1", "latin1.ini",
         "caf\xe9 cr\xe8me \xb0"
         "C\r\n"},
        {"UTF-8 with one Latin-1 byte", "mixed.ini",
         "caf\xc3\xa9 \xb0"
         "C\r\nk = 1\r\n"},
        {"UTF-8 with a byte-order mark", "bom.ini", "\xef\xbb\xbf[a]\r\nk = \xc3\xa9\r\n"},
        {"a name that is not UTF-8", "na\xefve.txt", "plain\r\n"},
    };
    for (const auto& file : files) {
        // Written through a plain stream with the name's raw bytes appended to the encoded folder,
        // so that the name on disk is exactly the one in the table, even where it is not UTF-8.
        std::ofstream(QFile::encodeName(Served("Admin/Public/")).toStdString() +
                      file.name.toStdString())
            << file.bytes.toStdString();
    }
    ConnectAndShow("Public");
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        // pyftpdlib reads every command as UTF-8 and replaces what is not.
        if (GetParam() == ServerKind::Pyftpdlib && file.name.startsWith("na")) continue;
        const QList<FtpListEntry>& entries = window_.ListingEntries();
        const auto listed = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            // Compares bytes, not text: turning the listed name back into bytes must give the name
            // on disk, which is also what the server needs to find the file.
            return EncodeKeepingBytes(entry.name) == file.name;
        });
        ASSERT_NE(listed, entries.end()) << "listed by its bytes";
        // Rows of the list box match the entries one to one, so the entry's position is the row to
        // click.
        window_.ListBox1Click(static_cast<int>(listed - entries.begin()));
        ASSERT_TRUE(quorvel::test::FtpSettled(service_));
        ASSERT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages()[0].toStdString();
        EXPECT_FALSE(EditorText().isEmpty());
        // Stored under the same name for every file, each replacing the one before; the original
        // stays untouched, and the comparison is with the table's bytes.
        SaveInXps("copy.ini");
        EXPECT_TRUE(dialogs_->Messages().isEmpty()) << Why();
        // Hex makes a failure readable where the bytes do not print.
        EXPECT_EQ(ReadFileBytes(Served("Admin/Public/copy.ini")).toHex(), file.bytes.toHex());
    }
    // The byte 0xef in the name has no meaning as UTF-8 there, so the list shows U+FFFD in its
    // place, while the entry still leads back to the byte.
    if (GetParam() != ServerKind::Pyftpdlib) {
        EXPECT_EQ(ListBox1().filter(QStringLiteral("na\uFFFDve.txt")).size(), 1)
            << "shown with a replacement character";
    }
}

// The debug trace is turned on with a category filter, which holds whatever QT_LOGGING_RULES says.
QLoggingCategory::CategoryFilter rulesFilter = nullptr;
// At namespace scope because Qt takes the message handler as a plain function pointer, so the
// lambda that fills it cannot capture a local list.
QStringList logged;

// Applies the ordinary rules first and then turns on debug output for one category, so the rest
// keep their settings. Needs rulesFilter to be set before it is installed.
void EnableFtpDebug(QLoggingCategory* category) {
    rulesFilter(category);
    if (qstrcmp(category->categoryName(), "quorvel.ftp") == 0) {
        category->setEnabled(QtDebugMsg, true);
    }
}

TEST_P(RealServerTest, NeverTracesOrLogsThePassword) {
    // Emptied first, since the list is shared by this test's runs against the different servers.
    logged.clear();
    rulesFilter = QLoggingCategory::installFilter(nullptr);  // the rules filter itself
    // Qt calls a new filter at once for the categories it already knows, so rulesFilter has to
    // hold the old one by now.
    QLoggingCategory::installFilter(EnableFtpDebug);
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    ConnectAndShow("Config");
    // Still captured, so the log covers the whole session from log-in to log-out.
    ftp().Disconnect();
    // Handler and filter are put back before the checks, so that a failed expectation leaves
    // neither in place for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::installFilter(nullptr);
    // The masked line proves that a password was sent and traced as such; without it, the search
    // below could pass because nothing had been recorded.
    EXPECT_TRUE(trace_.contains("PASS ****"));
    EXPECT_TRUE(trace_.contains("USER " + UserOf(GetParam(), kUser)));
    // Guards the loop below: with debug output off, it would find no password in an empty log.
    EXPECT_FALSE(logged.isEmpty());
    for (const QString& text : trace_ + logged) {
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
    }
}

// Runs every test above once per server kind; kinds that cannot run here are skipped in SetUp.
// NameOf becomes part of the test's name, so it has to be unique per kind and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest,
                         testing::Values(ServerKind::Emulator, ServerKind::Pyftpdlib,
                                         ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                             return NameOf(info.param).toStdString();
                         });

}  // namespace
}  // namespace quorvel::ftp::test
