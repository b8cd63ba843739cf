// "XPS Goodies" (TabSheet6): versions and hardware list, hardware status and motion-done
// settings of an axis, TCL script tasks, the controller's reboot and four group commands.
// Showing the tab also lists the controller's TCL scripts through the FTP service. Every
// controller call is a command of the console link; its outcome is shown when its task ends.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
}

namespace quorvel::ftp {
class EditorPane;
class FtpService;
}  // namespace quorvel::ftp

namespace quorvel::maintenance {

class ConsoleLink;
class TaskLink;

// The script name of a listing line: after the last blank before its first ".tcl", to the end
// of the line; nullopt when the line holds no ".tcl".
std::optional<QString> ScriptNameOf(const QString& listingLine);

// ComboBox9 from the scripts folder's listing: entry 0 is selected before each line is looked
// at, so the first name ends selected only when a line follows the one that gave it.
void FillScriptList(QComboBox* list, const QStringList& listingLines);

class GoodiesPage : public QWidget {
public:
    GoodiesPage(ConsoleLink& link, core::AppState& state, QWidget* parent);

    QComboBox* AxisList() const { return axisList_; }
    // The scripts' listing comes from `service`; the FTP window's editor pane is emptied then.
    void SetFtp(ftp::FtpService* service, ftp::EditorPane* editor) {
        ftp_ = service;
        editor_ = editor;
    }

    void TabSheet6Show() { ShowControllerInfo(); }
    void Button1Click() { ReadHardwareStatus(); }                    // "HardwareStatusGet"
    void PositionerMotionDoneGetButtonClick() { ReadMotionDone(); }  // also "Read"
    void Button2Click() { SendMotionDone(); }                        // "Change"
    void Button4Click() { RunScript(); }                             // "Run"
    void Button5Click() { KillScript(); }                            // "Kill"
    void Button6Click() { RebootAfterAsking(); }                     // "REBOOT XPS"
    // "Group Move Abort", "Group home search", "Motion Enable", "Motion Disable".
    void GroupCommandClick(int command);

private:
    struct Versions {
        QString firmware;
        QString hardwareList;
    };

    // The axis list, the versions and hardware list, then the controller's TCL scripts.
    void ShowControllerInfo();
    void ReadHardwareStatus();
    void ReadMotionDone();
    void SendMotionDone();
    void RunScript();
    void KillScript();
    void RebootAfterAsking();
    QWidget* BuildVersions();
    QWidget* BuildStatus();
    QWidget* BuildMotionDone();
    QWidget* BuildScripts();
    QWidget* BuildCommands();
    // The task's part of the showing; none without a socket.
    static std::optional<Versions> ReadVersions(TaskLink& task);
    void ShowVersions(const Versions& versions);
    void ListScripts();
    void ShowScripts();  // ListScripts once connected
    void StartReboot();
    void Append(const QString& line);

    ConsoleLink& link_;
    core::AppState& state_;
    ftp::FtpService* ftp_ = nullptr;
    ftp::EditorPane* editor_ = nullptr;
    QComboBox* axisList_ = nullptr;           // ComboBox8
    QLabel* libraryVersion_ = nullptr;        // Label1
    QLabel* firmware_ = nullptr;              // Label2
    QLabel* hardwareListCaption_ = nullptr;   // Label10
    QPlainTextEdit* hardwareList_ = nullptr;  // RichEdit3
    QPlainTextEdit* results_ = nullptr;       // RichEdit2: status and motion-done results
    std::array<QLineEdit*, 5> motionDone_{};  // Edit1 … Edit5
    QComboBox* scripts_ = nullptr;            // ComboBox9: script files
    QLineEdit* taskName_ = nullptr;           // Edit7
    QLineEdit* arguments_ = nullptr;          // Edit8
    QLabel* runningTask_ = nullptr;           // Label16: "<task> running"
    // The controls each command disables while it waits.
    QPushButton* statusButton_ = nullptr;         // Button1
    std::vector<QWidget*> motionDoneButtons_;     // both motion-done reads and the change
    std::vector<QWidget*> scriptButtons_;         // "Run" and "Kill"
    QPushButton* rebootButton_ = nullptr;         // Button6
    std::array<QPushButton*, 4> groupButtons_{};  // Button7 … Button10
};

}  // namespace quorvel::maintenance
