// The FTP server on Windows: its sessions read and write the root through POSIX files (lstat,
// O_NOFOLLOW, modes and links), which Windows does not have, so it refuses to start there.
#include "emulator/ftp/ftpserver.h"

namespace quorvel::emulator {

struct FtpServer::Impl {};

FtpServer::FtpServer() = default;

FtpServer::~FtpServer() = default;

bool FtpServer::Start(const FtpServerOptions&, std::string* error) {
    *error = "the emulator's FTP server is not available on Windows";
    return false;
}

void FtpServer::Stop() {}

std::uint16_t FtpServer::Port() const {
    return 0;
}

void FtpServer::DropConnections() {}

int FtpServer::ConnectionCount() const {
    return 0;
}

}  // namespace quorvel::emulator
