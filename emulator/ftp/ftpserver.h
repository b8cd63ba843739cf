// The emulator's FTP server: serves one folder as "/" to clients that log in with the
// configured user and password. A thread per client; active (PORT) and passive (PASV) data
// connections; never reads or writes outside its root. Standard library, POSIX files and the
// socket layer only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvel::emulator {

struct FtpServerOptions {
    std::string address = "127.0.0.1";  // IPv4 address to listen on
    std::uint16_t port = 21;            // 0 picks a free port (see FtpServer::Port)
    std::filesystem::path root;         // the folder served as "/"; must exist
    std::string user = "Administrator";
    std::string password;  // required: there is no built-in password
    // A fault for tests: the data connection of every STOR or APPE is closed once this many
    // bytes have come, answered 426, as a link that breaks would leave it; 0 never.
    std::uint64_t breakUploadsAfterBytes = 0;
};

class FtpServer {
public:
    FtpServer();
    ~FtpServer();  // stops
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Binds and starts serving. False with *error when the password is empty, the root is not
    // a folder, or the address cannot be bound.
    bool Start(const FtpServerOptions& options, std::string* error);
    // Closes every connection and waits for the client threads. Safe to call twice.
    void Stop();
    std::uint16_t Port() const;  // the bound port

    // Closes every client connection (control and data), as a controller reboot does; the
    // server goes on accepting new ones.
    void DropConnections();
    // Client connections open now.
    int ConnectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::emulator
