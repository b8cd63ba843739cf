/*
 * Serves one FTP client on its own thread: Run reads command lines from the control connection and
 * hands each to Handle, which answers a few verbs itself and passes the rest on once the client
 * has logged in. PORT, PASV and EPSV prepare a data connection; the next transfer sends its 150,
 * opens that connection through OpenData, copies the bytes and ends with EndData. Client paths go
 * through Resolve before files are touched. The control and data handles live in FtpClientSockets
 * behind a mutex, because another thread may shut them down during a transfer.
 */
#include "emulator/ftp/ftpsession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/ftp/ftppaths.h"
#include "emulator/ftp/ftpserver.h"

namespace quorvel::emulator {

namespace {

constexpr std::size_t kMaxCommandBytes = 4096;  // bytes of one command line, line end excluded
constexpr int kDataWaitMs = 10000;              // for the client's passive data connection
constexpr int kDataIoTimeoutS = 30;             // a silent data peer ends the transfer
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::time_t kRecentSeconds = 180 * 24 * 3600;  // listed with time of day within this

std::string Upper(std::string text) {
    // toupper is defined only for unsigned char values and EOF; a plain char above 127 could
    // arrive negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Compares without an early exit, so the time taken tells nothing about the password.
bool SameSecret(const std::string& given, const std::string& expected) {
    // Unequal lengths count as a difference from the start. Otherwise "abcabc" would match "abc",
    // because the index below wraps around.
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // The max keeps the modulo from dividing by zero when the expected text is empty.
        difference |=
            static_cast<unsigned char>(given[i]) ^
            static_cast<unsigned char>(expected[i % std::max<std::size_t>(expected.size(), 1)]);
    }
    return difference == 0;
}

// write may take only part of the bytes, so the rest is offered again until nothing is left. Empty
// input succeeds without a call, which Store relies on when it has no held-back byte to add.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Closes a file descriptor at the end of its scope.
struct FileFd {
    explicit FileFd(int descriptor) : fd(descriptor) {}
    ~FileFd() {
        // A negative descriptor is a failed open. Callers can therefore wrap the result of open
        // directly and test fd afterwards.
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor twice, the second time perhaps one that has been
    // reused.
    FileFd(const FileFd&) = delete;
    FileFd& operator=(const FileFd&) = delete;
    int fd;
};

// LIST takes ls options ("-la"), which change nothing here.
std::string WithoutOptions(const std::string& argument) {
    std::size_t start = 0;
    // Skips one dash word per turn: "-la /Admin" leaves "/Admin", and "-la" alone leaves an empty
    // text, which List takes as the current folder.
    while (start < argument.size() && argument[start] == '-') {
        const std::size_t blank = argument.find(' ', start);
        start = blank == std::string::npos ? argument.size() : blank + 1;
    }
    return argument.substr(start);
}

// TYPE A: LF on disk, CR LF on the wire.
class LineEnds {
public:
    // Line by line rather than byte by byte: a recording has a million lines.
    std::string ToWire(std::string_view local) {
        std::string wire;
        // The extra eighth is room for the added CRs; a wrong guess costs only a reallocation.
        wire.reserve(local.size() + local.size() / 8);
        for (std::size_t at = 0; at < local.size();) {
            const std::size_t lf = local.find('\n', at);
            if (lf == std::string_view::npos) {
                wire.append(local.substr(at));
                break;
            }
            wire.append(local.substr(at, lf - at));
            // A line that already ends in CR LF is not given a second CR. When the LF is the first
            // byte of a chunk, the byte before it was in the previous chunk, which lastCr_
            // remembers.
            if (!(lf > 0 ? local[lf - 1] == '\r' : lastCr_)) wire += '\r';
            wire += '\n';
            at = lf + 1;
        }
        // An empty chunk must not change what is known about the last byte sent.
        if (!local.empty()) lastCr_ = local.back() == '\r';
        return wire;
    }
    std::string FromWire(std::string_view wire) {
        std::string local;
        // One byte more than the input, for a CR held back from the previous chunk.
        local.reserve(wire.size() + 1);
        std::size_t at = 0;
        // The CR that ended the previous chunk is settled by this chunk's first byte: before an LF
        // it was half of a line end and is dropped, otherwise it is put back. So "a\r" followed by
        // "\nb" gives "a\nb".
        if (lastCr_ && !wire.empty()) {
            if (wire.front() != '\n') local += '\r';
            lastCr_ = false;
        }
        while (at < wire.size()) {
            const std::size_t cr = wire.find('\r', at);
            if (cr == std::string_view::npos) {
                local.append(wire.substr(at));
                break;
            }
            local.append(wire.substr(at, cr - at));
            // Whether this CR belongs to a line end is not known until the next chunk comes, so it
            // is held back in lastCr_.
            if (cr + 1 == wire.size()) {
                lastCr_ = true;
                break;
            }
            if (wire[cr + 1] != '\n') local += '\r';  // a CR alone stays
            // Steps over the CR only. An LF after it is copied with the next stretch, which is how
            // CR LF becomes LF.
            at = cr + 1;
        }
        return local;
    }
    // Call once after the last chunk: a CR still held back had no LF after it and belongs to the
    // data. Without this call a text upload ending in a lone CR would lose its last byte.
    std::string Finish() { return lastCr_ ? "\r" : ""; }

private:
    bool lastCr_ = false;  // the last byte was a CR
};

// Copies chunks from `read` (a read(2)-like call) to `write` until the source ends; true when
// it ended cleanly and every chunk was written.
template <typename Read, typename Write>
bool CopyChunks(Read read, Write write) {
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        const ssize_t got = read(buffer.data(), buffer.size());
        // A signal that interrupts the read is not an end of the source, so the same read is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero is the end of the file or the peer's orderly close; a negative result is a
            // failure such as a timeout or a reset.
            return got == 0;
        }
        // A write that returns false stops the copy at once. Store also uses this to break off an
        // upload on purpose.
        if (!write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

std::string Permissions(mode_t mode) {
    std::string text(10, '-');
    // S_ISDIR and S_ISLNK are tested on the type bits; other kinds, such as a pipe, show as '-'.
    text[0] = S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : '-';
    static constexpr char kLetters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        // The mask walks from the owner's read bit down to the others' execute bit: mode 0644 has
        // bits 0, 1, 3 and 6 of this walk set and gives "-rw-r--r--".
        if ((mode & (0400U >> i)) != 0) {
            text[i + 1] = kLetters[i];
        }
    }
    return text;
}

std::string DateText(std::time_t modified, std::time_t now) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    ::localtime_r(&modified, &local);
    std::array<char, 32> text{};
    // A time in the future gets the year form too, as its time of day would be read as a recent
    // one.
    if (modified <= now && now - modified < kRecentSeconds) {
        std::snprintf(text.data(), text.size(), "%s %2d %02d:%02d", kMonths[local.tm_mon],
                      local.tm_mday, local.tm_hour, local.tm_min);
    } else {
        // Two blanks before the year keep both forms 12 characters wide: "Jan  5 14:03" and "Jan
        // 5  2024".
        std::snprintf(text.data(), text.size(), "%s %2d  %d", kMonths[local.tm_mon], local.tm_mday,
                      local.tm_year + 1900);
    }
    return text.data();
}

// One line of the long listing, as ls -l writes it.
std::string ListingLine(const std::filesystem::path& path, const std::string& name,
                        const struct stat& info, const std::string& owner, std::time_t now) {
    std::array<char, 128> head{};
    std::snprintf(head.data(), head.size(), "%s %4lu %-8s %-8s %12lld %s ",
                  Permissions(info.st_mode).c_str(), static_cast<unsigned long>(info.st_nlink),
                  owner.c_str(), owner.c_str(), static_cast<long long>(info.st_size),
                  DateText(info.st_mtime, now).c_str());
    // The name is added outside the fixed buffer, so a long name is not cut.
    std::string line = head.data() + name;
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        // If the link cannot be read, the text after the arrow is empty and the line is still
        // sent.
        line += " -> " + std::filesystem::read_symlink(path, error).string();
    }
    return line + "\r\n";
}

}  // namespace

