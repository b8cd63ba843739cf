#include "realftpservers.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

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
    bool Start(const QString& root, const QString& user, const QString& password, QString* error) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(kPython, {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(port_),
                                 "-u", user, "-P", password, "-d", root, "-w"});
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(200)) {
                return true;
            }
            process_.waitForFinished(100);
        }
        *error = QStringLiteral("pyftpdlib did not accept connections on port %1").arg(port_);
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
