// The program's FTP service: its one FTP connection on a thread of its own, the current folder
// and its listing, and the connection's events handed to the window's thread. Widget-free; the
// FTP window displays and drives it, and the modules that fetch or store controller files are
// handed it. Created once at start-up, before the windows.
//
// Operations are queued and run one at a time, in the order they were started. Each is started
// on the window's thread with a context object and a continuation; its work runs on the
// service's thread with the connection (the blocking FtpConnection calls wait there), and the
// continuation runs on the window's thread with its result, unless the context is gone by then.
// The window's thread never waits for an operation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ftp/ftpconnection.h"
#include "ftp/remotefolder.h"

namespace quorvel::core {
struct ConnectionSettings;
}

namespace quorvel::ftp {

// The controller's TCL scripts, under /Admin.
inline constexpr char kScriptsFolder[] = "Public\\Scripts";

enum class FtpState { Disconnected, Connecting, Connected, Busy };

// What the next log-in uses.
struct FtpLogIn {
    QString host;
    quint16 port = FtpConnection::kDefaultPort;
    QString user;
    QString password;  // never logged
    bool passive = false;
};

// ADR IP, FTP PORT, USER, PASS and FTP PASSIVE of the settings.
FtpLogIn LogInOf(const core::ConnectionSettings& settings);

// A step's result: done, or the text that says why not.
struct FtpOutcome {
    bool done = true;
    QString error;
    static FtpOutcome Failed(const QString& text) { return {false, text}; }
};

// What an operation works with, on the service's thread only.
class FtpSession {
public:
    using ToWindow = std::function<void(std::function<void()>)>;
    FtpSession(FtpConnection& connection, ToWindow toWindow, std::function<void()> listingCleared)
        : connection_(connection),
          toWindow_(std::move(toWindow)),
          listingCleared_(std::move(listingCleared)) {}

    FtpConnection& Connection() { return connection_; }
    // `call` on the window's thread, in order with the connection's events so far (before the
    // events that follow), unless the service is gone by then. It must check its own context.
    void OnWindowThread(std::function<void()> call) { toWindow_(std::move(call)); }
    // Changes to `folder` (absolute or relative), leaves the text type set and reads the
    // folder and its listing; the listing on screen is emptied while the server answers.
    bool ShowRemoteFolder(const QString& folder);
    // Each of the program's folder texts in turn (FolderOnWire); stops at the first that fails.
    FtpOutcome ShowRemoteFolders(const QStringList& folders);
    // The listing emptied; the folder stays.
    void ClearListing();
    // `done` or the connection's error text.
    FtpOutcome Outcome(bool done) const;

    // The folder and its lines as the server sent them; the service reads the entries.
    const RemoteFolder& Folder() const { return folder_; }
    // Whether the running operation changed the folder or its listing; cleared as it starts.
    bool TakeFolderChange() { return std::exchange(folderChanged_, false); }

private:
    FtpConnection& connection_;
    ToWindow toWindow_;
    std::function<void()> listingCleared_;  // says so to the window's thread
    RemoteFolder folder_;
    bool folderChanged_ = false;
};

class FtpService : public QObject {
    Q_OBJECT
public:
    // How long the end of the program lets an upload under way finish before it is cut too.
    static constexpr int kUploadGraceMs = 3000;

    explicit FtpService(QObject* parent = nullptr);
    // Cuts the running operation (a download's local temporary goes, its last good copy stays;
    // an upload is given kUploadGraceMs to end) and drops the queued ones, whose continuations
    // never run; then stops the thread.
    ~FtpService() override;
    FtpService(const FtpService&) = delete;
    FtpService& operator=(const FtpService&) = delete;

    // Window's thread, as everything below. The next Connect logs in with these.
    void SetLogIn(const FtpLogIn& logIn) { logIn_ = logIn; }
    const FtpLogIn& LogIn() const { return logIn_; }

    // `work` on the service's thread once the operations before it have ended; `done` with its
    // result on the window's thread, unless `context` (when given) is gone by then. `work`
    // touches no widget and takes its inputs by value.
    template <typename Result>
    void Run(QObject* context, std::function<Result(FtpSession&)> work,
             std::function<void(Result)> done) {
        auto result = std::make_shared<std::optional<Result>>();
        Start(
            context, [work = std::move(work), result](FtpSession& s) { result->emplace(work(s)); },
            [done = std::move(done), result] {
                if (done) done(std::move(**result));
            },
            FtpState::Busy);
    }

    // Logs in with LogIn(); done.error says why not.
    void Connect(QObject* context, std::function<void(FtpOutcome)> done);
    // The same unless the connection is open when the operation's turn comes (after those queued
    // before it, a Disconnect included): then done at once.
    void ConnectIfClosed(QObject* context, std::function<void(FtpOutcome)> done);
    // QUIT and close; done runs once it is closed.
    void Disconnect(QObject* context = nullptr, std::function<void()> done = {});
    // Changes to each of the program's folder texts in turn (FolderOnWire), listing each.
    void ShowRemoteFolders(QObject* context, const QStringList& folders,
                           std::function<void(FtpOutcome)> done);

    FtpState State() const;
    bool IsConnected() const { return connected_; }
    // An operation runs or waits to run.
    bool IsBusy() const { return !pending_.empty(); }
    // The folder as the server last reported it, and its listing.
    const RemoteFolder& Folder() const { return folder_; }

signals:
    void stateChanged(quorvel::ftp::FtpState state);
    // An operation is about to read a new listing: the old one is gone.
    void listingCleared();
    // The folder or its listing changed; emitted before the operation's continuation runs.
    void folderChanged();
    // The connection's events, on the window's thread in the order they happened.
    void statusChanged(const QString& text);
    void transferBegin(quorvel::ftp::TransferDirection direction, qint64 expectedBytes);
    void transferProgress(quorvel::ftp::TransferDirection direction, qint64 bytesSoFar);
    void transferEnd(quorvel::ftp::TransferDirection direction);
    void disconnected();
    void protocolLine(bool sent, const QString& text);

private:
    class Worker;
    struct Ending;
    // An operation started and not yet ended, window's thread only.
    struct Pending {
        QPointer<QObject> context;
        bool hasContext;  // a null context at the start means none was asked for
        std::function<void()> done;
        FtpState shows;  // the state while it runs
    };

    void Start(QObject* context, std::function<void(FtpSession&)> work, std::function<void()> done,
               FtpState runningState);
    void StartConnect(QObject* context, std::function<void(FtpOutcome)> done, bool ifClosed);
    void Finish(const Ending& ending);
    void OnDisconnected();
    void UpdateState();
    using Self = std::weak_ptr<FtpService*>;
    // Any thread: `call` on the window's thread, unless the service is gone by then.
    static void HandOver(const Self& self, std::function<void(FtpService&)> call);
    static void WireEvents(FtpConnection& connection, const Self& self);

    FtpLogIn logIn_;
    RemoteFolder folder_;
    bool connected_ = false;
    std::deque<Pending> pending_;  // oldest first: the first one runs
    FtpState state_ = FtpState::Disconnected;
    std::shared_ptr<FtpService*> self_;  // the hand-overs' way back, window's thread only
    std::unique_ptr<Worker> worker_;
};

}  // namespace quorvel::ftp
