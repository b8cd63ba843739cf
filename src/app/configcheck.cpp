#include "configcheck.h"

#include <connectionpool.h>
#include <dialogs.h>
#include <logging.h>
#include <session.h>
#include <systemini.h>
#include <tasks.h>
#include <xps_driver.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "main.h"
#include "nclientftp.h"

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

// Hands a step's result on; when it failed, shows the error text of the object that failed.
template <typename Failing>
bool Reported(bool done, const Failing& failing) {
    if (!done) platform::CurrentDialogs().Message(failing.errorString());
    return done;
}

bool ShowConfigFolder(ftp::TFNClientFTP& ftpWindow) {
    return Reported(ftpWindow.ShowRemoteFolder("/Admin") && ftpWindow.ShowRemoteFolder("Config"),
                    ftpWindow);
}

using TransferStep = bool (ftp::FtpConnection::*)(const QString& from, const QString& to);

// In the image type: the controller's files go both ways byte for byte.
bool TransferExact(ftp::FtpConnection& ftp, TransferStep step, const QString& from,
                   const QString& to) {
    return Reported(ftp.SetTransferType(ftp::TransferType::Image) && (ftp.*step)(from, to), ftp);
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
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        return true;
    }
    platform::CurrentDialogs().Message(
        QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return false;
}

// Window's thread. `beforeReboot` runs once a socket is held; without one the controller is not
// rebooted. The reboot and the pause after it are a task; `ended` runs once they are over.
void RebootController(core::ConnectionPool& pool, const QString& noSocketText,
                      const std::function<void()>& beforeReboot, QObject* context,
                      std::function<void()> ended) {
    auto socket = std::make_shared<core::SocketLease>(pool);
    if (!*socket) {
        platform::CurrentDialogs().Message(noSocketText);
        ended();
        return;
    }
    beforeReboot();
    core::CurrentTasks().Run(
        context,
        [socket] {
            Reboot(socket->Id());  // the controller drops the connection as it goes down
            std::this_thread::sleep_for(kRebootPause);
        },
        std::move(ended));
}

bool LogIn(const core::ConnectionSettings& settings, ftp::FtpConnection& ftp) {
    ftp.SetUser(settings.user);
    ftp.SetPassword(settings.password);
    ftp.SetPort(static_cast<quint16>(settings.ftpPort));
    ftp.SetHost(settings.address);
    if (ftp.Connect()) return true;
    qCWarning(platform::LogApp) << "FTP log-in:" << ftp.errorString();
    return false;
}

// The state of a controller whose configuration could not be had. No command uses the sockets
// then, and closing would leave them open, since they count as closed.
bool EnterSimulationMode(core::AppState& state, core::ConnectionPool& pool, AxisTableView& view) {
    core::CloseControllerSockets(state, pool);
    view.ShowRestoreItem(false);
    state.AxisCount = core::kSlotCount;
    return false;
}