// Takes ownership of the handle either way: after a Drop it closes it and returns false, so the
// caller must not use or close it again. There is one slot, so an earlier handle has to be closed
// with CloseData first.
bool FtpClientSockets::SetData(sockets::Handle data) {
    std::lock_guard lock(mutex_);
    if (dropped_) {
        sockets::Close(data);
        return false;
    }
    data_ = data;
    return true;
}

void FtpClientSockets::CloseData() {
    sockets::Handle data = sockets::kNoHandle;
    {
        std::lock_guard lock(mutex_);
        // The handle leaves the slot under the lock and is closed afterwards. Drop therefore
        // cannot shut down a number that has been closed and given to another socket.
        std::swap(data, data_);
    }
    if (data != sockets::kNoHandle) {
        sockets::Close(data);
    }
}

// Called from another thread. It only shuts the sockets down, which wakes the session's blocked
// calls; closing them stays with the session's thread, which may still be using the handles. The
// flag catches a data socket that is registered after this.
void FtpClientSockets::Drop() {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    for (sockets::Handle socket : {control_, data_}) {
        if (socket != sockets::kNoHandle) {
            sockets::Shutdown(socket);
        }
    }
}

void FtpClientSockets::CloseControl() {
    sockets::Handle control = sockets::kNoHandle;
    {
        std::lock_guard lock(mutex_);
        // Emptied under the lock for the same reason as in CloseData; a later Drop then finds
        // nothing to shut down.
        std::swap(control, control_);
    }
    if (control != sockets::kNoHandle) {
        sockets::Close(control);
    }
}

