// The maintenance window TFMaintenance: the tabs on the left, the error log shared by all tabs
// on the right with "Clear", "Stop Read" and "Save" under it. Created once at start; closing
// only hides it, so texts, selections and the log stay. The tabs call the controller through
// the console link (Link), as tasks off the window's thread.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "servotest/measuresfile.h"

class QComboBox;
class QPushButton;
class QTabWidget;

namespace quorvel::core {
class AppState;
class ConnectionPool;
class PositionPolling;
}  // namespace quorvel::core

namespace quorvel::servotest {
struct Console;
class TestPidPage;
}  // namespace quorvel::servotest

namespace quorvel::ftp {
class EditorPane;
class FtpService;
}  // namespace quorvel::ftp

namespace quorvel::maintenance {

class AnalogIoPage;
class AxisParametersPage;
class ConsoleLink;
class CorrectorPage;
class DigitalIoPage;
class ErrorLog;
class GoodiesPage;

// SaveDialog1, which saves the error log, is the measures files' dialog of the test tab.
using servotest::kMeasuresExtension;
using servotest::kMeasuresFilter;

class TFMaintenance : public QDialog {
public:
    TFMaintenance(core::AppState& state, core::ConnectionPool& pool, core::PositionPolling& polling,
                  QWidget* parent = nullptr);
    ~TFMaintenance() override;

    // The controller's text for an error code, without a prefix. It waits on the controller:
    // for callers off the window's thread; the tabs fetch their texts in their tasks.
    void decripte_erreur(std::int32_t code, QString& text);
    ErrorLog& Log() { return *log_; }
    ConsoleLink& Link() { return *link_; }
    // The "Test P.I.D." tab, which the program connects to the moves, FTP and the FFT dialog.
    servotest::TestPidPage& TestPage() { return *testPid_; }
    CorrectorPage& CorrectorTab() { return *corrector_; }

    // Each refills its tab's axis list; they run whenever their tab becomes visible.
    void TabSheet1Show();
    void TabSheet4Show();
    void TabSheet5Show();
    void TabSheet6Show();
    // The FTP window whose listing gives the TCL scripts and whose connection a reboot closes.
    void SetFtp(ftp::FtpService* service, ftp::EditorPane* editor);

    void Button16Click() { ClearErrorLog(); }          // "Clear"
    void Button82Click() { SaveErrorLog(); }           // "Save"
    void Button32Click() { TogglePositionPolling(); }  // "Stop Read"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearErrorLog();
    // The toolkit's message for a file that cannot be written; the log stays as it is.
    void SaveErrorLog();
    void TogglePositionPolling();
    QWidget* BuildLogGroup();
    QWidget* BuildButtonPanel();
    // How the test tab logs: the error log and decripte_erreur.
    servotest::Console TestConsole();
    void AddTab(QWidget* page, const QString& name, const QString& caption,
                void (TFMaintenance::*show)());

    core::AppState& state_;
    core::ConnectionPool& pool_;
    core::PositionPolling& polling_;
    std::unique_ptr<ErrorLog> log_;
    std::unique_ptr<ConsoleLink> link_;
    QTabWidget* tabs_ = nullptr;                    // PageControl1
    QPushButton* stopRead_ = nullptr;               // Button32
    AxisParametersPage* axisParameters_ = nullptr;  // TabSheet1
    CorrectorPage* corrector_ = nullptr;            // TabSheet4
    QComboBox* testAxisList_ = nullptr;             // ComboBox5
    servotest::TestPidPage* testPid_ = nullptr;     // TabSheet5
    GoodiesPage* goodies_ = nullptr;                // TabSheet6
    // The show handler of each tab page that has one.
    std::map<QObject*, void (TFMaintenance::*)()> showHandlers_;
};

}  // namespace quorvel::maintenance
