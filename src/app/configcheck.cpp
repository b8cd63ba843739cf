#include "configcheck.h"

#include <connectionpool.h>
#include <delays.h>
#include <dialogs.h>
#include <inifile.h>
#include <logging.h>
#include <session.h>
#include <xps_driver.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <vector>

#include "main.h"
#include "nclientftp.h"

namespace quorvel::app {

namespace {

constexpr char kGroupsSection[] = "GROUPS";
constexpr char kSingleAxisKey[] = "SingleAxisInUse";
constexpr char kXyKey[] = "XYInUse";
constexpr char kXyzKey[] = "XYZInUse";
constexpr char kMultipleAxesKey[] = "MultipleAxesInUse";
constexpr char kNoStage[] = "No stage";  // what an absent GROUPS key reads as
constexpr char kPositionersKey[] = "PositionerInUse";
constexpr char kPlugReadKey[] = "Plugnumber";
constexpr char kPlugWriteKey[] = "PlugNumber";
constexpr char kStageReadKey[] = "Stagename";
constexpr char kStageWriteKey[] = "StageName";

constexpr char kSystemIni[] = "system.ini";
constexpr char kSystemUse[] = "system.use";
constexpr char kSystemSav[] = "system.sav";

constexpr qsizetype kMaxNameBytes = kXpsTextSize - 1;  // the driver's name buffers
constexpr qsizetype kShownNameLength = 40;             // characters of an over-long name in a note
constexpr int kMultipleAxesPlug = 2;  // default plug of every multiple-axes positioner
constexpr std::uint32_t kRebootPauseMs = 100;
constexpr std::uint32_t kRestorePauseMs = 1000;  // after the upload, before the reboot

const QString kLineBreak = QStringLiteral("\n\r");

// A new single-axis group made from one positioner of a larger group.
struct NewGroup {
    QString group;
    QString positioner;  // its name inside the old and the new group
    int defaultPlug;
};

// The entries of a comma-separated list, blanks at either end removed; blank entries skipped.
QStringList ListEntries(const QString& list) {
    QStringList entries;
    for (const QString& entry : list.split(QLatin1Char(','))) {
        const QString name = entry.trimmed();
        if (!name.isEmpty()) entries.append(name);
    }
    return entries;
}

bool TooLong(const QString& name) {
    return name.toUtf8().size() > kMaxNameBytes;
}

QString Shortened(const QString& name) {
    return name.size() <= kShownNameLength ? name : name.left(kShownNameLength) + "...";
}

class Analyser {
public:
    explicit Analyser(platform::IniFile& file) : file_(file) {}

    SystemIniAnalysis Run() {
        for (const QString& group : Entries(kSingleAxisKey)) SingleAxis(group);
        for (const QString& group : Entries(kXyKey)) SplitGroup(kXyKey, group, {"X", "Y"});
        for (const QString& group : Entries(kXyzKey)) SplitGroup(kXyzKey, group, {"X", "Y", "Z"});
        for (const QString& group : Entries(kMultipleAxesKey)) MultipleAxes(group);
        NoteGroupsLeftOutOfTheRewrite();
        CutToTheSlots();
        return std::move(result_);
    }

private:
    QStringList Entries(const char* key) const {
        return ListEntries(file_.ReadString(kGroupsSection, key, kNoStage));
    }

    QStringList PositionersOf(const QString& group) const {
        return ListEntries(file_.ReadString(group, kPositionersKey, QString()));
    }

    void SingleAxis(const QString& group) {
        const QStringList positioners = PositionersOf(group);
        if (positioners.size() > 1) {
            NoteWrongCount(kSingleAxisKey, group, positioners.size(), 1);
            return;
        }
        const QString positioner = group + "." + positioners.value(0);
        if (TooLong(group) || TooLong(positioner)) {
            NoteTooLong(positioner);
            return;
        }
        result_.groups.append(group);
        result_.positioners.append(positioner);
        if (!positioners.isEmpty()) result_.rewrittenGroups.append(group);
        ++result_.axisCount;
        if (result_.axisCount <= core::kSlotCount) {
            result_.plugNumbers[result_.axisCount] = file_.ReadInteger(positioner, kPlugReadKey, 0);
        }
    }

