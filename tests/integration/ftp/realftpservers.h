// The real servers the client is tested against, each over a folder the test fills: the
// emulator's FTP server in-process, and pyftpdlib and vsftpd from Debian as independent peers.
#pragma once

#include <QProcess>
#include <QString>
#include <cstdint>
#include <memory>

#include "emulator/ftp/ftpserver.h"

namespace quorvel::ftp::test {

enum class ServerKind { Emulator, Pyftpdlib, Vsftpd };

// Faults a server is started with, where it can play them (see CanBreakUploads).
struct ServerFaults {
    // Every upload's data connection closed after this many bytes, answered 426; 0 never.
    qint64 breakUploadsAfterBytes = 0;
};

class RealFtpServer {
public:
    virtual ~RealFtpServer() = default;
    virtual std::uint16_t Port() const = 0;
};

// Empty when the server cannot start; *error says why. vsftpd serves the anonymous user (any
// password) and makes the tree readable and its folders writable for that user.
std::unique_ptr<RealFtpServer> StartRealServer(ServerKind kind, const QString& root,
                                               const QString& user, const QString& password,
                                               QString* error, const ServerFaults& faults = {});

// Empty when the kind can run here, else why not (for a skip).
QString WhyUnavailable(ServerKind kind);
bool CanBreakUploads(ServerKind kind);
// The user the kind logs in: vsftpd takes the anonymous one only.
QString UserOf(ServerKind kind, const QString& user);
QString NameOf(ServerKind kind);

// Whether /usr/bin/python3 has the pyftpdlib module.
bool PyftpdlibAvailable();

}  // namespace quorvel::ftp::test
