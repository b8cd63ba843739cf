#include "ftp/ftpconnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ftp/ftplisting.h"
#include "ftp/textcodec.h"
#include "platform/delays.h"
#include "platform/logging.h"
#include "platform/wholefile.h"

namespace quorvel::ftp {

namespace {

constexpr qint64 kUploadQueueBytes = 1024 * 1024;  // bytes queued on the data socket at most

QString CommandLine(const QString& command, const QString& argument) {
    return argument.isEmpty() ? command : command + QLatin1Char(' ') + argument;
}

// What the trace shows of a command line: the password never.
QString TraceOf(const QString& command, const QString& argument) {
    return command == QLatin1String("PASS") ? QStringLiteral("PASS ****")
                                            : CommandLine(command, argument);
}

// NVT-ASCII on the wire (CR LF), LF in local files; a CR may end one chunk and its LF start
// the next.
class LineEndDecoder {
public:
    // The stretches between CRs go over whole: a million-line file has as many line ends.
    QByteArray Decode(QByteArrayView wire) {
        QByteArray local;
        local.reserve(wire.size() + 1);
        const char* at = wire.data();
        const char* const end = at + wire.size();
        if (pendingCr_ && at != end) {
            if (*at != '\n') local += '\r';
            pendingCr_ = false;
        }
        while (at != end) {
            const auto* cr = static_cast<const char*>(std::memchr(at, '\r', end - at));
            if (cr == nullptr) {
                local.append(at, end - at);
                break;
            }
            local.append(at, cr - at);
            if (cr + 1 == end) {
                pendingCr_ = true;
                break;
            }
            if (cr[1] != '\n') local += '\r';  // a CR alone stays
            at = cr + 1;
        }
        return local;
    }
    QByteArray Finish() { return pendingCr_ ? QByteArray("\r") : QByteArray(); }

private:
    bool pendingCr_ = false;  // the last byte seen was a CR not yet written
};

class LineEndEncoder {
public:
    QByteArray Encode(QByteArrayView local) {
        QByteArray wire;
        wire.reserve(local.size() + local.size() / 16);
        for (char c : local) {
            if (c == '\n' && !lastCr_) {
                wire += '\r';
            }
            wire += c;
            lastCr_ = c == '\r';
        }
        return wire;
    }

private:
    bool lastCr_ = false;  // the last byte encoded was a CR, so an LF after it is already CR LF
};

// Beside the target, so that the server can rename it over the target.
QString UploadTemporaryName(const QString& remoteName) {
    return remoteName + QStringLiteral(".uploading");
}

// A download's local copy, written beside the last good one and renamed over it by commit(),
// its temporary named as QSaveFile's ("<name>." and six letters); uncommitted, it goes. Not
// synced, unlike a QSaveFile: it is a copy the next download fetches again, and the sync of a
// 200 MB copy took as long as its transfer. The rename alone leaves a killed program the old
// copy or the new one.
class LocalCopy : public QTemporaryFile {
public:
    explicit LocalCopy(const QString& path)
        : QTemporaryFile(path + QStringLiteral(".XXXXXX")), path_(path) {}