// The controller's system.ini, as it is, into the temp folder as system.ini and as system.use,
// the copy kept should the file be rewritten. The FTP window's editor shows it: only shows, since
// the editor's text is not the file's bytes.
std::optional<QByteArray> FetchSystemIni(const core::AppState& state, ftp::TFNClientFTP& ftpWindow,
                                         AxisTableView& view) {
    if (!ShowConfigFolder(ftpWindow)) return std::nullopt;
    view.ShowRestoreItem(QFile::exists(LocalFile(state, kSystemSav)));
    const QString local = LocalFile(state, kSystemIni);
    if (!TransferExact(ftpWindow.Connection(), &ftp::FtpConnection::Download, kSystemIni, local) ||
        !Reported(ftpWindow.LoadTextIntoEditor(local), ftpWindow)) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = ReadLocal(local);
    if (!bytes || !WriteLocal(LocalFile(state, kSystemUse), *bytes)) return std::nullopt;
    return bytes;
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
// on the way leaves the controller either unchanged or rewritten with its way back.
bool RewriteController(const core::AppState& state, ftp::FtpConnection& ftp,
                       const QByteArray& original, const QByteArray& rewritten) {
    const QString saved = LocalFile(state, kSystemSav);
    const QString local = LocalFile(state, kSystemIni);
    return WriteLocal(saved, original) && WriteLocal(local, rewritten) &&
           TransferExact(ftp, &ftp::FtpConnection::Upload, saved, kSystemSav) &&
           TransferExact(ftp, &ftp::FtpConnection::Upload, local, kSystemIni);
}

void OfferRewrite(core::AppState& state, core::ConnectionPool& pool, ftp::FtpConnection& ftp,
                  const QByteArray& original, const QByteArray& rewritten) {
    state.ShutdownRequested = true;
    auto& dialogs = platform::CurrentDialogs();
    if (!dialogs.ConfirmOkCancel("For optimum results," + kLineBreak +
                                 "the XPS configuration file \"system.ini\" must be temporary "
                                 "modified.") ||
        !state.ControllerSocketsOpen) {
        return;
    }
    if (!RewriteController(state, ftp, original, rewritten)) return;
    dialogs.Message(CheckTerminationMessage());
    // Closing, which follows at once, waits for the reboot before the sockets close.
    RebootController(
        pool, "No Socket usable to reboot", [] {}, nullptr, [] {});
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

bool ConfigurationCheck(core::AppState& state, core::ConnectionPool& pool,
                        ftp::TFNClientFTP& ftpWindow, AxisTableView& view) {
    state.AxisCount = 0;
    if (!core::OpenControllerSockets(state, pool)) pool.CloseControllerSockets();
    if (!LogIn(state.settings, ftpWindow.Connection())) {
        platform::CurrentDialogs().Message("XPS FTP server not found");
        return EnterSimulationMode(state, pool, view);
    }
    // Without the controller's own file there is no telling which axes to drive; with the
    // sockets closed, an earlier run's copy is all there is.
    const std::optional<QByteArray> file = state.ControllerSocketsOpen
                                               ? FetchSystemIni(state, ftpWindow, view)
                                               : ReadLocal(LocalFile(state, kSystemIni));
    if (!file) return EnterSimulationMode(state, pool, view);
    const core::SystemIniAnalysis analysis = core::AnalyseSystemIni(*file);
    if (!analysis.notes.isEmpty()) {
        platform::CurrentDialogs().Message(analysis.notes.join(kLineBreak));
    }
    if (analysis.rewriteNeeded) {
        OfferRewrite(state, pool, ftpWindow.Connection(), *file, analysis.rewrittenFile);
        view.CloseWindow();
    } else {
        ShowAxisTable(state, analysis, view);
    }
    return true;
}

bool RestoreOriginalSystemIni(core::AppState& state, core::ConnectionPool& pool,
                              ftp::TFNClientFTP& ftpWindow, QObject* context,
                              std::function<void()> ended) {
    const QString savedFile = LocalFile(state, kSystemSav);
    if (!QFile::exists(savedFile) || !state.ControllerSocketsOpen) return false;
    auto& dialogs = platform::CurrentDialogs();
    if (!dialogs.ConfirmYesNo("Restore original \"system.ini\" in XPS")) return false;
    dialogs.Message(RestoreTerminationMessage());
    if (!ShowConfigFolder(ftpWindow) ||
        !TransferExact(ftpWindow.Connection(), &ftp::FtpConnection::Upload, savedFile,
                       kSystemIni)) {
        return false;
    }
    core::CurrentTasks().Run(
        context, [] { std::this_thread::sleep_for(kRestorePause); },
        [&pool, &ftpWindow, context, ended = std::move(ended)] {
            RebootController(
                pool, "No socket usable to reboot",
                [&ftpWindow] { ftpWindow.Connection().Disconnect(); }, context, ended);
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
