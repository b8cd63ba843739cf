// The real servers the client is tested against, each over a folder the test fills: the
// emulator's FTP server in-process, and pyftpdlib from Debian as an independent peer.
#pragma once

#include <QProcess>
#include <QString>
#include <cstdint>
#include <memory>

#include "emulator/ftp/ftpserver.h"

namespace quorvel::ftp::test {

enum class ServerKind { Emulator, Pyftpdlib };

class RealFtpServer {
public:
    virtual ~RealFtpServer() = default;
    virtual std::uint16_t Port() const = 0;
};

// Empty when the server cannot start; *error says why.
std::unique_ptr<RealFtpServer> StartRealServer(ServerKind kind, const QString& root,
                                               const QString& user, const QString& password,
                                               QString* error);

// Whether /usr/bin/python3 has the pyftpdlib module.
bool PyftpdlibAvailable();

}  // namespace quorvel::ftp::test
