// The start-up configuration check: the controller connections, the FTP log-in, the controller's
// system.ini read into the axis table, and the offered rewrite that turns XY, XYZ and
// multiple-axes groups into single-axis groups, keeps the old file and reboots the controller.
// Also the restore command that puts the kept file back.
#pragma once

#include <appstate.h>

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel::platform {
class IniFile;
}
namespace quorvel::ftp {
class TFNClientFTP;
}

namespace quorvel::core {
class ConnectionPool;
}  // namespace quorvel::core

namespace quorvel::app {

class TForm1;

// What the groups of a system.ini give, read by AnalyseSystemIni.
struct SystemIniAnalysis {
    // The new single-axis group of each slot, in slot order; may run past eight slots.
    QStringList groups;
    // "group.positioner" of each single-axis group, in order; XY and XYZ groups add none.
    QStringList positioners;
    // What SingleAxisInUse becomes when the file is rewritten: every group of `groups` whose
    // sections name its positioner.
    QStringList rewrittenGroups;
    // The plug number each single-axis group puts on its slot label.
    core::SlotArray<std::optional<int>> plugNumbers;
    int axisCount = 0;  // configured slots, at most eight unless a rewrite is needed
    bool rewriteNeeded = false;
    // Entries left out, and why; for the operator, one line each.
    QStringList notes;
};

// Reads [GROUPS] of `file` and, for every XY, XYZ and multiple-axes group, writes the sections
// of its new single-axis groups into `file` as it goes. The GROUPS keys are not changed here.
// Blank list entries are skipped. An entry is left out, with a note, when it would give a name
// over 255 characters or when it names more positioners than its kind holds (XY 2, XYZ 3,
// single-axis 1; an XY or XYZ group with fewer but some is left out too).
SystemIniAnalysis AnalyseSystemIni(platform::IniFile& file);

// Writes the new single-axis group list into [GROUPS] and empties the other three lists.
bool RewriteGroupLists(platform::IniFile& file, const SystemIniAnalysis& analysis);

// The check at start, before the message loop, with every window created: opens the pool, logs
// in through the FTP window's connection, reads the controller's system.ini and fills the axis
// table and the main window's rows, or offers the rewrite and closes the main window. True when
// the FTP server accepted the log-in and the configuration could be read.
bool ConfigurationCheck(core::AppState& state, core::ConnectionPool& pool,
                        ftp::TFNClientFTP& ftpWindow, TForm1& mainWindow);

// The restore menu command: uploads the kept system.sav as system.ini and reboots the controller.
// True when the program is to end now; a failed FTP step is shown and the program goes on.
bool RestoreOriginalSystemIni(core::AppState& state, core::ConnectionPool& pool,
                              ftp::TFNClientFTP& ftpWindow);

// The messages shown before the program ends for the controller to restart.
QString CheckTerminationMessage();
QString RestoreTerminationMessage();

}  // namespace quorvel::app