FtpSession::FtpSession(const FtpServerOptions& options, const std::filesystem::path& root,
                       FtpClientSockets& sockets)
    : options_(options), root_(root), sockets_(sockets) {}

// Frees what an abandoned PASV or a broken transfer may have left. The control connection is not
// closed here but by the client's thread after the session is gone.
FtpSession::~FtpSession() {
    ClosePassive();
    sockets_.CloseData();
}

void FtpSession::Run() {
    // Kept for the whole session: PORT must name this address, and passive data connections must
    // come from it.
    peerAddress_ = sockets::PeerEndpoint(sockets_.Control()).address;
    Reply(220, "Controller emulator FTP server ready.");
    std::string line;
    while (ReadLine(&line)) {
        const std::size_t blank = line.find(' ');
        // Only the first blank separates, so "STOR my file.txt" keeps the blank in the name.
        // Without one, substr(0, npos) below takes the whole line as the verb.
        const std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (!Handle(Upper(line.substr(0, blank)), argument)) {
            break;
        }
    }
}

// Takes the next line out of input_ and receives more only when no full line is there. Bytes after
// the LF stay for the next call, so a client may send several commands at once. False ends the
// session.
bool FtpSession::ReadLine(std::string* line) {
    for (;;) {
        const std::size_t lf = input_.find('\n');
        if (lf != std::string::npos) {
            *line = input_.substr(0, lf);
            input_.erase(0, lf + 1);
            // The CR is optional: a line that ends in a bare LF is accepted too.
            if (!line->empty() && line->back() == '\r') {
                line->pop_back();
            }
            break;
        }
        // No LF has come yet. The one extra byte allows for the CR of a line of exactly the
        // maximum length.
        if (input_.size() > kMaxCommandBytes + 1) {
            Reply(500, "Command line too long.");
            return false;
        }
        std::array<char, 4096> buffer{};
        const std::ptrdiff_t got =
            sockets::Receive(sockets_.Control(), buffer.data(), buffer.size());
        if (got < 0 && sockets::LastFailure() == sockets::Failure::kInterrupted) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        input_.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // The check above sees only unfinished lines; one that arrived together with its LF is
    // measured here.
    if (line->size() > kMaxCommandBytes) {
        Reply(500, "Command line too long.");
        return false;
    }
    return true;
}

void FtpSession::Reply(int code, const std::string& text) {
    // The result of the send is not looked at: on a broken connection the next ReadLine fails and
    // ends the session.
    sockets::SendAll(sockets_.Control(), std::to_string(code) + ' ' + text + "\r\n");
}

// Returns false only for QUIT, which makes Run stop; a refused or unknown command keeps the
// session going.
bool FtpSession::Handle(const std::string& verb, const std::string& argument) {
    if (verb == "QUIT") {
        Reply(221, "Goodbye.");
        return false;
    }
    if (verb == "USER") {
        pendingUser_ = argument;
        // A new USER logs the client out at once, even if the PASS that follows fails.
        loggedIn_ = false;
        Reply(331, "Password required for " + argument + ".");
    } else if (verb == "PASS") {
        LogIn(argument);
    } else if (verb == "NOOP") {
        Reply(200, "NOOP ok.");
    } else if (verb == "SYST") {
        Reply(215, "UNIX Type: L8");
    } else if (!loggedIn_) {
        Reply(530, "Please log in with USER and PASS.");
    } else {
        HandleLoggedIn(verb, argument);
    }
    return true;
}

void FtpSession::HandleLoggedIn(const std::string& verb, const std::string& argument) {
    // RNTO must follow RNFR at once; REST holds for the next transfer command only.
    if (verb != "RNTO" && verb != "RNFR") {
        renameFrom_.reset();
    }
    // These verbs may stand between REST and its transfer, as in REST 500, PASV, RETR. APPE is not
    // among them, so it finds an offset of 0 and adds at the end of the file.
    if (verb != "REST" && verb != "RETR" && verb != "STOR" && verb != "PORT" && verb != "PASV" &&
        verb != "EPSV" && verb != "TYPE") {
        restartOffset_ = 0;
    }
    if (verb == "PWD" || verb == "XPWD") {
        Reply(257, '"' + QuoteFtpPath(folder_) + "\" is the current folder.");
    } else if (verb == "CWD" || verb == "XCWD") {
        ChangeFolder(argument);
    } else if (verb == "CDUP") {
        ChangeFolder("..");
    } else if (verb == "TYPE") {
        SetType(argument);
    } else if (verb == "PORT") {
        SetPort(argument);
    } else if (verb == "PASV") {
        EnterPassive();
    } else if (verb == "LIST") {
        List(argument);
    } else if (verb == "RETR") {
        Retrieve(argument);
    } else if (verb == "STOR") {
        Store(argument);
    } else if (verb == "SIZE") {
        Size(argument);
    } else if (verb == "FEAT") {
        // Sent directly because Reply writes one line only. In a multi-line reply the first line
        // has a hyphen after the code and the last one a blank.
        sockets::SendAll(sockets_.Control(),
                         "211-Features:\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n"
                         "211 End\r\n");
    } else if (verb == "EPSV") {
        EnterExtendedPassive(argument);
    } else if (verb == "NLST") {
        List(argument, true);
    } else if (verb == "MDTM") {
        ModificationTime(argument);
    } else if (verb == "REST") {
        Restart(argument);
    } else if (verb == "APPE") {
        Store(argument, true);
    } else if (verb == "DELE" || verb == "RMD" || verb == "XRMD") {
        Remove(argument, verb == "DELE");
    } else if (verb == "MKD" || verb == "XMKD") {
        MakeFolder(argument);
    } else if (verb == "RNFR") {
        RenameFrom(argument);
    } else if (verb == "RNTO") {
        RenameTo(argument);
    } else {
        Reply(502, "Command not implemented.");
    }
}

void FtpSession::LogIn(const std::string& password) {
    // Also the answer to a PASS sent twice, as the name is used up by the first one; that second
    // PASS leaves the login as it was.
    if (pendingUser_.empty()) {
        Reply(503, "Login with USER first.");
        return;
    }
    loggedIn_ = pendingUser_ == options_.user && SameSecret(password, options_.password);
    // Each attempt needs its own USER, whether it succeeded or not.
    pendingUser_.clear();
    if (loggedIn_) {
        Reply(230, "User logged in.");
    } else {
        Reply(530, "Login incorrect.");
    }
}

// Gives both forms of a path: ftpPath is the text the client sees, real is where it leads with
// links followed. On false the 550 has been sent and neither output is set, so callers just
// return.
bool FtpSession::Resolve(const std::string& argument, std::string* ftpPath,
                         std::filesystem::path* real) {
    const std::optional<std::string> path = ResolveFtpPath(folder_, argument);
    const std::optional<std::filesystem::path> inside =
        path ? RealPathWithin(root_, *path) : std::optional<std::filesystem::path>();
    if (!inside) {
        Reply(550, argument + ": Permission denied.");
        return false;
    }
    *ftpPath = *path;
    *real = *inside;
    return true;
}

void FtpSession::ChangeFolder(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!Resolve(argument, &path, &real)) {
        return;
    }
    std::error_code error;
    // Resolve accepts paths that do not exist, so the folder has to be checked here.
    if (!std::filesystem::is_directory(real, error)) {
        Reply(550, argument + ": No such folder.");
        return;
    }
    // Keeps the client's text rather than the real path. PWD shows it, and ".." goes up by text,
    // so from a linked folder it returns to the folder that holds the link.
    folder_ = path;
    Reply(250, "CWD command successful.");
}

