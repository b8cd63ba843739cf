// The start-up configuration check: the controller connections, the FTP log-in, the controller's
// system.ini read into the axis table, and the offered rewrite that turns XY, XYZ and
// multiple-axes groups into single-axis groups, keeps the old file and reboots the controller.
// Also the restore command that puts the kept file back. The reading and rewriting of the file
// itself is core::AnalyseSystemIni; this is the workflow around it. The controller's files travel
// in the image type and are kept byte for byte.
#pragma once

#include <QString>
#include <functional>

#include "core/appstate.h"

class QObject;

namespace quorvel::ftp {
class EditorPane;
class FtpService;
}  // namespace quorvel::ftp

namespace quorvel::core {
class ConnectionPool;
}  // namespace quorvel::core

namespace quorvel::app {

class TForm1;

// What the check needs of the window that shows the axis table.
class AxisTableView {
public:
    virtual ~AxisTableView() = default;
    virtual void ShowRestoreItem(bool shown) = 0;
    // Into the axis count box, which lays the rows out.
    virtual void ShowAxisCount(int axisCount) = 0;
    // The name edit and the slot label of slot 1 … 8.
    virtual void ShowSlotName(int slot, const QString& name) = 0;
    virtual void ShowSlotLabel(int slot, const QString& caption) = 0;
    // Runs the window's closing sequence: the program ends when its message loop starts.
    virtual void CloseWindow() = 0;
};

// The check at start, with every window created and none shown: opens the pool, logs in through
// the FTP service, reads the controller's system.ini (shown in the FTP window's editor) and fills
// the axis table and the view's rows, or offers the rewrite and closes the view, whose closing
// waits for the reboot's task. Its FTP steps are operations of the service: `answered` runs on
// the window's thread once the check is over, unless `context` is gone, with true when the FTP
// server accepted the log-in and the configuration could be read. Sockets that opened are closed
// again when the program goes on in simulation mode, or when not all of them opened.
void ConfigurationCheck(core::AppState& state, core::ConnectionPool& pool, ftp::FtpService& ftp,
                        ftp::EditorPane& editor, AxisTableView& view, QObject* context,
                        std::function<void(bool)> answered);

// The restore menu command: uploads the kept system.sav as system.ini and reboots the controller.
// The upload is an operation of the FTP service; the pause before the reboot and the reboot run
// off the window's thread; `ended` runs on it once they are over, unless `context` is gone.
// True when the operator said Yes and the sequence has begun; false when the command stopped
// (not offered, No). A failed upload is shown and runs `failed` instead of the rest.
bool RestoreOriginalSystemIni(core::AppState& state, core::ConnectionPool& pool,
                              ftp::FtpService& ftp, QObject* context, std::function<void()> ended,
                              std::function<void()> failed = {});

// The messages shown before the program ends for the controller to restart.
QString CheckTerminationMessage();
QString RestoreTerminationMessage();

}  // namespace quorvel::app