    // XY and XYZ groups: one new group per axis letter, named even when the group has no
    // positioner, which then needs no rewrite.
    void SplitGroup(const char* key, const QString& group, const QStringList& letters) {
        const QStringList positioners = PositionersOf(group);
        if (!positioners.isEmpty() && positioners.size() != letters.size()) {
            NoteWrongCount(key, group, positioners.size(), letters.size());
            return;
        }
        std::vector<NewGroup> newGroups;
        for (qsizetype i = 0; i < letters.size(); ++i) {
            newGroups.push_back(
                {letters[i] + group, positioners.value(i), static_cast<int>(i) + 1});
        }
        if (!FitTheAxisTable(newGroups)) return;
        for (const NewGroup& newGroup : newGroups) result_.groups.append(newGroup.group);
        result_.axisCount += static_cast<int>(letters.size());
        if (!positioners.isEmpty()) Configure(group, newGroups);
    }

    void MultipleAxes(const QString& group) {
        const QStringList positioners = PositionersOf(group);
        std::vector<NewGroup> newGroups;
        for (qsizetype i = 0; i < positioners.size(); ++i) {
            newGroups.push_back(
                {"M" + QString::number(i + 1) + group, positioners[i], kMultipleAxesPlug});
        }
        if (newGroups.empty() || !FitTheAxisTable(newGroups)) return;
        for (const NewGroup& newGroup : newGroups) result_.groups.append(newGroup.group);
        Configure(group, newGroups);
    }

    bool FitTheAxisTable(const std::vector<NewGroup>& newGroups) {
        for (const NewGroup& newGroup : newGroups) {
            const QString positioner = newGroup.group + "." + newGroup.positioner;
            if (TooLong(newGroup.group) || TooLong(positioner)) {
                NoteTooLong(positioner);
                return false;
            }
        }
        return true;
    }

    // Writes the sections of the new groups, with the stage and plug of each old positioner.
    void Configure(const QString& oldGroup, const std::vector<NewGroup>& newGroups) {
        result_.rewriteNeeded = true;
        for (const NewGroup& newGroup : newGroups) {
            const QString oldSection = oldGroup + "." + newGroup.positioner;
            const QString stage = file_.ReadString(oldSection, kStageReadKey, QString());
            const int plug = file_.ReadInteger(oldSection, kPlugReadKey, newGroup.defaultPlug);
            const QString newSection = newGroup.group + "." + newGroup.positioner;
            file_.WriteString(newGroup.group, kPositionersKey, newGroup.positioner);
            file_.WriteInteger(newSection, kPlugWriteKey, plug);
            file_.WriteString(newSection, kStageWriteKey, stage);
            result_.rewrittenGroups.append(newGroup.group);
        }
    }

    // A rewritten file lists only groups whose sections it holds.
    void NoteGroupsLeftOutOfTheRewrite() {
        if (!result_.rewriteNeeded) return;
        QStringList unnamed;
        for (const QString& group : result_.groups) {
            if (!result_.rewrittenGroups.contains(group)) unnamed.append(Shortened(group));
        }
        if (!unnamed.isEmpty()) {
            result_.notes.append("Without a positioner, left out of the new configuration: " +
                                 unnamed.join(", "));
        }
    }

    // A rewrite is counted at the next start, once the controller runs it.
    void CutToTheSlots() {
        if (result_.axisCount <= core::kSlotCount) return;
        if (!result_.rewriteNeeded) {
            result_.notes.append(QStringLiteral("The XPS configuration holds %1 axes: only the "
                                                "first %2 are shown")
                                     .arg(result_.axisCount)
                                     .arg(core::kSlotCount));
        }
        result_.axisCount = core::kSlotCount;
    }

    void NoteWrongCount(const char* key, const QString& group, qsizetype count, qsizetype needed) {
        result_.notes.append(
            QStringLiteral("%1 group %2 names %3 positioner(s) instead of %4: left out")
                .arg(QString::fromLatin1(key), Shortened(group))
                .arg(count)
                .arg(needed));
    }

