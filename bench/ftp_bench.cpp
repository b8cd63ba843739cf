// The FTP client's RETR and STOR of a 10 MB file, against the emulator's FTP server in-process
// and against pyftpdlib, beside a raw loopback copy of the same bytes into a file, and the LIST
// round trip; in one run. The last line compares RETR from the emulator with the raw copy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "ftp/ftpconnection.h"
#include "tests/integration/ftp/fakeftpserver.h"
#include "tests/integration/ftp/realftpservers.h"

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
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
    return 0;
}
