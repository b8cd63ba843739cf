// The program's start and end: the windows created hidden in their order, the start check that
// opens the controller connections and decides simulation mode, the message loop, and closing
// on SIGINT or SIGTERM the normal way.
#pragma once

#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "platform/stallmeter.h"

class QTimer;

namespace quorvel::platform {
class Paths;
}
namespace quorvel::ftp {
class FtpService;
class TFNClientFTP;
}  // namespace quorvel::ftp
namespace quorvel::maintenance {
class TFMaintenance;
}
namespace quorvel::servotest {
class Tfparamfft;
}
namespace quorvel::gathering {
class TFsetupviewer;
class TFshowgathering;
}  // namespace quorvel::gathering
namespace quorvel::motion {
class TFraster;
}

namespace quorvel::app {

class ShutdownSignals;
class StopKey;
class TAboutBox;
class TForm1;

class Application {
public:
    // Needs the QApplication; gives it the title "QUORVEL". The paths say where the settings
    // file, its key file and the temp folder are.
    explicit Application(const platform::Paths& paths);
    ~Application();  // windows first, in reverse order of creation
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The FTP service, then every window, hidden, main window first (its creation loads the
    // settings file).
    void CreateWindows();
    // SIGINT and SIGTERM close the main window through its closing sequence; connected before
    // the windows exist, so a signal that comes early still waits for that sequence.
    void ConnectShutdownSignals();
    // Opens the controller connections, fills the axis table and sets simulation mode. Its FTP
    // steps are operations of the service: it ends in the message loop (StartCheckEnded), and
    // Run shows the main window once it has.
    void RunStartCheck();
    bool StartCheckEnded() const { return startCheckEnded_; }
    // Shows the main window and runs the message loop until it has closed.
    int Run();

    core::AppState& State() { return state_; }
    core::PositionPolling& Polling() { return polling_; }
    bool HasWindows() const { return mainWindow_ != nullptr; }
    TForm1& MainWindow() { return *mainWindow_; }
    ftp::FtpService& Ftp() { return *ftpService_; }
    ftp::TFNClientFTP& FtpWindow() { return *ftpWindow_; }
    maintenance::TFMaintenance& MaintenanceWindow() { return *maintenanceWindow_; }
    motion::TFraster& RasterWindow() { return *raster_; }
    // How long the window's thread went without handling events, at the longest.
    const platform::StallMeter& Stalls() const { return stallMeter_; }

private:
    void CreateParamFft();
    void CloseOnSignal();
    void ShowMainWindow();

    core::AppState state_;
    QString notebookFolder_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    // The program's one FTP connection; goes after the windows that use it.
    std::unique_ptr<ftp::FtpService> ftpService_;
    std::unique_ptr<TForm1> mainWindow_;
    std::unique_ptr<ftp::TFNClientFTP> ftpWindow_;
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<maintenance::TFMaintenance> maintenanceWindow_;
    std::unique_ptr<servotest::Tfparamfft> paramFft_;
    std::unique_ptr<gathering::TFsetupviewer> setupViewer_;
    std::unique_ptr<gathering::TFshowgathering> gatheringViewer_;
    std::unique_ptr<motion::TFraster> raster_;
    std::unique_ptr<StopKey> stopKey_;  // F12, from every window
    platform::StallMeter stallMeter_;   // logs each stall under quorvel.stall
    std::unique_ptr<ShutdownSignals> shutdownSignals_;
    // Runs once a shutdown signal came: dismisses every box, then closes the main window.
    std::unique_ptr<QTimer> shutdownTimer_;
    bool startCheckEnded_ = false;
    bool showWhenChecked_ = false;  // Run came before the check's end
};

}  // namespace quorvel::app
