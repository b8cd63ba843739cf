/*
 * Gives a caller one FTP server of a chosen kind, started on a folder: the emulator's in this
 * process, or pyftpdlib or vsftpd as a child process. StartRealServer picks the class and Started
 * builds it, returning it only once it is ready, or nullptr. The child processes share
 * ServerProcess, which kills its process on destruction, so the returned pointer owns the server's
 * life. Readiness is judged differently: pyftpdlib's log must name its port, while vsftpd's
 * greeting must carry the expected banner.
 */
#include "tests/integration/ftp/realftpservers.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace quorvel::ftp::test {

namespace {

// Bounds one wait, not the whole start: for vsftpd the launch and the greeting each get it, on
// every attempt.
constexpr int kStartTimeoutMs = 15000;
constexpr int kVsftpdPortTries = 5;  // a port found free may be taken before vsftpd binds it
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kVsftpd = QStringLiteral("/usr/sbin/vsftpd");
constexpr QFileDevice::Permissions kEveryone(0x7777);  // rwx for the owner, group and others
// Taken from kEveryone it leaves 0x7755 of 0x7777: group and others may read and enter but not
// write.
constexpr QFileDevice::Permissions kWriteNotOwner(QFileDevice::WriteGroup |
                                                  QFileDevice::WriteOther);

class EmulatorServer final : public RealFtpServer {
public:
    bool Start(const QString& root, const QString& user, const QString& password,
               const ServerFaults& faults, QString* error) {
        emulator::FtpServerOptions options;
        options.port = 0;
        options.root = root.toStdString();
        options.user = user.toStdString();
        options.password = password.toStdString();
        options.breakUploadsAfterBytes = static_cast<std::uint64_t>(faults.breakUploadsAfterBytes);
        std::string text;
        if (!server_.Start(options, &text)) {
            *error = QString::fromStdString(text);
            return false;
        }
        return true;
    }
    std::uint16_t Port() const override { return server_.Port(); }

private:
    emulator::FtpServer server_;
};

// Its standard error goes on to the test's, so that a failure shows what the server said.
class ServerProcess : public RealFtpServer {
public:
    // Waits after the kill so that the process has ended before its QProcess is destroyed.
    ~ServerProcess() override {
        process_.kill();
        process_.waitForFinished();
    }
    std::uint16_t Port() const override { return port_; }

protected:
    // Starts `program` and reads its standard error until `listening` matches (its first
    // group the port, when it has one) or the process ends.
    bool Run(const QString& program, const QStringList& arguments,
             const QRegularExpression& listening, QString* error) {
        process_.start(program, arguments);
        QByteArray log;
        const QDeadlineTimer deadline(kStartTimeoutMs);
        // The log is gathered over the reads and matched as a whole, because the announcing line
        // can arrive in pieces. Waiting in slices of 100 ms lets the loop check the deadline and
        // the process in between.
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            log += process_.readAllStandardError();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
            if (match.hasMatch()) {
                if (listening.captureCount() > 0) port_ = match.captured(1).toUShort();
                // Passes on what was already read, then leaves later output to the signal;
                // connected earlier, the handler would take bytes that the loop needs to match.
                std::fputs(log.constData(), stderr);
                QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
                    std::fputs(process_.readAllStandardError().constData(), stderr);
                });
                return true;
            }
        }
        // Reached when the process has ended or time ran out. One that is still running is left to
        // the destructor.
        process_.waitForFinished(100);
        log += process_.readAll() + process_.readAllStandardError();
        *error = QStringLiteral("%1 did not start: %2").arg(program, QString::fromUtf8(log));
        return false;
    }
    bool Running() const { return process_.state() == QProcess::Running; }

    QProcess process_;
    std::uint16_t port_ = 0;
};

// pyftpdlib takes a free port itself and names it once it listens: a port found free
// beforehand could be taken meanwhile by another test's listener, which would then answer.
class PyftpdlibServer final : public ServerProcess {
public:
    bool Start(const QString& root, const QString& user, const QString& password,
               const ServerFaults& faults, QString* error) {
        static const QRegularExpression kListening(
            QStringLiteral(R"(starting FTP server on 127\.0\.0\.1:(\d+))"));
        return Run(kPython,
                   {QStringLiteral(QUORVEL_PYFTPSERVER), "--root", root, "--user", user,
                    "--password", password, "--break-uploads",
                    QString::number(faults.breakUploadsAfterBytes)},
                   kListening, error) &&
               port_ != 0;
    }
};

