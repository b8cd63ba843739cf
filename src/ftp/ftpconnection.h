// The program's one FTP client connection: a blocking API for the FTP service's thread over a Qt
// control socket, with active (PORT) data connections, or passive ones (PASV) when asked.
//
// Waiting: every operation handles its thread's events until the server has answered, asleep
// in the event dispatcher between them and woken at least every kPumpIntervalMs to check the
// time-out. It is not a nested QEventLoop: after QCoreApplication::exit() those return at once,
// and the wait would spin blind to its sockets; this one goes on until the operation has ended.
// A call made inside the wait that starts a second operation is refused ("FTP connection busy:
// ..."): two operations never interleave on the control connection. idle() tells when the
// running one has ended.
//
// Cutting: Cut() may be called from any thread; the running operation and every later one end
// at their next wake-up, except an upload, which is let end with its file in place under its
// name, unless the cut includes uploads.
//
// Errors: each operation returns false (Size() returns -1) and sets errorString(), which holds
// the server's reply where there is one. Nothing throws.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <functional>
#include <optional>

#include "ftp/ftpreply.h"
#include "ftp/readlimits.h"

namespace quorvel::ftp {

enum class TransferType { Text, Image };  // the protocol's "A" and "I"
enum class TransferDirection { Download, Upload };

class FtpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 21;
    static constexpr int kDefaultConnectTimeoutMs = 5000;     // a silent host ends quickly
    static constexpr int kDefaultOperationTimeoutMs = 30000;  // without any byte from the server
    static constexpr int kQuitTimeoutMs = 1000;  // how long Disconnect waits for the QUIT reply
    // The longest one operation may take in all, so that a server sending 1xx replies without
    // end cannot hold it: far above any controller file at loopback or LAN speed.
    static constexpr int kDefaultOperationLimitMs = 10 * 60 * 1000;
    static constexpr qint64 kMaxListingBytes = 16 * 1024 * 1024;  // a LIST beyond is refused
    static constexpr qsizetype kMaxIdleReplies = 100;  // the newest kept of those that come idle
    // What the control connection holds unread at most, so that one read makes few replies.
    static constexpr qint64 kControlReadBufferBytes = 64 * 1024;
    static constexpr int kPumpIntervalMs = 50;
    // The chunks the data connection is read and written in: large enough that a transfer
    // costs a few system calls per MB, not thousands. The kernel's socket buffers are left to
    // the system: capping them holds a transfer to the receive window (80 KB/s).
    static constexpr int kReceiveBufferBytes = 256 * 1024;
    static constexpr int kSendBufferBytes = 256 * 1024;
    // What a data connection holds unread at most: data a server sends before its 150 reply
    // waits in the kernel beyond it. A download's limit below it holds it lower, down to
    // kMinDataReadBufferBytes.
    static constexpr qint64 kDataReadBufferBytes = 1024 * 1024;
    static constexpr qint64 kMinDataReadBufferBytes = 64 * 1024;

    explicit FtpConnection(QObject* parent = nullptr);
    ~FtpConnection() override;

    void SetHost(const QString& host) { host_ = host; }
    QString Host() const { return host_; }
    void SetPort(quint16 port) { port_ = port; }
    quint16 Port() const { return port_; }
    void SetUser(const QString& user) { user_ = user; }
    QString User() const { return user_; }
    void SetPassword(const QString& password) { password_ = password; }
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int ConnectTimeout() const { return connectTimeoutMs_; }
    // The longest silence of the server inside one operation.
    void SetOperationTimeout(int ms) { operationTimeoutMs_ = ms; }
    int OperationTimeout() const { return operationTimeoutMs_; }
    // The longest one operation may take, whatever the server sends meanwhile.
    void SetOperationLimit(int ms) { operationLimitMs_ = ms; }
    // Passive mode: the client opens the data connections (PASV), for networks where the
    // server cannot connect back. The address in the 227 reply is ignored: the data connection
    // goes to the control connection's peer, so that no reply can send it elsewhere.
    void SetPassive(bool passive) { passive_ = passive; }
    bool Passive() const { return passive_; }

    // Opens the control connection and logs in (USER, PASS), then sets the recorded type.
    bool Connect();
    // Sends QUIT and closes; true also when already closed.
    bool Disconnect();
    bool IsConnected() const;
    bool IsBusy() const { return !operation_.isEmpty(); }

    // Connected: sends TYPE at once. Not connected: records the type for the next log-in.
    bool SetTransferType(TransferType type);
    TransferType CurrentTransferType() const { return type_; }

