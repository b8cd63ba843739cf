// The FTP client's RETR and STOR of a 10 MB file, against the emulator's FTP server in-process
// and against pyftpdlib, beside a raw loopback copy of the same bytes into a file, and the LIST
// round trip; then RETR and STOR of 200 MB and a LIST of 2,000 names against vsftpd, beside
// curl on the same server, files and folder, in the same run. The `ratio` lines compare them.
// Last, a click on a file in the FTP window at and above the editor's limit, against the
// emulator, and the longest time the window's thread did not handle events meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "bench/offscreen.h"
#include "ftp/ftpconnection.h"
#include "ftp/ftplisting.h"
#include "ftp/nclientftp.h"
#include "ftp/readlimits.h"
#include "platform/inifile.h"
#include "platform/secretstore.h"
#include "platform/stallmeter.h"
#include "tests/integration/ftp/fakeftpserver.h"
#include "tests/integration/ftp/realftpservers.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/scripteddialogs.h"

namespace {

using quorvel::ftp::FtpConnection;
using quorvel::ftp::test::ServerKind;

constexpr qint64 kFileBytes = 10 * 1000 * 1000;
constexpr int kTransferRuns = 5;
constexpr int kListRuns = 50;
constexpr std::size_t kRawChunkBytes = 64 * 1024;
const QString kUser = QStringLiteral("Administrator");
const QString kPassword = QStringLiteral("bench-password");

double MedianMs(std::vector<double> ms) {
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

// Median milliseconds of `runs` calls of `step`, or -1 as soon as one fails.
double TimeRuns(int runs, const std::function<bool()>& step) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (!step()) {
            return -1;
        }
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return MedianMs(ms);
}

// A negative time is a failed step, already told.
void PrintRate(const QByteArray& what, double ms) {
    if (ms < 0) {
        std::printf("%-32s failed\n", what.constData());
    } else {
        std::printf("%-32s %8.2f ms %9.1f MB/s\n", what.constData(), ms, kFileBytes / 1e3 / ms);
    }
}

// A thread sends the bytes over a loopback connection; this one writes them into a file and,
// with `sync`, syncs it as the client's download does (QSaveFile).
bool RawCopy(const QByteArray& bytes, const QString& path, bool sync) {
    std::uint16_t port = 0;
    const int listener = quorvel::ftp::test::ListenOnLoopback(&port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::thread sender([listener, &bytes] {
        const int fd = ::accept(listener, nullptr, nullptr);
        for (qint64 sent = 0, n = 0; fd >= 0 && sent < bytes.size(); sent += n) {
            n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
        }
        ::close(fd);
    });
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const int file =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    qint64 received = 0;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::vector<char> buffer(kRawChunkBytes);
        for (ssize_t n = 0; (n = ::recv(socket, buffer.data(), buffer.size(), 0)) > 0;) {
            received += ::write(file, buffer.data(), static_cast<std::size_t>(n));
        }
    }
    const bool synced = !sync || ::fdatasync(file) == 0;
    ::close(file);
    ::close(socket);
    sender.join();
    ::close(listener);
    return synced && received == bytes.size();
}

struct ServerFigures {
    double retrMs = -1;
    double storMs = -1;
    double listMs = -1;
};

// RETR, STOR and LIST of a folder of three files; empty figures and a note on stdout when the
// server cannot be reached.
ServerFigures Measure(ServerKind kind, const QByteArray& content) {
    ServerFigures figures;
    QTemporaryDir root;
    QTemporaryDir local;
    QDir(root.path()).mkpath("Admin/Public");
    for (const char* name : {"big.dat", "a.tcl", "b.tcl"}) {
        QFile file(root.filePath(QStringLiteral("Admin/Public/") + name));
        file.open(QIODevice::WriteOnly);
        file.write(name == QLatin1String("big.dat") ? content : QByteArray("puts a\n"));
    }
    QString error;
    const auto server =
        quorvel::ftp::test::StartRealServer(kind, root.path(), kUser, kPassword, &error);
    FtpConnection ftp;
    if (server) {
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(server->Port());
        ftp.SetUser(kUser);
        ftp.SetPassword(kPassword);
    }
    if (!server || !ftp.Connect() || !ftp.ChangeFolder("/Admin/Public")) {
        std::printf("server not reached: %s\n", qPrintable(server ? ftp.errorString() : error));
        return figures;
    }
    const QString copy = local.filePath("big.dat");
    figures.retrMs = TimeRuns(kTransferRuns, [&] { return ftp.Download("big.dat", copy); });
    QFile downloaded(copy);
    if (!downloaded.open(QIODevice::ReadOnly) || downloaded.readAll() != content) {
        std::printf("RETR did not give the file's bytes\n");
        figures.retrMs = -1;
    }
    figures.storMs = TimeRuns(kTransferRuns, [&] { return ftp.Upload(copy, "up.dat"); });
    QStringList lines;
    figures.listMs = TimeRuns(kListRuns, [&] { return ftp.List(&lines); });
    if (figures.storMs < 0 || figures.listMs < 0) {
        std::printf("a transfer failed: %s\n", qPrintable(ftp.errorString()));
    }
    return figures;
}

void PrintServer(const char* name, const ServerFigures& figures) {
    const QByteArray label = name;
    PrintRate("RETR " + label, figures.retrMs);
    PrintRate("STOR " + label, figures.storMs);
    std::printf("%-32s %8.3f ms (median of %d)\n", ("LIST round trip " + label).constData(),
                figures.listMs, kListRuns);
}

// vsftpd from Debian on 127.0.0.1 over `root` (anonymous, uploads into root/up), for as long
// as it lives.
class Vsftpd {
public:
    static constexpr quint16 kPort = 21921;
    static QString Program() { return QStandardPaths::findExecutable("vsftpd", {"/usr/sbin"}); }