void FtpSession::SetType(const std::string& argument) {
    const std::string type = Upper(argument);
    // "L 8", bytes of eight bits, is handled the same as I; only the A types turn on the line-end
    // conversion.
    if (type == "A" || type == "A N" || type == "I" || type == "L 8") {
        textType_ = type[0] == 'A';
        Reply(200, std::string("Type set to ") + (textType_ ? "A." : "I."));
    } else {
        Reply(504, "Type not supported: " + argument + ".");
    }
}

// Data connections go to the client's own address only, never elsewhere.
void FtpSession::SetPort(const std::string& argument) {
    // Expects six numbers, h1,h2,h3,h4,p1,p2, each at most 255. An empty or non-numeric field
    // stops the loop early, and the count then shows that the argument is bad.
    std::array<unsigned, 6> numbers{};
    std::size_t count = 0;
    const char* cursor = argument.data();
    const char* end = argument.data() + argument.size();
    while (count < numbers.size() && cursor < end) {
        const auto [next, error] = std::from_chars(cursor, end, numbers[count]);
        if (error != std::errc() || numbers[count] > 255) {
            break;
        }
        ++count;
        cursor = next < end && *next == ',' ? next + 1 : next;
    }
    const std::uint32_t address =
        numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3];
    // The cursor check refuses text after the sixth number.
    if (count != numbers.size() || cursor != end || address != peerAddress_) {
        Reply(501, "Illegal PORT command.");
        return;
    }
    // The latest command wins: a listener left from an earlier PASV is closed and its mode
    // replaced.
    ClosePassive();
    // The port comes high byte first: 195,80 is 195 * 256 + 80 = 50000.
    activePeer_ = {peerAddress_, static_cast<std::uint16_t>(numbers[4] << 8 | numbers[5])};
    dataMode_ = DataMode::Active;
    Reply(200, "PORT command successful.");
}