    bool commit() {
        close();
        if (error() != QFileDevice::NoError) {
            return false;
        }
        std::error_code failed;
        std::filesystem::rename(fileName().toStdU16String(), path_.toStdU16String(), failed);
        if (failed) {
            setErrorString(QString::fromStdString(failed.message()));
            return false;
        }
        setAutoRemove(false);
        return true;
    }

private:
    QString path_;
};

bool SamePeer(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

}  // namespace

// Marks the connection busy for one public operation; a second one is refused meanwhile.
class FtpConnection::Operation {
public:
    Operation(FtpConnection* owner, const QString& name) : owner_(owner) {
        if (owner->CutNow()) {
            owner->Fail(QStringLiteral("%1 refused: the program is ending").arg(name));
            return;
        }
        if (owner->IsBusy()) {
            owner->Fail(
                QStringLiteral("FTP connection busy: %1 refused while %2 waits for the server")
                    .arg(name, owner->operation_));
            return;
        }
        owner->operation_ = name;
        owner->sinceStart_.start();
        if (name != QLatin1String("TYPE") && name != QLatin1String("RETR")) {
            owner->lastSize_.reset();  // what a SIZE said holds only for the RETR after it
        }
        started_ = true;
    }
    ~Operation() {
        if (started_) {
            owner_->operation_.clear();
            owner_->CloseIfServerLeft();
            emit owner_->idle();
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool Started() const { return started_; }

private:
    FtpConnection* owner_;
    bool started_ = false;
};

struct FtpConnection::Transfer {
    TransferDirection direction = TransferDirection::Download;
    // Downloads: takes each chunk as received; returns an error text, empty when written.
    std::function<QString(QByteArrayView)> sink;
    qint64 maxBytes = -1;     // downloads: more, announced or sent, stops the transfer (-1: none)
    QString tooLarge;         // the error text then
    qint64 announced = 0;     // downloads: the size the server gave, 0 when it gave none
    QFile* source = nullptr;  // uploads: the local file
    bool textType = false;    // uploads: LF becomes CR LF on the wire
    LineEndEncoder encoder;
    qint64 bytes = 0;  // bytes moved over the data connection so far
    // The control connection's peer as the transfer began: the one host that may open the data
    // connection, even once a server that has given its final reply closes the control one.
    QHostAddress server;
    bool dataSeen = false;    // the server's data connection was accepted
    bool dataClosed = false;  // and has ended
    bool started = false;     // the server has said yes: the data may flow either way
    bool sourceDone = false;  // uploads: the whole file is queued
    QString localError;       // a local read or write failure, which ends the transfer
};

FtpConnection::FtpConnection(QObject* parent)
    : QObject(parent), receiveChunk_(kReceiveBufferBytes, Qt::Uninitialized) {
    control_.setReadBufferSize(kControlReadBufferBytes);
    connect(&control_, &QTcpSocket::readyRead, this, &FtpConnection::OnControlReadyRead);
    connect(&control_, &QTcpSocket::disconnected, this, &FtpConnection::OnControlDisconnected);
    connect(&dataListener_, &QTcpServer::newConnection, this, &FtpConnection::OnDataConnection);
}

FtpConnection::~FtpConnection() {
    // No slot may run on a half-destroyed object while the members close.
    control_.disconnect(this);
    dataListener_.disconnect(this);
    CloseData();
    control_.abort();
}

bool FtpConnection::IsConnected() const {
    return loggedIn_ && control_.state() == QAbstractSocket::ConnectedState;
}

bool FtpConnection::Connect() {
    Operation op(this, QStringLiteral("Connect"));
    if (!op.Started() || !CheckArgument(QStringLiteral("USER"), user_) ||
        !CheckArgument(QStringLiteral("PASS"), password_)) {
        return false;
    }
    if (IsConnected()) {
        return Fail(QStringLiteral("Already connected to the FTP server"));
    }
    if (!OpenControl()) {
        return false;
    }
    if (!LogIn() || !SendType(type_)) {
        const QString reason = error_;
        CloseControl();
        return Fail(reason);
    }
    loggedIn_ = true;
    emit statusChanged(QStringLiteral("Logged in as %1.").arg(user_));
    return true;
}

bool FtpConnection::Disconnect() {
    Operation op(this, QStringLiteral("QUIT"));
    if (!op.Started()) {
        return false;
    }
    if (control_.state() == QAbstractSocket::ConnectedState) {
        emit statusChanged(QStringLiteral("Disconnecting."));
        Send(QStringLiteral("QUIT"));
        PumpUntil(
            [this] {
                return !replies_.isEmpty() || control_.state() != QAbstractSocket::ConnectedState;
            },
            kQuitTimeoutMs);
    }
    CloseControl();
    return true;
}

bool FtpConnection::SetTransferType(TransferType type) {
    Operation op(this, QStringLiteral("TYPE"));
    if (!op.Started()) {
        return false;
    }
    if (!IsConnected()) {
        type_ = type;
        return true;
    }
    return CheckReady() && SendType(type);
}

bool FtpConnection::ChangeFolder(const QString& folder) {
    Operation op(this, QStringLiteral("CWD"));
    return op.Started() && CheckArgument(QStringLiteral("CWD"), folder) && CheckReady() &&
           Command(QStringLiteral("CWD"), folder, {200, 250});
}

bool FtpConnection::CurrentFolder(QString* folder) {
    Operation op(this, QStringLiteral("PWD"));
    FtpReply reply;
    if (!op.Started() || !CheckReady() || !Command(QStringLiteral("PWD"), {}, {257}, &reply)) {
        return false;
    }
    if (!ParsePwdReply(reply.lines.first(), folder)) {
        return Fail(QStringLiteral("PWD reply names no quoted folder: %1").arg(reply.Text()));
    }
    return true;
}

bool FtpConnection::List(QStringList* lines) {
    Operation op(this, QStringLiteral("LIST"));
    if (!op.Started() || !CheckReady()) {
        return false;
    }
    QByteArray bytes;
    Transfer transfer;
    transfer.maxBytes = kMaxListingBytes;
    transfer.tooLarge = QStringLiteral("LIST refused: the listing is longer than %1")
                            .arg(LimitText(kMaxListingBytes));
    transfer.sink = [&bytes](QByteArrayView chunk) {
        bytes.append(chunk);
        return QString();
    };
    if (!RunTransfer(QStringLiteral("LIST"), {}, transfer)) {
        return false;
    }
    *lines = SplitListing(bytes);
    return true;
}

bool FtpConnection::Download(const QString& remoteName, const QString& localPath, qint64 maxBytes) {
    Operation op(this, QStringLiteral("RETR"));
    const std::optional<SizeAnswer> sized = std::exchange(lastSize_, std::nullopt);
    if (!op.Started() || !CheckArgument(QStringLiteral("RETR"), remoteName) || !CheckReady()) {
        return false;
    }
    // The local copy is replaced only by commit(): a failed transfer leaves the last good one,
    // and what a killed one left beside it goes now.
    platform::RemoveWriteLeftovers(localPath);
    LocalCopy file(localPath);
    if (!file.open()) {
        return Fail(
            QStringLiteral("Cannot create local file %1: %2").arg(localPath, file.errorString()));
    }
    const bool textType = type_ == TransferType::Text;
    LineEndDecoder decoder;
    const auto write = [&](QByteArrayView bytes) {
        return file.write(bytes.data(), bytes.size()) == bytes.size()
                   ? QString()
                   : QStringLiteral("Cannot write local file %1: %2")
                         .arg(localPath, file.errorString());
    };
    Transfer transfer;
    transfer.sink = [&](QByteArrayView chunk) {
        return textType ? write(decoder.Decode(chunk)) : write(chunk);
    };
    transfer.maxBytes = maxBytes;
    transfer.tooLarge =
        QStringLiteral(
            "RETR %1 stopped: %1 is larger than %2, the most the program reads of it; "
            "the last good local copy is kept")
            .arg(remoteName, LimitText(maxBytes));
    if (sized && sized->name == remoteName && sized->type == type_) {
        transfer.announced = sized->bytes;
    }
    if (TooLarge(transfer)) {
        return Fail(transfer.tooLarge);  // the size asked just before says so already
    }
    if (!RunTransfer(QStringLiteral("RETR"), remoteName, transfer)) {
        return false;
    }
    const QString tail = write(decoder.Finish());
    if (!tail.isEmpty()) {
        return Fail(tail);
    }
    if (!file.commit()) {
        return Fail(
            QStringLiteral("Cannot write local file %1: %2").arg(localPath, file.errorString()));
    }
    return true;
}

bool FtpConnection::Upload(const QString& localPath, const QString& remoteName) {
    Operation op(this, QStringLiteral("STOR"));
    if (!op.Started() || !CheckArgument(QStringLiteral("STOR"), remoteName) || !CheckReady()) {
        return false;
    }
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(
            QStringLiteral("Cannot read local file %1: %2").arg(localPath, file.errorString()));
    }
    // Spared by a cut that spares uploads until the file is in place under its name.
    storing_ = true;
    const auto stored = qScopeGuard([this] { storing_ = false; });
    const QString temporary = UploadTemporaryName(remoteName);
    Transfer transfer;
    transfer.direction = TransferDirection::Upload;
    transfer.source = &file;
    transfer.textType = type_ == TransferType::Text;
    if (!RunTransfer(QStringLiteral("STOR"), temporary, transfer) ||
        !Command(QStringLiteral("RNFR"), temporary, {350})) {
        return FailKeepingTarget(remoteName, temporary);
    }
    return Command(QStringLiteral("RNTO"), remoteName, {250}) ||
           ReplaceAfterRefusedRename(remoteName, temporary);
}

// Some servers refuse to rename onto an existing name: the old file goes first, and the name is
// missing until the new one takes it.
bool FtpConnection::ReplaceAfterRefusedRename(const QString& remoteName, const QString& temporary) {
    const QString refused = error_;
    if (!IsConnected() || !Command(QStringLiteral("DELE"), remoteName, {250})) {
        error_ = refused;
        return FailKeepingTarget(remoteName, temporary);
    }
    if (Command(QStringLiteral("RNFR"), temporary, {350}) &&
        Command(QStringLiteral("RNTO"), remoteName, {250})) {
        return true;
    }
    return Fail(QStringLiteral("Upload of %1 failed after the old file was deleted; the new one "
                               "is on the server as %2: %3")
                    .arg(remoteName, temporary, error_));
}

// The temporary is removed where the server still answers.
bool FtpConnection::FailKeepingTarget(const QString& remoteName, const QString& temporary) {
    const QString reason = error_;
    const bool removed = IsConnected() && Command(QStringLiteral("DELE"), temporary, {250});
    const QString left =
        removed ? QString() : QStringLiteral(" and %1 may be left on it").arg(temporary);
    return Fail(QStringLiteral("Upload of %1 failed, the file on the server is as it was%2: %3")
                    .arg(remoteName, left, reason));
}

qint64 FtpConnection::Size(const QString& remoteName) {
    Operation op(this, QStringLiteral("SIZE"));
    FtpReply reply;
    if (!op.Started() || !CheckArgument(QStringLiteral("SIZE"), remoteName) || !CheckReady() ||
        !Send(QStringLiteral("SIZE"), remoteName) || !WaitFinalReply(&reply)) {
        return -1;
    }
    const qint64 size = ParseSizeReply(reply);
    if (size < 0) {
        Fail(QStringLiteral("SIZE %1 gave no size: %2").arg(remoteName, reply.Text()));
    } else {
        lastSize_ = SizeAnswer{remoteName, type_, size};
    }
    return size;
}

bool FtpConnection::Fail(const QString& text) {
    error_ = text;
    qCDebug(platform::LogFtp) << "error:" << text;
    return false;
}

// Checked before anything is sent, so that no name can add a command of its own.
bool FtpConnection::CheckArgument(const QString& command, const QString& argument) {
    const bool needsName = command != QLatin1String("USER") && command != QLatin1String("PASS");
    if (needsName && argument.isEmpty()) {
        return Fail(QStringLiteral("Refused FTP argument for %1: it is empty").arg(command));
    }
    if (argument.contains(QLatin1Char('\r')) || argument.contains(QLatin1Char('\n')) ||
        argument.contains(QChar(0))) {
        return Fail(
            QStringLiteral("Refused FTP argument for %1: it holds a CR, LF or NUL character")
                .arg(command));
    }
    return true;
}

// Replies that came while idle are stale; a 421 among them means the server has gone.
bool FtpConnection::CheckReady() {
    while (!replies_.isEmpty()) {
        const FtpReply stale = replies_.takeFirst();
        if (stale.code == 421) {
            CloseControl();
            return Fail(QStringLiteral("FTP server closed the connection: %1").arg(stale.Text()));
        }
    }
    return IsConnected() || Fail(QStringLiteral("Not connected to the FTP server"));
}

bool FtpConnection::OpenControl() {
    control_.abort();
    assembler_ = FtpReplyAssembler{};
    replies_.clear();
    emit statusChanged(QStringLiteral("Connecting to %1:%2.").arg(host_).arg(port_));
    control_.connectToHost(host_, port_);
    const bool settled = PumpUntil(
        [this] {
            const QAbstractSocket::SocketState state = control_.state();
            return state == QAbstractSocket::ConnectedState ||
                   state == QAbstractSocket::UnconnectedState;
        },
        connectTimeoutMs_);
    if (!settled && CutNow()) {
        control_.abort();
        return FailCut();
    }
    if (control_.state() != QAbstractSocket::ConnectedState) {
        const QString reason =
            settled ? control_.errorString()
                    : QStringLiteral("no answer within %1 ms").arg(connectTimeoutMs_);
        control_.abort();
        return Fail(QStringLiteral("Cannot connect to the FTP server %1:%2: %3")
                        .arg(host_)
                        .arg(port_)
                        .arg(reason));
    }
    emit statusChanged(QStringLiteral("Connected."));
    return true;
}

bool FtpConnection::LogIn() {
    FtpReply reply;
    if (!WaitFinalReply(&reply)) {
        return false;
    }
    if (reply.code != 220) {
        return Fail(QStringLiteral("FTP server refused the connection: %1").arg(reply.Text()));
    }
    if (!Send(QStringLiteral("USER"), user_) || !WaitFinalReply(&reply)) {
        return false;
    }
    if (reply.code == 331 &&
        (!Send(QStringLiteral("PASS"), password_) || !WaitFinalReply(&reply))) {
        return false;
    }
    if (reply.code == 230 || reply.code == 202) {
        return true;
    }
    if (reply.code == 332) {
        return Fail(
            QStringLiteral(
                "FTP log-in refused: the server asks for an account, which is not supported: %1")
                .arg(reply.Text()));
    }
    return Fail(QStringLiteral("FTP log-in refused: %1").arg(reply.Text()));
}

bool FtpConnection::Send(const QString& command, const QString& argument) {
    if (control_.state() != QAbstractSocket::ConnectedState) {
        return Fail(QStringLiteral("Not connected to the FTP server"));
    }
    const QString trace = TraceOf(command, argument);
    qCDebug(platform::LogFtp) << "->" << trace;
    emit protocolLine(true, trace);
    control_.write(EncodeKeepingBytes(CommandLine(command, argument) + QStringLiteral("\r\n")));
    return true;
}

bool FtpConnection::WaitReply(FtpReply* reply) {
    const bool settled = PumpUntil(
        [this] {
            return !replies_.isEmpty() || assembler_.Failed() ||
                   control_.state() != QAbstractSocket::ConnectedState;
        },
        operationTimeoutMs_);
    if (!replies_.isEmpty()) {
        *reply = replies_.takeFirst();
        if (reply->code != 421) {
            return true;
        }
        CloseControl();
        return Fail(QStringLiteral("FTP server closed the connection: %1").arg(reply->Text()));
    }
    if (!settled && CutNow()) {
        return FailCut();
    }
    const QString operation = operation_;
    CloseControl();
    if (assembler_.Failed()) {
        return Fail(QStringLiteral("%1 failed: %2; connection closed")
                        .arg(operation, assembler_.ErrorString()));
    }
    if (!settled && OverLimit()) {
        return Fail(QStringLiteral("%1 took longer than %2 ms in all; connection closed")
                        .arg(operation)
                        .arg(operationLimitMs_));
    }
    if (!settled) {
        return Fail(QStringLiteral("FTP server sent no reply to %1 within %2 ms; connection closed")
                        .arg(operation)
                        .arg(operationTimeoutMs_));
    }
    return Fail(QStringLiteral("FTP connection closed by the server during %1").arg(operation));
}

bool FtpConnection::WaitFinalReply(FtpReply* reply) {
    do {
        if (!WaitReply(reply)) {
            return false;
        }
    } while (reply->IsPreliminary());
    return true;
}

bool FtpConnection::Command(const QString& command, const QString& argument,
                            std::initializer_list<int> accepted, FtpReply* reply) {
    FtpReply answer;
    if (!Send(command, argument) || !WaitFinalReply(&answer)) {
        return false;
    }
    if (reply != nullptr) {
        *reply = answer;
    }
    return std::find(accepted.begin(), accepted.end(), answer.code) != accepted.end() ||
           RefusedBy(command, argument, answer);
}

bool FtpConnection::RefusedBy(const QString& command, const QString& argument,
                              const FtpReply& reply) {
    return Fail(QStringLiteral("%1 failed: %2").arg(TraceOf(command, argument), reply.Text()));
}

bool FtpConnection::SendType(TransferType type) {
    if (!Command(QStringLiteral("TYPE"),
                 type == TransferType::Text ? QStringLiteral("A") : QStringLiteral("I"), {200})) {
        return false;
    }
    type_ = type;
    return true;
}

// PORT, the command, its preliminary reply, the data, the final reply. The data connection is
// closed whatever happens, and transferEnd follows every transferBegin.
bool FtpConnection::RunTransfer(const QString& command, const QString& argument,
                                Transfer& transfer) {
    const auto cleanup = qScopeGuard([this] {
        CloseData();
        transfer_ = nullptr;
    });
    transfer_ = &transfer;
    transfer.server = control_.peerAddress();
    FtpReply reply;
    if (!(passive_ ? OpenPassiveData() : OpenDataPort()) || !Send(command, argument) ||
        !WaitReply(&reply)) {
        return false;
    }
    if (!reply.IsPreliminary()) {
        return RefusedBy(command, argument, reply);
    }
    emit statusChanged(reply.Text());
    emit transferBegin(transfer.direction, transfer.source != nullptr ? transfer.source->size()
                                                                      : ExpectedBytesOf(reply));
    const auto end = qScopeGuard([this, &transfer] { emit transferEnd(transfer.direction); });
    // Some servers connect at PORT already; the data waits for the server's yes to the command.
    transfer.started = true;
    if (command == QLatin1String("RETR")) {
        CheckAnnounced(transfer, reply);
    }
    PumpOutgoing();
    PumpIncoming();  // also cuts the data connection of a transfer already stopped
    // A transfer stopped here is reported as such, also when the server then fails to answer.
    if (!WaitFinalReply(&reply)) {
        return transfer.localError.isEmpty() ? false : Fail(transfer.localError);
    }
    if (!transfer.localError.isEmpty()) {
        return Fail(transfer.localError);
    }
    if (reply.code != 226 && reply.code != 250) {
        return RefusedBy(command, argument, reply);
    }
    if (!WaitDataDone(transfer)) {
        return false;
    }
    if (transfer.bytes < transfer.announced) {
        return Fail(QStringLiteral("%1 failed: %2 bytes arrived of the %3 the server announced; "
                                   "the last good local copy is kept")
                        .arg(TraceOf(command, argument))
                        .arg(transfer.bytes)
                        .arg(transfer.announced));
    }
    emit statusChanged(QStringLiteral("Transfer complete."));
    return true;
}

// The 150 reply's byte count, where it gives one, is the size the file must reach (a listing's
// may count something else); one above the limit stops it before its first byte is read.
void FtpConnection::CheckAnnounced(Transfer& transfer, const FtpReply& reply) {
    const qint64 announced = ExpectedBytesOf(reply);
    if (announced > 0) {
        transfer.announced = announced;
    }
    if (TooLarge(transfer)) {
        transfer.localError = transfer.tooLarge;
    }
}

bool FtpConnection::TooLarge(const Transfer& transfer, qint64 more) {
    return transfer.maxBytes >= 0 &&
           std::max(transfer.announced, transfer.bytes + more) > transfer.maxBytes;
}

// After the final reply the data may still be on its way.
bool FtpConnection::WaitDataDone(Transfer& transfer) {
    const bool closed = PumpUntil([&transfer] { return transfer.dataClosed; }, operationTimeoutMs_);
    if (!transfer.localError.isEmpty()) {
        return Fail(transfer.localError);
    }
    if (!closed && CutNow()) {
        return FailCut();
    }
    if (!closed) {
        return Fail(
            QStringLiteral("%1: the data connection did not %2 within %3 ms")
                .arg(operation_, transfer.dataSeen ? QStringLiteral("end") : QStringLiteral("open"))
                .arg(operationTimeoutMs_));
    }
    return true;
}

bool FtpConnection::OpenDataPort() {
    bool ipv4 = false;
    const quint32 address = control_.localAddress().toIPv4Address(&ipv4);
    if (!ipv4) {
        return Fail(QStringLiteral("Active FTP data connections need an IPv4 control connection"));
    }
    if (!dataListener_.listen(QHostAddress(address), 0)) {
        return Fail(QStringLiteral("Cannot open a data port on %1: %2")
                        .arg(QHostAddress(address).toString(), dataListener_.errorString()));
    }
    const quint16 port = dataListener_.serverPort();
    const QString hostPort = QStringLiteral("%1,%2,%3,%4,%5,%6")
                                 .arg(address >> 24)
                                 .arg((address >> 16) & 0xff)
                                 .arg((address >> 8) & 0xff)
                                 .arg(address & 0xff)
                                 .arg(port >> 8)
                                 .arg(port & 0xff);
    return Command(QStringLiteral("PORT"), hostPort, {200});
}

bool FtpConnection::OpenPassiveData() {
    FtpReply reply;
    if (!Command(QStringLiteral("PASV"), {}, {227}, &reply)) {
        return false;
    }
    static const QRegularExpression kHostPort(
        QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch match = kHostPort.match(reply.Text());
    const int high = match.hasMatch() ? match.captured(5).toInt() : -1;
    const int low = match.hasMatch() ? match.captured(6).toInt() : -1;
    if (high < 0 || high > 255 || low < 0 || low > 255 || (high == 0 && low == 0)) {
        return Fail(QStringLiteral("PASV reply names no port: %1").arg(reply.Text()));
    }
    auto* socket = new QTcpSocket(this);
    AttachData(socket);
    socket->connectToHost(control_.peerAddress(), static_cast<quint16>(high * 256 + low));
    PumpUntil(
        [socket] {
            return socket->state() == QAbstractSocket::ConnectedState ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        },
        connectTimeoutMs_);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QString reason = socket->errorString();
        CloseData();
        return Fail(QStringLiteral("Cannot open the passive data connection: %1").arg(reason));
    }
    transfer_->dataSeen = true;
    return true;
}

void FtpConnection::PumpOutgoing() {
    if (data_ == nullptr || transfer_ == nullptr ||
        transfer_->direction != TransferDirection::Upload || !transfer_->started ||
        transfer_->sourceDone) {
        return;
    }
    Transfer& transfer = *transfer_;
    while (!transfer.sourceDone && data_->bytesToWrite() < kUploadQueueBytes) {
        const QByteArray chunk = transfer.source->read(kSendBufferBytes);
        if (chunk.isEmpty()) {
            if (transfer.source->error() != QFileDevice::NoError) {
                transfer.localError =
                    QStringLiteral("Cannot read local file %1: %2")
                        .arg(transfer.source->fileName(), transfer.source->errorString());
            }
            transfer.sourceDone = true;
            // A failed read aborts, so the server does not keep a truncated file as complete.
            transfer.localError.isEmpty() ? data_->disconnectFromHost() : data_->abort();
            return;
        }
        data_->write(transfer.textType ? transfer.encoder.Encode(chunk) : chunk);
    }
}

void FtpConnection::CloseData() {
    dataListener_.close();
    if (data_ != nullptr) {
        data_->disconnect(this);
        data_->abort();
        delete data_;
        data_ = nullptr;
    }
}

// Each pass sleeps in the dispatcher until at least one event has been handled; the tick bounds
// the sleep, so that a silent server is noticed. In the program this is the FTP service's own
// thread, whose loop has nothing else to run: the window's thread never comes here.
bool FtpConnection::PumpUntil(const std::function<bool()>& ready, int timeoutMs) {
    QTimer tick;
    tick.start(kPumpIntervalMs);
    sinceActivity_.start();
    bool done = ready();
    while (!done && !sinceActivity_.hasExpired(timeoutMs) && !OverLimit() && !CutNow()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        done = ready();
    }
    return done;
}

void FtpConnection::Cut(bool uploadsToo) {
    cut_ = uploadsToo ? kCutAll : kCutButUploads;
}

// An upload under way is spared a cut that spares uploads, until its file has its name.
bool FtpConnection::CutNow() const {
    const int cut = cut_;
    return cut == kCutAll || (cut == kCutButUploads && !storing_);
}

bool FtpConnection::FailCut() {
    const QString operation = operation_;
    CloseControl();
    return Fail(
        QStringLiteral("%1 cut short: the program is ending; connection closed").arg(operation));
}

void FtpConnection::CloseControl() {
    loggedIn_ = false;
    replies_.clear();
    control_.abort();
}

// A 421 that nobody waits for: the server is going away, so the connection closes now; the
// reply stays for the next operation to report.
void FtpConnection::CloseIfServerLeft() {
    for (const FtpReply& reply : replies_) {
        if (reply.code == 421) {
            control_.abort();
            return;
        }
    }
}

void FtpConnection::OnControlReadyRead() {
    if (control_.bytesAvailable() == 0) {
        return;
    }
    sinceActivity_.start();
    const bool intact = assembler_.Feed(control_.readAll());
    while (assembler_.HasReply()) {
        const FtpReply reply = assembler_.TakeReply();
        for (const QString& line : reply.lines) {
            qCDebug(platform::LogFtp) << "<-" << line;
            emit protocolLine(false, line);
        }
        replies_ << reply;
    }
    if (!intact) {
        qCDebug(platform::LogFtp) << "control stream broken:" << assembler_.ErrorString();
        control_.abort();
    } else if (!IsBusy()) {
        CloseIfServerLeft();
        // Replies that come while idle are dropped at the next operation: a server that floods
        // them would otherwise fill the memory meanwhile.
        if (replies_.size() > kMaxIdleReplies) {
            replies_.remove(0, replies_.size() - kMaxIdleReplies);
        }
    }
}

void FtpConnection::OnControlDisconnected() {
    OnControlReadyRead();
    loggedIn_ = false;
    emit statusChanged(QStringLiteral("Disconnected."));
    emit disconnected();
}

// Only the server of the control connection may open the data connection, once.
void FtpConnection::OnDataConnection() {
    while (QTcpSocket* socket = dataListener_.nextPendingConnection()) {
        if (data_ != nullptr || transfer_ == nullptr ||
            !SamePeer(socket->peerAddress(), transfer_->server)) {
            qCDebug(platform::LogFtp)
                << "refused a data connection from" << socket->peerAddress().toString();
            socket->abort();
            delete socket;
            continue;
        }
        AttachData(socket);
        transfer_->dataSeen = true;
        dataListener_.close();
        PumpOutgoing();
    }
}

void FtpConnection::AttachData(QTcpSocket* socket) {
    data_ = socket;
    // No more than the file may hold: a small file's limit bounds the memory of its download.
    data_->setReadBufferSize(
        transfer_->maxBytes < 0
            ? kDataReadBufferBytes
            : std::clamp(transfer_->maxBytes, kMinDataReadBufferBytes, kDataReadBufferBytes));
    connect(data_, &QTcpSocket::readyRead, this, &FtpConnection::PumpIncoming);
    connect(data_, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
        sinceActivity_.start();
        transfer_->bytes += written;
        emit transferProgress(transfer_->direction, transfer_->bytes);
        PumpOutgoing();
    });
    connect(data_, &QTcpSocket::disconnected, this, [this] {
        transfer_->dataClosed = true;
        PumpIncoming();
    });
}

// Data that comes before the server's yes stays in the socket's buffer until then, which holds
// kDataReadBufferBytes at most: the rest waits in the kernel, the server held back.
void FtpConnection::PumpIncoming() {
    if (data_ == nullptr || transfer_ == nullptr ||
        transfer_->direction != TransferDirection::Download || !transfer_->started) {
        return;
    }
    Transfer& transfer = *transfer_;
    const qint64 before = transfer.bytes;
    while (transfer.localError.isEmpty() && data_->bytesAvailable() > 0) {
        const qint64 read = data_->read(receiveChunk_.data(), receiveChunk_.size());
        if (read <= 0) {
            break;
        }
        if (TooLarge(transfer, read)) {
            transfer.localError = transfer.tooLarge;
            break;
        }
        transfer.bytes += read;
        transfer.localError = transfer.sink(QByteArrayView(receiveChunk_.constData(), read));
    }
    if (transfer.bytes != before) {
        sinceActivity_.start();
        emit transferProgress(transfer.direction, transfer.bytes);
    }
    if (!transfer.localError.isEmpty()) {
        data_->abort();
    }
}

}  // namespace quorvel::ftp
