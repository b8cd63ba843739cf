#include "tests/integration/ftp/realftpservers.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <cstdio>

namespace quorvel::ftp::test {

namespace {

constexpr int kStartTimeoutMs = 15000;
const QString kPython = QStringLiteral("/usr/bin/python3");

class EmulatorServer final : public RealFtpServer {
public:
    bool Start(const QString& root, const QString& user, const QString& password, QString* error) {
        emulator::FtpServerOptions options;
        options.port = 0;
        options.root = root.toStdString();
        options.user = user.toStdString();
        options.password = password.toStdString();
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

class PyftpdlibServer final : public RealFtpServer {
public:
    ~PyftpdlibServer() override {
        process_.kill();
        process_.waitForFinished();
    }
    // pyftpdlib takes a free port itself and names it once it listens: a port found free
    // beforehand could be taken meanwhile by another test's listener, which would then answer.
    bool Start(const QString& root, const QString& user, const QString& password, QString* error) {
        static const QRegularExpression kListening(
            QStringLiteral(R"(starting FTP server on 127\.0\.0\.1:(\d+))"));
        process_.start(kPython, {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-u", user, "-P",
                                 password, "-d", root, "-w"});
        QByteArray log;
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            log += process_.readAllStandardError();
            const QRegularExpressionMatch listening = kListening.match(QString::fromUtf8(log));
            if (listening.hasMatch()) {
                port_ = listening.captured(1).toUShort();
                std::fputs(log.constData(), stderr);
                QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
                    std::fputs(process_.readAllStandardError().constData(), stderr);
                });
                return port_ != 0;
            }
        }
        *error = QStringLiteral("pyftpdlib did not say it listens: %1").arg(QString::fromUtf8(log));
        return false;
    }
    std::uint16_t Port() const override { return port_; }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

template <typename Server>
std::unique_ptr<RealFtpServer> Started(const QString& root, const QString& user,
                                       const QString& password, QString* error) {
    auto server = std::make_unique<Server>();
    return server->Start(root, user, password, error) ? std::move(server) : nullptr;
}

}  // namespace

std::unique_ptr<RealFtpServer> StartRealServer(ServerKind kind, const QString& root,
                                               const QString& user, const QString& password,
                                               QString* error) {
    return kind == ServerKind::Emulator ? Started<EmulatorServer>(root, user, password, error)
                                        : Started<PyftpdlibServer>(root, user, password, error);
}

bool PyftpdlibAvailable() {
    return QProcess::execute(kPython, {"-c", "import pyftpdlib"}) == 0;
}

}  // namespace quorvel::ftp::test