    explicit Vsftpd(const QString& root) {
        QDir(root).mkpath("up");
        QFile::setPermissions(root + "/up", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther);
        QFile config(config_.filePath("vsftpd.conf"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                    "background=NO\nrun_as_launching_user=YES\n"
                                    "anonymous_enable=YES\nno_anon_password=YES\nanon_root=%2\n"
                                    "write_enable=YES\nanon_upload_enable=YES\n"
                                    "anon_other_write_enable=YES\nlocal_enable=NO\n"
                                    "connect_from_port_20=NO\nseccomp_sandbox=NO\n"
                                    "xferlog_enable=NO\n")
                         .arg(kPort)
                         .arg(root)
                         .toUtf8());
        config.close();
        process_.start(Program(), {config.fileName()});
        process_.waitForStarted();
    }
    ~Vsftpd() {
        process_.kill();
        process_.waitForFinished();
    }
    bool Running() { return process_.state() == QProcess::Running; }

private:
    QTemporaryDir config_;
    QProcess process_;
};

// curl's own time for one transfer (its total less what came before the transfer), in ms; -1
// when it failed.
double CurlMs(const QStringList& arguments) {
    QProcess curl;
    // Active data connections (PORT), as the client's.
    curl.start("curl", QStringList{"-s", "-S", "-P", "127.0.0.1", "-w",
                                   "%{time_pretransfer} %{time_total}"} +
                           arguments);
    curl.waitForFinished(-1);
    const QList<QByteArray> times = curl.readAllStandardOutput().split(' ');
    if (curl.exitCode() != 0 || times.size() != 2) {
        std::printf("curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return (times[1].toDouble() - times[0].toDouble()) * 1e3;
}

void PrintRatio(const char* what, double client, double other) {
    if (client < 0 || other <= 0) {
        std::printf("%-32s failed\n", what);
    } else {
        std::printf("%-32s %8.2f\n", what, client / other);
    }
}

constexpr qint64 kBigFileBytes = 200 * 1000 * 1000;
constexpr int kListNames = 2000;

// RETR and STOR of 200 MB and a LIST of 2,000 names by the client and by curl, turn about.
void MeasureAgainstCurl() {
    if (Vsftpd::Program().isEmpty() || QStandardPaths::findExecutable("curl").isEmpty()) {
        std::printf("vsftpd beside curl skipped: install the Debian packages vsftpd and curl\n");
        return;
    }
    QTemporaryDir root;
    QTemporaryDir local;
    QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    QByteArray content(kBigFileBytes, Qt::Uninitialized);
    QRandomGenerator(2).fillRange(reinterpret_cast<quint32*>(content.data()), kBigFileBytes / 4);
    QFile big(root.filePath("big.dat"));
    big.open(QIODevice::WriteOnly);
    big.write(content);
    big.close();
    content.clear();
    QDir(root.path()).mkpath("names");
    for (int i = 0; i < kListNames; ++i) {
        QFile(root.filePath(QStringLiteral("names/script%1.tcl").arg(i, 4, 10, QLatin1Char('0'))))
            .open(QIODevice::WriteOnly);
    }
    Vsftpd server(root.path());
    FtpConnection ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(Vsftpd::kPort);
    ftp.SetUser("anonymous");
    ftp.SetPassword("bench@");
    for (int attempt = 0; attempt < 50 && server.Running() && !ftp.Connect(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // vsftpd still starting
    }
    if (!ftp.IsConnected()) {
        std::printf("vsftpd not reached: %s\n", qPrintable(ftp.errorString()));
        return;
    }
    QString home;  // vsftpd shows its real folders: the root is where it logs in
    ftp.CurrentFolder(&home);
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/").arg(Vsftpd::kPort);
    const QString copy = local.filePath("big.dat");
    std::vector<double> retr, curlRetr, stor, curlStor, list, parse, curlList;
    QStringList lines;
    // Each upload under a new name: replacing a 200 MB file costs the server as much as the
    // transfer, by the client's rename or by curl's truncation alike. Each copy goes once
    // timed, so that the disk holds two of the file at most.
    const QString source = root.filePath("big.dat");
    for (int run = 0; run < kTransferRuns; ++run) {
        const QString name = QStringLiteral("%1.dat").arg(run);
        retr.push_back(TimeRuns(1, [&] { return ftp.Download("big.dat", copy); }));
        QFile::remove(copy);
        curlRetr.push_back(CurlMs({"-o", copy, url + "big.dat"}));
        QFile::remove(copy);
        curlStor.push_back(CurlMs({"-T", source, url + "up/curl" + name}));
        QFile::remove(root.filePath("up/curl" + name));
        stor.push_back(TimeRuns(1, [&] {
            return ftp.ChangeFolder(home + "/up") && ftp.Upload(source, "client" + name) &&
                   ftp.ChangeFolder(home);
        }));
        QFile::remove(root.filePath("up/client" + name));
    }
    ftp.ChangeFolder(home + "/names");
    const QDateTime now = QDateTime::currentDateTime();
    for (int run = 0; run < kListRuns; ++run) {
        list.push_back(TimeRuns(1, [&] { return ftp.List(&lines); }));
        parse.push_back(TimeRuns(
            1, [&] { return quorvel::ftp::ParseListing(lines, now).size() == kListNames; }));
        curlList.push_back(CurlMs({"-o", "/dev/null", url + "names/"}));
    }
    const auto median = [&ftp](const std::vector<double>& ms) {
        if (std::any_of(ms.begin(), ms.end(), [](double m) { return m < 0; })) {
            std::printf("a step failed: %s\n", qPrintable(ftp.errorString()));
            return -1.0;
        }
        return MedianMs(ms);
    };
    std::printf("vsftpd, %lld bytes, median of %d runs each, turn about:\n", kBigFileBytes,
                kTransferRuns);
    const auto printBig = [](const char* what, double ms) {
        std::printf("%-32s %8.2f ms %9.1f MB/s\n", what, ms, kBigFileBytes / 1e3 / ms);
    };
    printBig("RETR client", median(retr));
    printBig("RETR curl", median(curlRetr));
    printBig("STOR client", median(stor));
    printBig("STOR curl", median(curlStor));
    std::printf("%-32s %8.3f ms (%d names)\n", "LIST client", median(list), kListNames);
    std::printf("%-32s %8.3f ms\n", "LIST lines into entries", median(parse));
    std::printf("%-32s %8.3f ms (curl's transfer time)\n", "LIST server", median(curlList));
    PrintRatio("ratio client/curl: RETR", median(retr), median(curlRetr));
    PrintRatio("ratio client/curl: STOR", median(stor), median(curlStor));
    // The window reads the entries too.
    PrintRatio("ratio client/server: LIST", median(list) + median(parse), median(curlList));
}

// Text lines as the controller's files have them, `bytes` in all.
QByteArray TextOf(qint64 bytes) {
    const QByteArray line = "SingleAxisInUse = GROUP1.POSITIONER ; a key of the configuration\r\n";
    QByteArray text;
    text.reserve(bytes);
    while (text.size() + line.size() <= bytes) text += line;
    return text + QByteArray(bytes - text.size(), ' ');
}

// A file click in the FTP window, from the click to the editor filled or the refusal shown.
void MeasureEditor() {
    QTemporaryDir dir;
    quorvel::test::ScopedScriptedDialogs dialogs;
    quorvel::test::EmulatorRig controller;
    if (!controller.Start(dir.path()) || !controller.Connect()) {
        std::printf("editor skipped: the emulator did not start\n");
        return;
    }
    quorvel::core::AppState& state = controller.State();
    state.settingsFile = std::make_unique<quorvel::platform::IniFile>(dir.filePath("XPS.INI"));
    state.secrets = std::make_unique<quorvel::platform::SecretStore>(dir.filePath("key"));
    const struct {
        const char* name;
        qint64 bytes;
    } files[] = {{"limit.ini", quorvel::ftp::kEditorFileMaxBytes}, {"big.ini", 57 * 1000 * 1000}};
    for (const auto& file : files) {
        QFile remote(controller.PathOf(QStringLiteral("Admin/Config/") + file.name));
        remote.open(QIODevice::WriteOnly);
        remote.write(TextOf(file.bytes));
    }
    quorvel::ftp::FtpService service;
    quorvel::ftp::TFNClientFTP window(service);
    window.Attach(state, controller.Pool());
    const auto connected =
        quorvel::test::ConnectFtp(service, quorvel::ftp::LogInOf(state.settings));
    std::optional<quorvel::ftp::FtpOutcome> shown =
        connected && connected->done ? quorvel::test::ShowFtpFolders(service, {"/Admin", "Config"})
                                     : std::nullopt;
    if (!shown || !shown->done) {
        std::printf("editor skipped: the FTP window did not reach Config\n");
        return;
    }
    for (const auto& file : files) {
        const auto& entries = window.ListingEntries();
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return e.name == file.name; });
        const int before = dialogs->Messages().size();
        quorvel::platform::StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        window.ListBox1Click(static_cast<int>(entry - entries.begin()));
        const bool settled = quorvel::test::FtpSettled(service, 60000);
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        const QStringList said = dialogs->Messages().mid(before);
        std::printf("editor, %-9s %9lld bytes: %8.1f ms, longest stall %4lld ms, %s\n", file.name,
                    file.bytes, ms, meter.LongestMs(),
                    !settled         ? "no end"
                    : said.isEmpty() ? "opened"
                                     : qPrintable("refused: " + said.join(" | ")));
    }
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication application(argc, argv);
    QByteArray content(kFileBytes, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(content.data()), kFileBytes / 4);
    QTemporaryDir scratch;
    const QString rawPath = scratch.filePath("raw.dat");
    std::printf("%lld bytes per transfer, median of %d runs\n", kFileBytes, kTransferRuns);
    PrintRate("raw copy into a file, no sync",
              TimeRuns(kTransferRuns, [&] { return RawCopy(content, rawPath, false); }));
    const double rawMs = TimeRuns(kTransferRuns, [&] { return RawCopy(content, rawPath, true); });
    PrintRate("raw copy into a file, synced", rawMs);
    const ServerFigures emulator = Measure(ServerKind::Emulator, content);
    PrintServer("emulator", emulator);
    if (quorvel::ftp::test::PyftpdlibAvailable()) {
        PrintServer("pyftpdlib", Measure(ServerKind::Pyftpdlib, content));
    } else {
        std::printf("pyftpdlib skipped: /usr/bin/python3 lacks the pyftpdlib module\n");
    }
    std::printf("ratio ftp/raw: %.2f\n", emulator.retrMs / rawMs);
    MeasureAgainstCurl();
    MeasureEditor();
    return 0;
}