void FtpSession::EnterPassive() {
    sockets::Endpoint local;
    if (!OpenPassiveListener(&local)) {
        return;
    }
    const std::uint32_t address = local.address;
    const std::uint16_t port = local.port;
    // Each shift and mask picks one byte, high one first, so port 50000 is sent as 195,80. The
    // address is the one the listener is bound to.
    Reply(227, "Entering Passive Mode (" + std::to_string(address >> 24) + ',' +
                   std::to_string(address >> 16 & 0xff) + ',' +
                   std::to_string(address >> 8 & 0xff) + ',' + std::to_string(address & 0xff) +
                   ',' + std::to_string(port >> 8) + ',' + std::to_string(port & 0xff) + ").");
}

// "EPSV ALL" only promises that no PORT or PASV follows; IPv4 is the one protocol served.
void FtpSession::EnterExtendedPassive(const std::string& argument) {
    if (Upper(argument) == "ALL") {
        Reply(200, "EPSV ALL ok.");
        return;
    }
    if (!argument.empty() && argument != "1") {
        Reply(522, "Network protocol not supported, use (1)");
        return;
    }
    // The reply names the port alone; the client connects to the address it already uses for the
    // control connection.
    sockets::Endpoint local;
    if (OpenPassiveListener(&local)) {
        Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(local.port) + "|)");
    }
}

bool FtpSession::OpenPassiveListener(sockets::Endpoint* listening) {
    // Drops an unused listener, so repeated PASV commands do not pile up sockets.
    ClosePassive();
    // Bound to the local address of the control connection, which the client is known to reach,
    // with port 0 for a free one. A backlog of 1 is enough for the single connection expected.
    passive_ =
        sockets::Listen({sockets::LocalEndpoint(sockets_.Control()).address, 0}, {.backlog = 1});
    if (passive_ == sockets::kNoHandle) {
        Reply(425, "Can't open passive connection.");
        return false;
    }
    dataMode_ = DataMode::Passive;
    *listening = sockets::LocalEndpoint(passive_);
    return true;
}

sockets::Handle FtpSession::OpenData() {
    // The mode is used up, so each PORT or PASV serves one transfer; a further transfer without a
    // new one gets the 425 below.
    const DataMode mode = std::exchange(dataMode_, DataMode::None);
    sockets::Handle data = sockets::kNoHandle;
    if (mode == DataMode::Active) {
        data = sockets::OpenStream();
        if (data != sockets::kNoHandle) {
            sockets::SetIoTimeouts(data, kDataIoTimeoutS);  // SO_SNDTIMEO also bounds connect()
            // Registered before connecting, so that a Drop can end the connect as well. If SetData
            // refused the handle it has closed it already, and CloseData then finds an empty slot.
            if (!sockets_.SetData(data) || !sockets::ConnectStream(data, activePeer_)) {
                sockets_.CloseData();
                data = sockets::kNoHandle;
            }
        }
    } else if (mode == DataMode::Passive) {
        data = AcceptPassive();
    }
    if (data == sockets::kNoHandle) {
        // Callers have sent their 150 by now, so this is the transfer's final reply. They must
        // return without calling EndData, which would send a second one.
        Reply(425, "Can't open data connection.");
    }
    return data;
}