    bool ChangeFolder(const QString& folder);  // CWD, answer 200 or 250
    bool CurrentFolder(QString* folder);       // PWD
    bool List(QStringList* lines);             // LIST of the current folder
    // RETR into localPath, replacing it only once the whole file has arrived. More than
    // `maxBytes` (the caller's limit for that file), announced or sent, stops the transfer; a
    // file shorter than the server announced (its 150 reply, or a SIZE of the same name just
    // before) fails. Either way the last good local copy stays. Callers pass their file's limit
    // (readlimits.h); without one, the largest of them bounds the download.
    bool Download(const QString& remoteName, const QString& localPath,
                  qint64 maxBytes = kGatheringFileMaxBytes);
    // Stores the file under remoteName + ".uploading" beside the target, then renames it over
    // the target (RNFR, RNTO; where the server refuses, DELE of the target and the rename
    // again), so that the server holds the whole old file or the whole new one. On failure
    // the temporary is removed where the server still answers.
    bool Upload(const QString& localPath, const QString& remoteName);
    // SIZE: the server's byte count, or -1 when it gives none (errorString() says why).
    qint64 Size(const QString& remoteName);

    QString errorString() const { return error_; }

    // Any thread. Ends what runs now and refuses what follows, an upload under way left to end
    // (its rename included) unless `uploadsToo`; a waiting operation notices at its next
    // wake-up (post it an event).
    void Cut(bool uploadsToo);

signals:
    void statusChanged(const QString& text);
    void transferBegin(quorvel::ftp::TransferDirection direction, qint64 expectedBytes);
    void transferProgress(quorvel::ftp::TransferDirection direction, qint64 bytesSoFar);
    void transferEnd(quorvel::ftp::TransferDirection direction);
    void disconnected();
    // An operation has ended and the connection is idle: IsBusy() is false from here. Emitted
    // as the operation returns, before its caller has read the result; a slot that starts
    // another one there changes errorString() under that caller, so act on it queued.
    void idle();
    // Every line sent (sent = true) and received, without line end; the password masked.
    void protocolLine(bool sent, const QString& text);

private:
    class Operation;
    struct Transfer;

    bool Fail(const QString& text);
    bool CheckArgument(const QString& command, const QString& argument);
    bool CheckReady();
    bool OpenControl();
    bool LogIn();
    bool Send(const QString& command, const QString& argument = QString());
    bool WaitReply(FtpReply* reply);
    bool WaitFinalReply(FtpReply* reply);
    bool Command(const QString& command, const QString& argument,
                 std::initializer_list<int> accepted, FtpReply* reply = nullptr);
    bool RefusedBy(const QString& command, const QString& argument, const FtpReply& reply);
    bool SendType(TransferType type);
    bool RunTransfer(const QString& command, const QString& argument, Transfer& transfer);
    bool OpenDataPort();
    bool OpenPassiveData();
    void AttachData(QTcpSocket* socket);
    bool WaitDataDone(Transfer& transfer);
    bool ReplaceAfterRefusedRename(const QString& remoteName, const QString& temporary);
    bool FailKeepingTarget(const QString& remoteName, const QString& temporary);
    void CheckAnnounced(Transfer& transfer, const FtpReply& reply);
    // Whether the announced size, or the bytes so far and `more`, pass the transfer's limit.
    static bool TooLarge(const Transfer& transfer, qint64 more = 0);
    void PumpOutgoing();
    void PumpIncoming();
    void CloseData();
    bool PumpUntil(const std::function<bool()>& ready, int timeoutMs);
    bool OverLimit() const { return IsBusy() && sinceStart_.hasExpired(operationLimitMs_); }
    bool CutNow() const;
    bool FailCut();
    void CloseControl();
    void CloseIfServerLeft();

    void OnControlReadyRead();
    void OnControlDisconnected();
    void OnDataConnection();

    QString host_;  // name or address of the server
    quint16 port_ = kDefaultPort;
    QString user_;
    QString password_;                                     // never logged or traced
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;      // ms
    int operationTimeoutMs_ = kDefaultOperationTimeoutMs;  // ms of silence
    int operationLimitMs_ = kDefaultOperationLimitMs;      // ms in all
    bool passive_ = false;
    TransferType type_ = TransferType::Image;

    QTcpSocket control_;
    QTcpServer dataListener_;
    QTcpSocket* data_ = nullptr;    // the accepted data connection of the running transfer
    Transfer* transfer_ = nullptr;  // the running transfer, while one runs
    QByteArray receiveChunk_;       // what the data connection is read into, reused
    FtpReplyAssembler assembler_;
    QList<FtpReply> replies_;  // complete replies not yet consumed
    bool loggedIn_ = false;
    QString operation_;            // name of the operation running now ("RETR"), empty when idle
    bool storing_ = false;         // an upload runs, from its STOR to its rename
    QElapsedTimer sinceActivity_;  // restarted by every byte from the server
    QElapsedTimer sinceStart_;     // restarted when an operation starts
    QString error_;
    // The last SIZE answer, for a RETR of the same name that follows it (a TYPE between).
    struct SizeAnswer {
        QString name;
        TransferType type = TransferType::Image;
        qint64 bytes = -1;
    };
    std::optional<SizeAnswer> lastSize_;
    enum Cutting { kNotCut, kCutButUploads, kCutAll };
    std::atomic<int> cut_{kNotCut};  // set from any thread
};

}  // namespace quorvel::ftp
