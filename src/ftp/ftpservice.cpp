#include "ftp/ftpservice.h"

#include <QThread>
#include <mutex>

#include "core/settings.h"
#include "platform/handover.h"

namespace quorvel::ftp {

FtpLogIn LogInOf(const core::ConnectionSettings& settings) {
    return {settings.address, static_cast<quint16>(settings.ftpPort), settings.user,
            settings.password, settings.ftpPassive};
}

bool FtpSession::ShowRemoteFolder(const QString& folder) {
    listingCleared_();
    folderChanged_ = true;
    return FetchRemoteFolder(connection_, folder, &folder_);
}

FtpOutcome FtpSession::ShowRemoteFolders(const QStringList& folders) {
    for (const QString& folder : folders) {
        if (!ShowRemoteFolder(FolderOnWire(folder))) return Outcome(false);
    }
    return {};
}

void FtpSession::ClearListing() {
    folder_.lines.clear();
    folder_.entries.clear();
    folderChanged_ = true;
}

FtpOutcome FtpSession::Outcome(bool done) const {
    return done ? FtpOutcome{} : FtpOutcome::Failed(connection_.errorString());
}

// What an operation leaves, handed from the service's thread to the window's.
struct FtpService::Ending {
    bool connected = false;
    std::optional<RemoteFolder> folder;  // when the operation changed it
};

// The service's thread: owns the connection, created and destroyed there, and runs the queued
// operations one at a time. Its event loop runs between them, so that the connection sees a
// server that leaves while idle.
class FtpService::Worker : public QThread {
public:
    using Job = std::function<void(FtpSession&)>;

    explicit Worker(Self service) : service_(std::move(service)) {}

    // Any thread.
    void Post(Job job) {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
        WakeLocked();
    }
    // Any thread: the queue dropped, the running operation cut, the thread ended once it is.
    void Stop(bool uploadsToo) {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        if (connection_ != nullptr) connection_->Cut(uploadsToo);
        WakeLocked();
    }

protected:
    void run() override {
        current_ = this;
        FtpConnection connection;
        WireEvents(connection, service_);
        FtpSession session(
            connection,
            [this](std::function<void()> call) {
                HandOver(service_, [call = std::move(call)](FtpService&) { call(); });
            },
            [this] { HandOver(service_, [](FtpService& s) { emit s.listingCleared(); }); });
        QObject inbox;
        session_ = &session;
        {
            const std::lock_guard lock(mutex_);
            connection_ = &connection;
            inbox_ = &inbox;
            if (stopping_) connection.Cut(true);
        }
        Drain();
        exec();
        const std::lock_guard lock(mutex_);
        connection_ = nullptr;
        inbox_ = nullptr;
    }

private:
    // The wake-up may come while an operation waits for its server (its wait handles this
    // thread's events): the drain under way then takes the new job once the running one ends.
    // Its call reads nothing the posting thread wrote (the worker is this thread's own), and the
    // lock orders the post before it for the thread sanitizer, which cannot see Qt's queue lock.
    void WakeLocked() {
        if (inbox_ != nullptr) {
            QMetaObject::invokeMethod(
                inbox_, [] { current_->Woken(); }, Qt::QueuedConnection);
        }
    }

    void Woken() {
        { const std::lock_guard lock(mutex_); }
        Drain();
    }

    void Drain() {
        if (draining_) return;
        draining_ = true;
        while (std::optional<Job> job = Take()) (*job)(*session_);
        draining_ = false;
        if (Stopping()) quit();
    }