// The listener is registered while waiting, so that DropConnections ends the wait too. Only
// the client's own address may connect.
sockets::Handle FtpSession::AcceptPassive() {
    // The listener moves from passive_ to the shared slot, so it has one owner and ClosePassive
    // cannot close it again.
    const sockets::Handle listener = std::exchange(passive_, sockets::kNoHandle);
    if (!sockets_.SetData(listener)) {
        return sockets::kNoHandle;
    }
    // One deadline for the whole wait: connections from other addresses do not extend it.
    const auto deadline = sockets::Clock::now() + std::chrono::milliseconds(kDataWaitMs);
    sockets::Handle data = sockets::kNoHandle;
    while (data == sockets::kNoHandle) {
        sockets::PollEntry wait{listener, sockets::kReadable, 0};
        const int ready = sockets::Clock::now() < deadline ? sockets::Poll(&wait, 1, deadline) : 0;
        // Reached on timeout, on a poll failure, or when the listener has been shut down.
        if (ready <= 0 || (wait.seen & (sockets::kHangUp | sockets::kError)) != 0) {
            break;
        }
        sockets::Endpoint peer;
        const sockets::Handle accepted = sockets::Accept(listener, false, &peer);
        if (accepted == sockets::kNoHandle) {
            break;
        }
        if (peer.address == peerAddress_) {
            data = accepted;
        } else {
            // A stranger's connection is closed and the wait goes on, so it cannot take the
            // client's place.
            sockets::Close(accepted);
        }
    }
    // Closes the listener and frees the slot for the accepted connection. A Drop that falls
    // between here and SetData is not lost, since SetData checks the flag it sets.
    sockets_.CloseData();
    if (data != sockets::kNoHandle) {
        sockets::SetIoTimeouts(data, kDataIoTimeoutS);
        // SetData has closed the socket already when it returns false, so only the variable is
        // cleared.
        if (!sockets_.SetData(data)) {
            data = sockets::kNoHandle;
        }
    }
    return data;
}

void FtpSession::EndData(bool complete) {
    // Closed before the reply because in stream mode the close is what tells the client that the
    // file has ended.
    sockets_.CloseData();
    if (complete) {
        Reply(226, "Transfer complete.");
    } else {
        Reply(426, "Connection closed; transfer aborted.");
    }
}

// Serves LIST and, with namesOnly, NLST. The whole listing is built before the 150, so a missing
// target can still be answered with a plain 550 and no data connection.
void FtpSession::List(const std::string& argument, bool namesOnly) {
    std::string path;
    std::filesystem::path real;
    const std::string target = WithoutOptions(argument);
    if (!Resolve(target.empty() ? "." : target, &path, &real)) {
        return;
    }
    std::string owner = options_.user;
    // Clients split the line at blanks, so a user name such as "Lab User" is shown as "Lab_User"
    // to keep the columns in place.
    std::replace(owner.begin(), owner.end(), ' ', '_');
    const std::time_t now = std::time(nullptr);
    std::error_code error;
    std::string listing;
    struct stat info {};
    if (std::filesystem::is_directory(real, error)) {
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator entry(real, error), end; !error && entry != end;
             entry.increment(error)) {
            names.push_back(entry->path().filename().string());
        }
        // The directory iterator gives no fixed order; sorting makes the listing repeatable.
        std::sort(names.begin(), names.end());
        long long blocks = 0;  // of 512 bytes
        for (const std::string& name : names) {
            if (namesOnly) {
                listing += name + "\r\n";
            } else if (::lstat((real / name).c_str(), &info) == 0) {
                blocks += info.st_blocks;
                listing += ListingLine(real / name, name, info, owner, now);
            }
        }
        if (!namesOnly) {
            // Halving blocks of 512 bytes gives KiB: 24 blocks are listed as "total 12". The line
            // comes first but needs the sum, so it is put in front at the end.
            listing = "total " + std::to_string(blocks / 2) + "\r\n" + listing;
        }
    } else if (::lstat(real.c_str(), &info) == 0) {
        // A single file gets one line: the name as the client gave it for NLST, the bare file name
        // for LIST.
        listing = namesOnly ? target + "\r\n"
                            : ListingLine(real, real.filename().string(), info, owner, now);
    } else {
        Reply(550, target + ": No such file or folder.");
        return;
    }
    Reply(150, "Opening ASCII mode data connection for file list.");
    const sockets::Handle data = OpenData();
    if (data != sockets::kNoHandle) {
        EndData(sockets::SendAll(data, listing));
    }
}

void FtpSession::Retrieve(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!Resolve(argument, &path, &real)) {
        return;
    }
    const FileFd file(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // fstat looks at the open file, so the check and the later read concern the same one even if
    // the path is replaced meanwhile. Folders are refused here, since opening one for reading can
    // succeed.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Reply(550, argument + ": No such file.");
        return;
    }
    const off_t offset = std::exchange(restartOffset_, 0);
    // An offset equal to the size is allowed and sends nothing: for 1000 bytes, REST 1000 succeeds
    // and REST 1001 gets the 554.
    if (offset > info.st_size || ::lseek(file.fd, offset, SEEK_SET) != offset) {
        Reply(554, argument + ": Restart offset beyond the end of the file.");
        return;
    }
    // The count is of bytes on disk; in type A the added CRs are sent on top of it.
    Reply(150, std::string("Opening ") + (textType_ ? "ASCII" : "BINARY") +
                   " mode data connection for " + argument + " (" +
                   std::to_string(info.st_size - offset) + " bytes).");
    const sockets::Handle data = OpenData();
    if (data == sockets::kNoHandle) {
        return;
    }
    // One converter for the whole transfer, as it carries a CR across chunk borders.
    LineEnds ends;
    const bool complete = CopyChunks(
        [&](char* bytes, std::size_t size) { return ::read(file.fd, bytes, size); },
        [&](std::string_view chunk) {
            // The converted string is a temporary that lives until the end of this statement, so
            // the view is valid during the send; kept in a variable, the view would dangle.
            return sockets::SendAll(data, textType_ ? std::string_view(ends.ToWire(chunk)) : chunk);
        });
    EndData(complete);
}

