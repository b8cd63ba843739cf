#include "app/startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "app/about.h"
#include "app/configcheck.h"
#include "app/main.h"
#include "app/shutdownsignals.h"
#include "app/stopkey.h"
#include "driver/xps_driver.h"
#include "ftp/ftpservice.h"
#include "ftp/nclientftp.h"
#include "gathering/gatheringviewer.h"
#include "gathering/setupviewer.h"
#include "maintenance/maintenance.h"
#include "motion/motioncommands.h"
#include "motion/raster.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/logging.h"
#include "platform/paths.h"
#include "platform/secretstore.h"
#include "servotest/paramfft.h"
#include "servotest/testpid.h"

namespace quorvel::app {

namespace {

constexpr int kShutdownRetryMs = 50;  // ms between two attempts to close after a signal

void TraceFrame(int socketId, bool outgoing, const char* frame) {
    qCDebug(platform::LogWire).noquote() << socketId << (outgoing ? ">" : "<") << frame;
}

}  // namespace

Application::Application(const platform::Paths& paths) {
    QApplication::setApplicationName("QUORVEL");
    state_.settingsPath = paths.SettingsFile();
    state_.secrets = std::make_unique<platform::SecretStore>(paths.KeyFile());
    state_.TempFolder = paths.TempFolder();
    notebookFolder_ = paths.NotebookFolder();
    DriverSetTraceHandler(TraceFrame);
}

Application::~Application() {
    DriverSetTraceHandler(nullptr);
}

void Application::CreateWindows() {
    ftpService_ = std::make_unique<ftp::FtpService>();
    mainWindow_ = std::make_unique<TForm1>(state_, pool_, polling_);
    QObject::connect(mainWindow_.get(), &TForm1::Closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    ftpWindow_ = std::make_unique<ftp::TFNClientFTP>(*ftpService_);
    ftpWindow_->Attach(state_, pool_);
    mainWindow_->SetFtp(ftpService_.get());
    mainWindow_->SetShortcutWindow('C', ftpWindow_.get());
    aboutBox_ = std::make_unique<TAboutBox>();
    mainWindow_->SetAboutBox(aboutBox_.get());
    // The two windows that move axes are the main window's own, in front of it, so that its
    // "STOP ALL" stays clickable beside them.
    maintenanceWindow_ =
        std::make_unique<maintenance::TFMaintenance>(state_, pool_, polling_, mainWindow_.get());
    maintenanceWindow_->SetFtp(ftpService_.get(), ftpWindow_.get());
    mainWindow_->SetShortcutWindow('M', maintenanceWindow_.get(), Showing::kBeside);
    CreateParamFft();
    setupViewer_ = std::make_unique<gathering::TFsetupviewer>(state_);
    gatheringViewer_ =
        std::make_unique<gathering::TFshowgathering>(state_, *ftpService_, *setupViewer_);
    mainWindow_->SetShortcutWindow('G', gatheringViewer_.get());
    raster_ =
        std::make_unique<motion::TFraster>(state_, mainWindow_->Motion(), pool_, mainWindow_.get());
    mainWindow_->SetShortcutWindow('R', raster_.get(), Showing::kBeside);
    stopKey_ = std::make_unique<StopKey>([this] { mainWindow_->Motion().KillAllGroups(); });
}

// The test tab's dialog, and what the tab commands: its re-initialisation is a click on the main
// window's " Re-Init All".
void Application::CreateParamFft() {
    servotest::TestPidPage& page = maintenanceWindow_->TestPage();
    paramFft_ = std::make_unique<servotest::Tfparamfft>(state_, page.Data(), page.Charts());
    const platform::IniFile settings(state_.settingsPath, platform::IniFile::Mode::kReadOnly);
    page.SetNotebookFolder(notebookFolder_, servotest::ReadNotebookBound(settings));
    QPointer<QAbstractButton> reinitAll = mainWindow_->ReinitAllButton();
    page.Connect(&mainWindow_->Motion(), ftpService_.get(), paramFft_.get(), [reinitAll] {
        if (reinitAll != nullptr) reinitAll->click();
    });
}

void Application::ConnectShutdownSignals() {
    shutdownSignals_ = std::make_unique<ShutdownSignals>();
    shutdownTimer_ = std::make_unique<QTimer>();
    shutdownTimer_->setInterval(kShutdownRetryMs);
    QObject::connect(shutdownTimer_.get(), &QTimer::timeout, [this] { CloseOnSignal(); });
    QObject::connect(shutdownSignals_.get(), &ShutdownSignals::Requested, [this] {
        CloseOnSignal();
        shutdownTimer_->start();
    });
}

// Boxes opened while closing (a worker's last report) are dismissed on the next round too.
// The window closes only from the outermost event loop: closing inside a box's own loop would
// wait for a worker that waits for that box. A start check under way ends first, as it did when
// it ran before the loop.
void Application::CloseOnSignal() {
    platform::CurrentDialogs().DismissAll();
    if (mainWindow_ && startCheckEnded_ && QThread::currentThread()->loopLevel() <= 1) {
        mainWindow_->close();
    }
}

// The check may close the main window, when the controller's configuration is to be
// rewritten; Run then only lets the closing sequence end.
void Application::RunStartCheck() {
    ConfigurationCheck(state_, pool_, *ftpService_, *ftpWindow_, *mainWindow_, mainWindow_.get(),
                       [this](bool answered) {
                           state_.simulationMode = !answered;
                           mainWindow_->ShowSimulationMode(state_.simulationMode);
                           startCheckEnded_ = true;
                           if (showWhenChecked_) ShowMainWindow();
                       });
}

// A closing that the check began ends in the loop, without the window being shown.
int Application::Run() {
    if (mainWindow_->IsClosed()) return 0;
    if (startCheckEnded_) {
        ShowMainWindow();
    } else {
        showWhenChecked_ = true;
    }
    return QApplication::exec();
}

void Application::ShowMainWindow() {
    if (!mainWindow_->IsClosing()) mainWindow_->show();
}

}  // namespace quorvel::app
