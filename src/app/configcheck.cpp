#include "app/configcheck.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/main.h"
#include "core/connectionpool.h"
#include "core/session.h"
#include "core/systemini.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "ftp/editorpane.h"
#include "ftp/ftpservice.h"
#include "platform/dialogs.h"
#include "platform/logging.h"
#include "platform/wholefile.h"

namespace quorvel::app {

namespace {

constexpr char kSystemIni[] = "system.ini";
constexpr char kSystemUse[] = "system.use";
constexpr char kSystemSav[] = "system.sav";

constexpr std::chrono::milliseconds kRebootPause{100};    // before the socket is given back
constexpr std::chrono::milliseconds kRestorePause{1000};  // after the upload, before the reboot

const QString kLineBreak = QStringLiteral("\n\r");

QString LocalFile(const core::AppState& state, const char* name) {
    return state.TempFolder + QString::fromLatin1(name);
}

// Hands a step's result on; when it failed, shows its error text.
bool Reported(const ftp::FtpOutcome& outcome) {
    if (!outcome.done) platform::CurrentDialogs().Message(outcome.error);
    return outcome.done;
}

const QStringList kConfigFolder = {"/Admin", "Config"};

using TransferStep = bool (ftp::FtpConnection::*)(const QString& from, const QString& to);

// In the image type: the controller's files go both ways byte for byte.
template <typename Step, typename... Arguments>
ftp::FtpOutcome TransferExact(ftp::FtpSession& session, Step step, const Arguments&... arguments) {
    ftp::FtpConnection& ftp = session.Connection();
    return session.Outcome(ftp.SetTransferType(ftp::TransferType::Image) &&
                           (ftp.*step)(arguments...));
}

// The steps of one FTP operation in turn, up to the first that fails.
ftp::FtpOutcome InTurn(std::initializer_list<std::function<ftp::FtpOutcome()>> steps) {
    for (const auto& step : steps) {
        ftp::FtpOutcome outcome = step();
        if (!outcome.done) return outcome;
    }
    return {};
}

// The configuration folder shown, then one transfer in it, as one operation.
void TransferInConfigFolder(ftp::FtpService& ftp, QObject* context, TransferStep step,
                            const QString& from, const QString& to,
                            std::function<void(ftp::FtpOutcome)> done) {
    ftp.Run<ftp::FtpOutcome>(
        context,
        [step, from, to](ftp::FtpSession& session) {
            return InTurn({[&] { return session.ShowRemoteFolders(kConfigFolder); },
                           [&] { return TransferExact(session, step, from, to); }});
        },
        std::move(done));
}

// An absent file reads as empty, so every GROUPS key gives its default.
std::optional<QByteArray> ReadLocal(const QString& path) {
    QFile file(path);
    if (!file.exists()) return QByteArray();
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) return bytes;
    }
    platform::CurrentDialogs().Message(
        QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
}

bool WriteLocal(const QString& path, const QByteArray& bytes) {
    QString reason;
    if (platform::WriteWholeFile(path, bytes, &reason)) return true;
    platform::CurrentDialogs().Message(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    return false;
}

// Window's thread. `beforeReboot` runs once a socket is held and hands on to the reboot when it
// is over; without a socket the controller is not rebooted. The reboot and the pause after it
// are a task; `ended` runs once they are over.
using BeforeReboot = std::function<void(std::function<void()> reboot)>;
void RebootController(core::ConnectionPool& pool, const QString& noSocketText,
                      const BeforeReboot& beforeReboot, QObject* context,
                      std::function<void()> ended) {
    auto socket = std::make_shared<core::SocketLease>(pool);
    if (!*socket) {
        platform::CurrentDialogs().Message(noSocketText);
        ended();
        return;
    }
    beforeReboot([socket, context, ended = std::move(ended)] {
        core::CurrentTasks().Run(
            context,
            [socket] {
                Reboot(socket->Id());  // the controller drops the connection as it goes down
                std::this_thread::sleep_for(kRebootPause);
            },
            ended);
    });
}

void LogIn(const core::ConnectionSettings& settings, ftp::FtpService& ftp, QObject* context,
           std::function<void(bool)> loggedIn) {
    ftp.SetLogIn(ftp::LogInOf(settings));
    ftp.Connect(context, [loggedIn = std::move(loggedIn)](const ftp::FtpOutcome& connected) {
        if (!connected.done) qCWarning(platform::LogApp) << "FTP log-in:" << connected.error;
        loggedIn(connected.done);
    });
}

// The state of a controller whose configuration could not be had. No command uses the sockets
// then, and closing would leave them open, since they count as closed.
bool EnterSimulationMode(core::AppState& state, core::ConnectionPool& pool, AxisTableView& view) {
    core::CloseControllerSockets(state, pool);
    view.ShowRestoreItem(false);
    state.AxisCount = core::kSlotCount;
    return false;
}

using Fetched = std::function<void(std::optional<QByteArray>)>;

// The controller's system.ini, as it is, into the temp folder as system.ini and as system.use,
// the copy kept should the file be rewritten. The FTP window's editor shows it: only shows, since
// the editor's text is not the file's bytes. The restore item shows once the folder is listed.
void FetchSystemIni(const core::AppState& state, ftp::FtpService& ftp, ftp::EditorPane& editor,
                    AxisTableView& view, QObject* context, Fetched fetched) {
    struct Steps {
        ftp::FtpOutcome folder;
        ftp::FtpOutcome download;
    };
    const QString local = LocalFile(state, kSystemIni);
    ftp.Run<Steps>(
        context,
        [local](ftp::FtpSession& session) {
            Steps steps{session.ShowRemoteFolders(kConfigFolder), {}};
            if (steps.folder.done) {
                steps.download = TransferExact(session, &ftp::FtpConnection::Download, kSystemIni,
                                               local, ftp::kSystemIniMaxBytes);
            }
            return steps;
        },
        [&state, &editor, &view, local, fetched = std::move(fetched)](const Steps& steps) {
            if (!Reported(steps.folder)) return fetched(std::nullopt);
            view.ShowRestoreItem(QFile::exists(LocalFile(state, kSystemSav)));
            if (!Reported(steps.download) ||
                !Reported(editor.LoadTextIntoEditor(local)
                              ? ftp::FtpOutcome{}
                              : ftp::FtpOutcome::Failed(editor.errorString()))) {
                return fetched(std::nullopt);
            }
            std::optional<QByteArray> bytes = ReadLocal(local);
            if (!bytes || !WriteLocal(LocalFile(state, kSystemUse), *bytes)) {
                return fetched(std::nullopt);
            }
            fetched(std::move(bytes));
        });
}

// The N-th entry of a list; slots past its end repeat its last entry.
QByteArray SlotEntry(const QByteArrayList& list, int slot) {
    return list.isEmpty() ? QByteArray() : list[std::min<qsizetype>(slot, list.size()) - 1];
}

void ShowAxisTable(core::AppState& state, const core::SystemIniAnalysis& analysis,
                   AxisTableView& view) {
    state.AxisCount = analysis.axisCount;
    view.ShowAxisCount(state.AxisCount);
    for (int slot = 1; slot <= state.AxisCount; ++slot) {
        // The controller's own bytes: the names it is sent must be the ones it holds.
        const QByteArray group = SlotEntry(analysis.groups, slot);
        view.ShowSlotName(slot, core::ShownName(group));
        state.GroupName[slot].Assign(group.toStdString());
        state.PositionerName[slot].Assign(SlotEntry(analysis.positioners, slot).toStdString());
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (const auto plug = analysis.plugNumbers[slot]) {
            view.ShowSlotLabel(slot, QString::number(*plug));
        }
    }
}

// The old file is kept, locally and on the controller, before the new one goes up: a failure
// on the way leaves the controller either unchanged or rewritten with its way back. `rewritten`
// runs with whether it was, once the uploads have ended.
void RewriteController(const core::AppState& state, ftp::FtpService& ftp, QObject* context,
                       const QByteArray& original, const QByteArray& rewritten,
                       std::function<void(bool)> done) {
    const QString saved = LocalFile(state, kSystemSav);
    const QString local = LocalFile(state, kSystemIni);
    if (!WriteLocal(saved, original) || !WriteLocal(local, rewritten)) return done(false);
    ftp.Run<ftp::FtpOutcome>(
        context,
        [saved, local](ftp::FtpSession& session) {
            return InTurn(
                {[&] {
                     return TransferExact(session, &ftp::FtpConnection::Upload, saved, kSystemSav);
                 },
                 [&] {
                     return TransferExact(session, &ftp::FtpConnection::Upload, local, kSystemIni);
                 }});
        },
        [done = std::move(done)](const ftp::FtpOutcome& uploaded) { done(Reported(uploaded)); });
}

// `then` runs once the offer is over: refused, failed, or the reboot started.
void OfferRewrite(core::AppState& state, core::ConnectionPool& pool, ftp::FtpService& ftp,
                  QObject* context, const QByteArray& original, const QByteArray& rewritten,
                  std::function<void()> then) {
    state.ShutdownRequested = true;
    if (!platform::CurrentDialogs().ConfirmOkCancel(
            "For optimum results," + kLineBreak +
            "the XPS configuration file \"system.ini\" must be temporary "
            "modified.") ||
        !state.ControllerSocketsOpen) {
        return then();
    }
    RewriteController(
        state, ftp, context, original, rewritten, [&pool, then = std::move(then)](bool rewrote) {
            if (rewrote) {
                platform::CurrentDialogs().Message(CheckTerminationMessage());
                // Closing, which follows at once, waits for the reboot before the
                // sockets close.
                RebootController(
                    pool, "No Socket usable to reboot",
                    [](const std::function<void()>& reboot) { reboot(); }, nullptr, [] {});
            }
            then();
        });
}

// Past the log-in: the file read, the axis table shown or the rewrite offered.
void CheckConfiguration(core::AppState& state, core::ConnectionPool& pool, ftp::FtpService& ftp,
                        AxisTableView& view, QObject* context, const QByteArray& file,
                        std::function<void()> checked) {
    const core::SystemIniAnalysis analysis = core::AnalyseSystemIni(file);
    if (!analysis.notes.isEmpty()) {
        platform::CurrentDialogs().Message(analysis.notes.join(kLineBreak));
    }
    if (!analysis.rewriteNeeded) {
        ShowAxisTable(state, analysis, view);
        return checked();
    }
    OfferRewrite(state, pool, ftp, context, file, analysis.rewrittenFile,
                 [&view, checked = std::move(checked)] {
                     view.CloseWindow();
                     checked();
                 });
}

const QStringList kTerminationLines = {
    "In order to proceed, QUORVEL will be terminated",
    "",
    "XPS will then restart for changes to take effect",
    "This will take approximately 70 seconds",
    "",
    "After XPS beeps, relaunch QUORVEL",
};

}  // namespace

void ConfigurationCheck(core::AppState& state, core::ConnectionPool& pool, ftp::FtpService& ftp,
                        ftp::EditorPane& editor, AxisTableView& view, QObject* context,
                        std::function<void(bool)> answered) {
    state.AxisCount = 0;
    if (!core::OpenControllerSockets(state, pool)) pool.CloseControllerSockets();
    LogIn(state.settings, ftp, context,
          [&state, &pool, &ftp, &editor, &view, context,
           answered = std::move(answered)](bool loggedIn) {
              if (!loggedIn) {
                  platform::CurrentDialogs().Message("XPS FTP server not found");
                  return answered(EnterSimulationMode(state, pool, view));
              }
              const auto check = [&state, &pool, &ftp, &view, context,
                                  answered](const std::optional<QByteArray>& file) {
                  if (!file) return answered(EnterSimulationMode(state, pool, view));
                  CheckConfiguration(state, pool, ftp, view, context, *file,
                                     [answered] { answered(true); });
              };
              // Without the controller's own file there is no telling which axes to drive; with
              // the sockets closed, an earlier run's copy is all there is.
              if (!state.ControllerSocketsOpen)
                  return check(ReadLocal(LocalFile(state, kSystemIni)));
              FetchSystemIni(state, ftp, editor, view, context, check);
          });
}

bool RestoreOriginalSystemIni(core::AppState& state, core::ConnectionPool& pool,
                              ftp::FtpService& ftp, QObject* context, std::function<void()> ended,
                              std::function<void()> failed) {
    const QString savedFile = LocalFile(state, kSystemSav);
    if (!QFile::exists(savedFile) || !state.ControllerSocketsOpen) return false;
    auto& dialogs = platform::CurrentDialogs();
    if (!dialogs.ConfirmYesNo("Restore original \"system.ini\" in XPS")) return false;
    dialogs.Message(RestoreTerminationMessage());
    TransferInConfigFolder(ftp, context, &ftp::FtpConnection::Upload, savedFile, kSystemIni,
                           [&pool, &ftp, context, ended = std::move(ended),
                            failed = std::move(failed)](const ftp::FtpOutcome& uploaded) {
                               if (!Reported(uploaded)) {
                                   if (failed) failed();
                                   return;
                               }
                               core::CurrentTasks().Run(
                                   context, [] { std::this_thread::sleep_for(kRestorePause); },
                                   [&pool, &ftp, context, ended] {
                                       RebootController(
                                           pool, "No socket usable to reboot",
                                           [&ftp, context](std::function<void()> reboot) {
                                               ftp.Disconnect(context, std::move(reboot));
                                           },
                                           context, ended);
                                   });
                           });
    return true;
}

QString CheckTerminationMessage() {
    return kTerminationLines.join(kLineBreak);
}

QString RestoreTerminationMessage() {
    return kTerminationLines.mid(0, 4).join(kLineBreak) + kLineBreak;
}

}  // namespace quorvel::app