// Serves STOR and, with append, APPE. The file is opened and positioned before the 150, so a
// target that cannot be written is refused before data flows. Bytes written before a failure stay
// in the file.
void FtpSession::Store(const std::string& argument, bool append) {
    std::string path;
    std::filesystem::path real;
    if (!Resolve(argument, &path, &real)) {
        return;
    }
    std::error_code error;
    // The target must not be a folder, and its parent must exist: an upload makes no folders.
    const bool placeable = path != "/" && !std::filesystem::is_directory(real, error) &&
                           std::filesystem::is_directory(real.parent_path(), error);
    const off_t offset = std::exchange(restartOffset_, 0);
    // A plain STOR empties the file on opening. With a restart offset it must not, as the bytes
    // before the offset are to be kept: a 1000-byte file after REST 400 keeps its first 400.
    const int mode = append ? O_APPEND : offset > 0 ? 0 : O_TRUNC;
    // O_NOFOLLOW makes the open fail if the last component is a link at that moment; real already
    // has links resolved.
    const FileFd file(
        placeable ? ::open(real.c_str(), O_WRONLY | O_CREAT | mode | O_NOFOLLOW | O_CLOEXEC, 0644)
                  : -1);
    if (file.fd < 0) {
        Reply(550, argument + ": Cannot create file.");
        return;
    }
    // A resumed upload goes on from the offset; what lay beyond it goes.
    if (offset > 0 &&
        (::ftruncate(file.fd, offset) != 0 || ::lseek(file.fd, offset, SEEK_SET) != offset)) {
        Reply(554, argument + ": Cannot restart at " + std::to_string(offset) + ".");
        return;
    }
    Reply(150, "Ok to send data.");
    // If this fails, a plain STOR has already created or emptied the file.
    const sockets::Handle data = OpenData();
    if (data == sockets::kNoHandle) {
        return;
    }
    LineEnds ends;
    const std::uint64_t breakAfter = options_.breakUploadsAfterBytes;
    std::uint64_t received = 0;
    const bool complete =
        CopyChunks(
            [&](char* bytes, std::size_t size) { return sockets::Receive(data, bytes, size); },
            [&](std::string_view chunk) {
                // True for the chunk that reaches the limit, including an upload of exactly that
                // many bytes. The count is of bytes on the wire, before the line-end conversion.
                const bool breaks = breakAfter > 0 && received + chunk.size() >= breakAfter;
                // Cuts the chunk to what is still allowed: with a limit of 100000 and 65536
                // received, 34464 bytes remain.
                if (breaks) chunk = chunk.substr(0, breakAfter - received);
                received += chunk.size();
                // The shortened chunk is still written; only then does !breaks end the copy, so
                // the file holds what came before the break and the client gets a 426.
                return WriteAll(file.fd,
                                textType_ ? std::string_view(ends.FromWire(chunk)) : chunk) &&
                       !breaks;
            }) &&
        WriteAll(file.fd, textType_ ? ends.Finish() : std::string());
    EndData(complete);
}

void FtpSession::Size(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!Resolve(argument, &path, &real)) {
        return;
    }
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Reply(550, argument + ": No such file.");
        return;
    }
    // In binary type the size on disk is what a RETR sends, so the file need not be read.
    if (!textType_) {
        Reply(213, std::to_string(info.st_size));
        return;
    }
    // The bytes a RETR in this type sends: the file read through the line-end conversion.
    const FileFd file(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
    LineEnds ends;
    long long wire = 0;
    const bool read =
        file.fd >= 0 &&
        CopyChunks([&](char* bytes, std::size_t size) { return ::read(file.fd, bytes, size); },
                   [&](std::string_view chunk) {
                       // Only the length of the converted text is used: a file of "a\nb\n" has 4
                       // bytes on disk and gives 6.
                       wire += static_cast<long long>(ends.ToWire(chunk).size());
                       return true;
                   });
    if (read) {
        Reply(213, std::to_string(wire));
    } else {
        Reply(550, argument + ": Cannot read file.");
    }
}