    std::optional<Job> Take() {
        const std::lock_guard lock(mutex_);
        if (jobs_.empty()) return std::nullopt;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    bool Stopping() {
        const std::lock_guard lock(mutex_);
        return stopping_;
    }

    inline static thread_local Worker* current_ = nullptr;  // the worker of this thread
    const Self service_;             // set before the thread starts, never changed
    bool draining_ = false;          // this thread only
    FtpSession* session_ = nullptr;  // this thread only, while it runs
    std::mutex mutex_;               // guards what follows
    std::deque<Job> jobs_;
    bool stopping_ = false;
    FtpConnection* connection_ = nullptr;  // while the thread runs
    QObject* inbox_ = nullptr;             // while the thread runs: wakes it
};

FtpService::FtpService(QObject* parent)
    : QObject(parent),
      self_(std::make_shared<FtpService*>(this)),
      worker_(std::make_unique<Worker>(self_)) {
    worker_->setObjectName(QStringLiteral("FTP"));
    worker_->start();
}

FtpService::~FtpService() {
    self_.reset();
    worker_->Stop(false);
    if (!worker_->wait(kUploadGraceMs)) {
        worker_->Stop(true);
        worker_->wait();
    }
}

void FtpService::Start(QObject* context, std::function<void(FtpSession&)> work,
                       std::function<void()> done, FtpState runningState) {
    pending_.push_back({context, context != nullptr, std::move(done), runningState});
    UpdateState();
    worker_->Post([self = Self(self_), work = std::move(work)](FtpSession& session) {
        session.TakeFolderChange();
        work(session);
        Ending ending;
        ending.connected = session.Connection().IsConnected();
        if (session.TakeFolderChange()) ending.folder = session.Folder();
        HandOver(self, [ending = std::move(ending)](FtpService& s) { s.Finish(ending); });
    });
}

void FtpService::Finish(const Ending& ending) {
    Pending ended = std::move(pending_.front());
    pending_.pop_front();
    connected_ = ending.connected;
    if (ending.folder) {
        folder_ = *ending.folder;
        ReadListing(&folder_);
        emit folderChanged();
    }
    UpdateState();
    if (ended.done && (!ended.hasContext || ended.context != nullptr)) ended.done();
}

void FtpService::Connect(QObject* context, std::function<void(FtpOutcome)> done) {
    StartConnect(context, std::move(done), false);
}

void FtpService::ConnectIfClosed(QObject* context, std::function<void(FtpOutcome)> done) {
    StartConnect(context, std::move(done), true);
}

void FtpService::StartConnect(QObject* context, std::function<void(FtpOutcome)> done,
                              bool ifClosed) {
    auto result = std::make_shared<FtpOutcome>();
    Start(
        context,
        [logIn = logIn_, result, ifClosed](FtpSession& session) {
            FtpConnection& ftp = session.Connection();
            if (ifClosed && ftp.IsConnected()) {
                *result = session.Outcome(true);
                return;
            }
            ftp.SetHost(logIn.host);
            ftp.SetPort(logIn.port);
            ftp.SetUser(logIn.user);
            ftp.SetPassword(logIn.password);
            ftp.SetPassive(logIn.passive);
            *result = session.Outcome(ftp.Connect());
        },
        [done = std::move(done), result] {
            if (done) done(*result);
        },
        FtpState::Connecting);
}

void FtpService::Disconnect(QObject* context, std::function<void()> done) {
    Start(
        context, [](FtpSession& session) { session.Connection().Disconnect(); }, std::move(done),
        FtpState::Busy);
}

void FtpService::ShowRemoteFolders(QObject* context, const QStringList& folders,
                                   std::function<void(FtpOutcome)> done) {
    Run<FtpOutcome>(
        context, [folders](FtpSession& session) { return session.ShowRemoteFolders(folders); },
        std::move(done));
}

FtpState FtpService::State() const {
    return state_;
}

void FtpService::UpdateState() {
    const FtpState now = !pending_.empty() ? pending_.front().shows
                         : connected_      ? FtpState::Connected
                                           : FtpState::Disconnected;
    if (now == state_) return;
    state_ = now;
    emit stateChanged(now);
}

void FtpService::OnDisconnected() {
    connected_ = false;
    UpdateState();
    emit disconnected();
}

void FtpService::HandOver(const Self& self, std::function<void(FtpService&)> call) {
    platform::GuiHandOver().Post([self, call = std::move(call)] {
        if (const std::shared_ptr<FtpService*> service = self.lock()) call(**service);
    });
}

// The service's thread: each event goes over to the window's thread as it comes.
void FtpService::WireEvents(FtpConnection& connection, const Self& self) {
    connect(&connection, &FtpConnection::statusChanged, &connection, [self](const QString& text) {
        HandOver(self, [text](FtpService& s) { emit s.statusChanged(text); });
    });
    connect(&connection, &FtpConnection::transferBegin, &connection,
            [self](TransferDirection direction, qint64 bytes) {
                HandOver(self, [=](FtpService& s) { emit s.transferBegin(direction, bytes); });
            });
    connect(&connection, &FtpConnection::transferProgress, &connection,
            [self](TransferDirection direction, qint64 bytes) {
                HandOver(self, [=](FtpService& s) { emit s.transferProgress(direction, bytes); });
            });
    connect(&connection, &FtpConnection::transferEnd, &connection,
            [self](TransferDirection direction) {
                HandOver(self, [=](FtpService& s) { emit s.transferEnd(direction); });
            });
    connect(&connection, &FtpConnection::disconnected, &connection,
            [self] { HandOver(self, [](FtpService& s) { s.OnDisconnected(); }); });
    connect(&connection, &FtpConnection::protocolLine, &connection,
            [self](bool sent, const QString& text) {
                HandOver(self, [=](FtpService& s) { emit s.protocolLine(sent, text); });
            });
}

}  // namespace quorvel::ftp
