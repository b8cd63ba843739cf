// One client of the emulator's FTP server, on its own thread: reads commands from the control
// connection and answers them until QUIT, a closed connection or DropConnections.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "driver/sockets.h"

namespace quorvel::emulator {

struct FtpServerOptions;

// The sockets of one client that another thread may have to shut down.
class FtpClientSockets {
public:
    explicit FtpClientSockets(sockets::Handle control) : control_(control) {}
    sockets::Handle Control() const { return control_; }
    // Registers the data socket (or passive listener) in use; false (closing it) when already
    // dropped.
    bool SetData(sockets::Handle data);
    // Unregisters and closes it.
    void CloseData();
    // Shuts both down; the client's thread then ends.
    void Drop();
    // Unregisters and closes the control socket (the client's thread, at its end).
    void CloseControl();

private:
    std::mutex mutex_;  // guards the three fields below
    sockets::Handle control_;
    sockets::Handle data_ = sockets::kNoHandle;
    bool dropped_ = false;
};

class FtpSession {
public:
    FtpSession(const FtpServerOptions& options, const std::filesystem::path& root,
               FtpClientSockets& sockets);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void Run();

private:
    enum class DataMode { None, Active, Passive };

    bool ReadLine(std::string* line);
    void Reply(int code, const std::string& text);
    // False when the session must end.
    bool Handle(const std::string& verb, const std::string& argument);
    void HandleLoggedIn(const std::string& verb, const std::string& argument);
    void LogIn(const std::string& password);
    void ChangeFolder(const std::string& argument);
    void SetType(const std::string& argument);
    void SetPort(const std::string& argument);
    void EnterPassive();
    void EnterExtendedPassive(const std::string& argument);
    // The passive listener on the control connection's local address; false after a 425.
    bool OpenPassiveListener(sockets::Endpoint* listening);
    // LIST in long form, or NLST with names only.
    void List(const std::string& argument, bool namesOnly = false);
    void Retrieve(const std::string& argument);
    // STOR replaces (or, after REST, goes on from the offset); APPE appends.
    void Store(const std::string& argument, bool append = false);
    // The byte count a RETR in the current type would send.
    void Size(const std::string& argument);
    void ModificationTime(const std::string& argument);
    void Restart(const std::string& argument);
    void Remove(const std::string& argument, bool file);
    void MakeFolder(const std::string& argument);
    void RenameFrom(const std::string& argument);
    void RenameTo(const std::string& argument);
    bool ResolveBelowRoot(const std::string& argument, std::string* ftpPath,
                          std::filesystem::path* real);
    // The folder text and real path `argument` names; false (after a 550 reply) when it
    // leaves the root.
    bool Resolve(const std::string& argument, std::string* ftpPath, std::filesystem::path* real);
    // Opens the data connection of the PORT or PASV given before; kNoHandle after a 425 reply.
    sockets::Handle OpenData();
    sockets::Handle AcceptPassive();
    // Closes the data connection, then 226 or 426.
    void EndData(bool complete);
    void ClosePassive();

    const FtpServerOptions& options_;
    const std::filesystem::path& root_;  // canonical
    FtpClientSockets& sockets_;
    std::string input_;        // bytes read from the control connection, not yet a line
    std::string pendingUser_;  // the USER name waiting for PASS
    bool loggedIn_ = false;
    std::string folder_ = "/";  // current folder, as clients see it
    bool textType_ = false;     // TYPE A: LF on disk, CR LF on the wire
    DataMode dataMode_ = DataMode::None;
    sockets::Endpoint activePeer_;                  // PORT address
    sockets::Handle passive_ = sockets::kNoHandle;  // PASV listener
    off_t restartOffset_ = 0;                       // bytes, from REST, for the next RETR or STOR
    std::optional<std::filesystem::path> renameFrom_;  // from RNFR, for the RNTO right after
    std::uint32_t peerAddress_ = 0;  // the client's address; data connections must come from it
};

}  // namespace quorvel::emulator