void FtpSession::ModificationTime(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!Resolve(argument, &path, &real)) {
        return;
    }
    struct stat info {};
    std::tm utc{};
    // Holds the 14 digits and the terminating null; strftime returns 0 when the text does not fit.
    std::array<char, 16> text{};
    // The checks run in order, so the time is converted only after stat has filled info. The reply
    // is in UTC, unlike LIST, which shows local time.
    if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::gmtime_r(&info.st_mtime, &utc) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y%m%d%H%M%S", &utc) == 0) {
        Reply(550, argument + ": No such file.");
        return;
    }
    Reply(213, text.data());
}

void FtpSession::Restart(const std::string& argument) {
    // Stays -1 when nothing can be parsed. Only a whole non-negative number is accepted: an empty
    // argument, "12x", "-5" and a value too large for the type all get the 501.
    long long offset = -1;
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), offset);
    if (error != std::errc() || end != argument.data() + argument.size() || offset < 0) {
        Reply(501, "REST needs a byte count.");
        return;
    }
    // Only noted here; whether the offset fits the file is decided by the transfer that uses it.
    restartOffset_ = static_cast<off_t>(offset);
    Reply(350, "Restarting at " + argument + ". Send STOR or RETR.");
}

// The root itself is never removed nor renamed.
bool FtpSession::ResolveBelowRoot(const std::string& argument, std::string* ftpPath,
                                  std::filesystem::path* real) {
    if (!Resolve(argument, ftpPath, real)) {
        return false;
    }
    // Compares the resolved text, so "Admin/.." is caught as well as "/".
    if (*ftpPath == "/") {
        Reply(550, argument + ": Permission denied.");
        return false;
    }
    return true;
}

// The kind must match the command: DELE refuses folders and RMD refuses everything else.
void FtpSession::Remove(const std::string& argument, bool file) {
    std::string path;
    std::filesystem::path real;
    if (!ResolveBelowRoot(argument, &path, &real)) {
        return;
    }
    struct stat info {};
    // info is looked at only after lstat has succeeded.
    const bool kindFits = ::lstat(real.c_str(), &info) == 0 &&
                          (file ? !S_ISDIR(info.st_mode) : S_ISDIR(info.st_mode));
    // rmdir removes empty folders only, so a folder with content stays and gets the 550.
    if (!kindFits || (file ? ::unlink(real.c_str()) : ::rmdir(real.c_str())) != 0) {
        Reply(550, argument + (file ? ": Cannot delete file." : ": Cannot remove folder."));
        return;
    }
    Reply(250, std::string(file ? "DELE" : "RMD") + " command successful.");
}

void FtpSession::MakeFolder(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!ResolveBelowRoot(argument, &path, &real)) {
        return;
    }
    // Makes one level only: a missing parent or an existing name fails.
    if (::mkdir(real.c_str(), 0755) != 0) {
        Reply(550, argument + ": Cannot create folder.");
        return;
    }
    // Replies with the full FTP path even if the client sent a relative name.
    Reply(257, '"' + QuoteFtpPath(path) + "\" created.");
}

void FtpSession::RenameFrom(const std::string& argument) {
    std::string path;
    std::filesystem::path real;
    if (!ResolveBelowRoot(argument, &path, &real)) {
        return;
    }
    struct stat info {};
    if (::lstat(real.c_str(), &info) != 0) {
        Reply(550, argument + ": No such file or folder.");
        return;
    }
    // Kept as the real path, resolved against the folder that was current at RNFR. HandleLoggedIn
    // forgets it if another command comes in between.
    renameFrom_ = real;
    Reply(350, "Ready for RNTO.");
}

void FtpSession::RenameTo(const std::string& argument) {
    // Taken out before the checks, so a failed RNTO uses it up and the client has to send RNFR
    // again.
    const std::optional<std::filesystem::path> from = std::exchange(renameFrom_, std::nullopt);
    if (!from) {
        Reply(503, "RNFR first.");
        return;
    }
    std::string path;
    std::filesystem::path real;
    if (!ResolveBelowRoot(argument, &path, &real)) {
        return;
    }
    std::error_code error;
    // An existing file at the new name is replaced, as rename does on POSIX.
    std::filesystem::rename(*from, real, error);
    if (error) {
        Reply(550, argument + ": Cannot rename: " + error.message() + ".");
        return;
    }
    Reply(250, "Rename successful.");
}

// May be called when no listener is open. It leaves dataMode_ alone; SetPort and
// OpenPassiveListener set the new mode themselves.
void FtpSession::ClosePassive() {
    if (passive_ != sockets::kNoHandle) {
        sockets::Close(passive_);
        passive_ = sockets::kNoHandle;
    }
}

}  // namespace quorvel::emulator