// vsftpd runs as root and serves the anonymous user inside the tree; it cannot choose a free
// port itself, so the one it was given is checked by its greeting, which names this server.
class VsftpdServer final : public ServerProcess {
public:
    bool Start(const QString& root, QString* error) {
        if (!OpenTree(root, error)) return false;
        // Each attempt takes a new port and a new banner, and so a new configuration. The failed
        // process must have finished before process_ can be started again.
        for (int attempt = 0; attempt < kVsftpdPortTries; ++attempt) {
            port_ = FreePort();
            const QString banner = QUuid::createUuid().toString(QUuid::WithoutBraces);
            if (!WriteConfig(root, banner, error)) return false;
            process_.start(kVsftpd, {config_.filePath("vsftpd.conf")});
            if (process_.waitForStarted(kStartTimeoutMs) && Greets(banner)) return true;
            process_.kill();
            process_.waitForFinished();
        }
        *error = QStringLiteral("vsftpd did not start: %1")
                     .arg(QString::fromUtf8(process_.readAllStandardError()));
        return false;
    }

private:
    // The anonymous user reads every file and writes in every folder below the root, which
    // itself must not be writable for it.
    static bool OpenTree(const QString& root, QString* error) {
        // vsftpd refuses an anonymous session whose root that user can write to, hence the mask
        // for this folder alone.
        bool done = QFile::setPermissions(root, kEveryone & ~kWriteNotOwner);
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            // setPermissions stands left of && so that one failure does not keep the remaining
            // folders from being opened.
            done = QFile::setPermissions(folders.next(), kEveryone) && done;
        }
        if (!done) *error = QStringLiteral("cannot open the tree %1 to vsftpd").arg(root);
        return done;
    }
    // The probe stops listening when it goes out of scope, which frees the port for vsftpd but
    // also for other programs; Greets finds out who got it.
    static std::uint16_t FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    bool WriteConfig(const QString& root, const QString& banner, QString* error) {
        const QString empty = config_.filePath("empty");
        QDir().mkpath(empty);
        // background=NO keeps the server in the started process, so Running() and the kill act on
        // it. anon_umask=022 leaves uploads readable by all, which vsftpd by default demands
        // before the anonymous user may download a file. The last arg call fills its three places
        // at once, so a "%3" within a path is not taken for a place marker.
        const QByteArray text = QStringLiteral(
                                    "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                                    "listen_port=%1\nbackground=NO\nanonymous_enable=YES\n"
                                    "local_enable=NO\nno_anon_password=NO\nanon_root=%2\n"
                                    "write_enable=YES\nanon_upload_enable=YES\n"
                                    "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                    "anon_umask=022\nsecure_chroot_dir=%3\nseccomp_sandbox=NO\n"
                                    "connect_from_port_20=NO\nxferlog_enable=NO\n"
                                    "ascii_upload_enable=YES\nascii_download_enable=YES\n"
                                    "dirmessage_enable=NO\nftpd_banner=%4\n")
                                    .arg(port_)
                                    .arg(root, empty, banner)
                                    .toUtf8();
        QFile file(config_.filePath("vsftpd.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            *error = QStringLiteral("cannot write the vsftpd configuration");
            return false;
        }
        return true;
    }
    // A refused connection may only mean that vsftpd is not listening yet, so it is tried again. A
    // foreign greeting ends the attempt at once, since waiting would not free a port that is
    // taken.
    bool Greets(const QString& banner) {
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && Running()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(1000) && probe.waitForReadyRead(2000)) {
                if (probe.readAll().contains(banner.toUtf8())) return true;
                return false;  // another server on that port
            }
            // Pauses between tries and also lets QProcess notice that vsftpd has ended, which
            // Running() then reports.
            process_.waitForFinished(50);
        }
        return false;
    }

    QTemporaryDir config_;
};

// The error pointer comes first here because the pack takes the rest, yet goes last to each Start.
// On failure the server is destroyed, which ends any child process it had.
template <typename Server, typename... Arguments>
std::unique_ptr<RealFtpServer> Started(QString* error, const Arguments&... arguments) {
    auto server = std::make_unique<Server>();
    return server->Start(arguments..., error) ? std::move(server) : nullptr;
}

}  // namespace

std::unique_ptr<RealFtpServer> StartRealServer(ServerKind kind, const QString& root,
                                               const QString& user, const QString& password,
                                               QString* error, const ServerFaults& faults) {
    switch (kind) {
        case ServerKind::Emulator:
            return Started<EmulatorServer>(error, root, user, password, faults);
        case ServerKind::Pyftpdlib:
            return Started<PyftpdlibServer>(error, root, user, password, faults);
        case ServerKind::Vsftpd:
            if (faults.breakUploadsAfterBytes > 0) {
                *error = QStringLiteral("vsftpd cannot be made to break uploads");
                return nullptr;
            }
            return Started<VsftpdServer>(error, root);
    }
    return nullptr;
}

// An empty result means that nothing known stands in the way of this kind. The Pyftpdlib check
// starts Python on each call.
QString WhyUnavailable(ServerKind kind) {
    if (kind == ServerKind::Pyftpdlib && !PyftpdlibAvailable()) {
        return QStringLiteral(
            "/usr/bin/python3 lacks the pyftpdlib module (Debian "
            "python3-pyftpdlib)");
    }
    if (kind == ServerKind::Vsftpd && !QFileInfo(kVsftpd).isExecutable()) {
        return QStringLiteral("%1 is missing (Debian vsftpd)").arg(kVsftpd);
    }
    if (kind == ServerKind::Vsftpd && ::geteuid() != 0) {
        return QStringLiteral("vsftpd serves its anonymous user only when started as root");
    }
    return {};
}

// Has to agree with StartRealServer, which turns down vsftpd when upload faults are asked for.
bool CanBreakUploads(ServerKind kind) {
    return kind != ServerKind::Vsftpd;
}

// The vsftpd configuration sets local_enable=NO, so a local account could not log in and the
// caller's user is replaced.
QString UserOf(ServerKind kind, const QString& user) {
    return kind == ServerKind::Vsftpd ? QStringLiteral("anonymous") : user;
}

QString NameOf(ServerKind kind) {
    switch (kind) {
        case ServerKind::Emulator:
            return QStringLiteral("Emulator");
        case ServerKind::Pyftpdlib:
            return QStringLiteral("Pyftpdlib");
        case ServerKind::Vsftpd:
            return QStringLiteral("Vsftpd");
    }
    return {};
}

// execute waits for the exit code: a failed import ends with 1 and a Python that cannot be started
// gives -2, so both count as unavailable.
bool PyftpdlibAvailable() {
    return QProcess::execute(kPython, {"-c", "import pyftpdlib"}) == 0;
}

}  // namespace quorvel::ftp::test