    void NoteTooLong(const QString& positioner) {
        result_.notes.append(QStringLiteral("Name over %1 characters, left out: %2")
                                 .arg(kMaxNameBytes)
                                 .arg(Shortened(positioner)));
    }

    platform::IniFile& file_;
    SystemIniAnalysis result_;
};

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

// Into the current remote folder, byte for byte.
bool UploadExact(ftp::FtpConnection& ftp, const QString& localPath, const QString& remoteName) {
    return Reported(
        ftp.SetTransferType(ftp::TransferType::Image) && ftp.Upload(localPath, remoteName), ftp);
}

// The editor's lines of one local file saved as another, as the FTP window presents them.
bool CopyThroughEditor(ftp::TFNClientFTP& ftpWindow, const QString& from, const QString& to) {
    return Reported(ftpWindow.LoadTextIntoEditor(from) && ftpWindow.SaveEditorLines(to), ftpWindow);
}

// `beforeReboot` runs once a socket is held; without one the controller is not rebooted.
void RebootController(core::ConnectionPool& pool, const QString& noSocketText,
                      const std::function<void()>& beforeReboot) {
    const int socketId = pool.AcquireSocket();
    if (socketId < 0) {
        platform::CurrentDialogs().Message(noSocketText);
        return;
    }
    beforeReboot();
    Reboot(socketId);  // the controller drops the connection as it goes down
    platform::BusyDelay(kRebootPauseMs);
    pool.ReleaseSocket(socketId);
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

// The state of a controller whose FTP server did not answer.
bool EnterSimulationMode(core::AppState& state, TForm1& mainWindow) {
    state.ControllerSocketsOpen = false;
    mainWindow.ShowRestoreItem(false);
    state.AxisCount = core::kSlotCount;
    return false;
}

// The controller's system.ini into the temp folder, and as the editor presents it into
// system.use, the copy kept should the file be rewritten.
bool FetchSystemIni(const core::AppState& state, ftp::TFNClientFTP& ftpWindow, TForm1& mainWindow) {
    if (!ShowConfigFolder(ftpWindow)) return false;
    mainWindow.ShowRestoreItem(QFile::exists(LocalFile(state, kSystemSav)));
    ftp::FtpConnection& ftp = ftpWindow.Connection();
    return Reported(ftp.Download(kSystemIni, LocalFile(state, kSystemIni)), ftp) &&
           CopyThroughEditor(ftpWindow, LocalFile(state, kSystemIni), LocalFile(state, kSystemUse));
}

// The N-th entry of a list; slots past its end repeat its last entry.
QString SlotEntry(const QStringList& list, int slot) {
    return list.isEmpty() ? QString() : list[std::min<qsizetype>(slot, list.size()) - 1];
}

void ShowAxisTable(core::AppState& state, const SystemIniAnalysis& analysis, TForm1& mainWindow) {
    state.AxisCount = analysis.axisCount;
    mainWindow.ShowAxisCount(state.AxisCount);
    const TForm1::SlotTables& tables = mainWindow.Tables();
    for (int slot = 1; slot <= state.AxisCount; ++slot) {
        const QString group = SlotEntry(analysis.groups, slot);
        tables.nameEdits[slot]->setText(group);
        state.GroupName[slot].Assign(group.toStdString());
        state.PositionerName[slot].Assign(SlotEntry(analysis.positioners, slot).toStdString());
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        if (const auto plug = analysis.plugNumbers[slot]) {
            tables.slotLabels[slot]->setText(QString::number(*plug));
        }
    }
}

// The old file is kept, locally and on the controller, before the new one goes up: a failure
// on the way leaves the controller either unchanged or rewritten with its way back.
bool RewriteController(const core::AppState& state, ftp::TFNClientFTP& ftpWindow,
                       platform::IniFile& file, const SystemIniAnalysis& analysis) {
    ftp::FtpConnection& ftp = ftpWindow.Connection();
    return Reported(RewriteGroupLists(file, analysis), file) &&
           CopyThroughEditor(ftpWindow, LocalFile(state, kSystemUse),
                             LocalFile(state, kSystemSav)) &&
           UploadExact(ftp, LocalFile(state, kSystemSav), kSystemSav) &&
           UploadExact(ftp, LocalFile(state, kSystemIni), kSystemIni);
}

void OfferRewrite(core::AppState& state, core::ConnectionPool& pool, ftp::TFNClientFTP& ftpWindow,
                  platform::IniFile& file, const SystemIniAnalysis& analysis) {
    state.ShutdownRequested = true;
    auto& dialogs = platform::CurrentDialogs();
    if (!dialogs.ConfirmOkCancel("For optimum results," + kLineBreak +
                                 "the XPS configuration file \"system.ini\" must be temporary "
                                 "modified.") ||
        !state.ControllerSocketsOpen) {
        return;
    }
    if (!RewriteController(state, ftpWindow, file, analysis)) return;
    dialogs.Message(CheckTerminationMessage());
    RebootController(pool, "No Socket usable to reboot", [] {});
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

SystemIniAnalysis AnalyseSystemIni(platform::IniFile& file) {
    return Analyser(file).Run();
}

bool RewriteGroupLists(platform::IniFile& file, const SystemIniAnalysis& analysis) {
    file.WriteString(kGroupsSection, kSingleAxisKey, analysis.rewrittenGroups.join(","));
    for (const char* key : {kXyKey, kXyzKey, kMultipleAxesKey}) {
        file.WriteString(kGroupsSection, key, QString());
    }
    // Also the new sections the analysis wrote.
    return file.Flush();
}

bool ConfigurationCheck(core::AppState& state, core::ConnectionPool& pool,
                        ftp::TFNClientFTP& ftpWindow, TForm1& mainWindow) {
    state.AxisCount = 0;
    core::OpenControllerSockets(state, pool);
    if (!LogIn(state.settings, ftpWindow.Connection())) {
        platform::CurrentDialogs().Message("XPS FTP server not found");
        return EnterSimulationMode(state, mainWindow);
    }
    // Without the controller's own file there is no telling which axes to drive.
    if (state.ControllerSocketsOpen && !FetchSystemIni(state, ftpWindow, mainWindow)) {
        return EnterSimulationMode(state, mainWindow);
    }
    platform::IniFile file(LocalFile(state, kSystemIni));
    const SystemIniAnalysis analysis = AnalyseSystemIni(file);
    if (!analysis.notes.isEmpty())
        platform::CurrentDialogs().Message(analysis.notes.join(kLineBreak));
    if (analysis.rewriteNeeded) {
        OfferRewrite(state, pool, ftpWindow, file, analysis);
        mainWindow.close();
    } else {
        ShowAxisTable(state, analysis, mainWindow);
    }
    return true;
}

bool RestoreOriginalSystemIni(core::AppState& state, core::ConnectionPool& pool,
                              ftp::TFNClientFTP& ftpWindow) {
    const QString savedFile = LocalFile(state, kSystemSav);
    if (!QFile::exists(savedFile) || !state.ControllerSocketsOpen) return false;
    auto& dialogs = platform::CurrentDialogs();
    if (!dialogs.ConfirmYesNo("Restore original \"system.ini\" in XPS")) return false;
    dialogs.Message(RestoreTerminationMessage());
    if (!ShowConfigFolder(ftpWindow) ||
        !UploadExact(ftpWindow.Connection(), savedFile, kSystemIni)) {
        return false;
    }
    platform::BusyDelay(kRestorePauseMs);
    RebootController(pool, "No socket usable to reboot",
                     [&ftpWindow] { ftpWindow.Connection().Disconnect(); });
    return true;
}

QString CheckTerminationMessage() {
    return kTerminationLines.join(kLineBreak);
}

QString RestoreTerminationMessage() {
    return kTerminationLines.mid(0, 4).join(kLineBreak) + kLineBreak;
}

}  // namespace quorvel::app
