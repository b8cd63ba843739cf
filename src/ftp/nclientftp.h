// The FTP client window TFNClientFTP ("FTP Client"): displays and drives the FTP service (the
// program's one connection, its folder and listing): the listing (ListBox1), current folder
// label (Label3) and editor pane (RichEdit1), the log-in fields, the folder buttons, the file and
// script commands and the server-state log. Its FTP commands start service operations and go on
// when they end; meanwhile those commands are disabled and the window stays live, and a close
// waits for them to end. The handlers show failures themselves.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ftp/editorpane.h"
#include "ftp/ftplisting.h"
#include "ftp/ftpservice.h"
#include "ftp/textcodec.h"

class QCheckBox;
class QGridLayout;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quorvel::platform {
class BusyCue;
}

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core

namespace quorvel::ftp {

class TFNClientFTP : public QDialog, public EditorPane {
    Q_OBJECT
public:
    explicit TFNClientFTP(FtpService& service, QWidget* parent = nullptr);

    // FormCreate: the fields and the service's log-in take USER, PASS, ADR IP, FTP PORT and FTP
    // PASSIVE; closing stores the fields back. The TCL command borrows its socket from `pool`.
    void Attach(core::AppState& state, core::ConnectionPool& pool);

    // Changes to `folder` (absolute, or relative such as "Public\Scripts"), leaves the text
    // type set and shows the folder in Label3 and its listing in ListBox1; `done` once it has.
    void ShowRemoteFolder(const QString& folder, std::function<void(FtpOutcome)> done = {});
    // Remembers how the file was decoded, for the saves of the editor's text.
    bool LoadTextIntoEditor(const QString& path) override;
    // The editor's lines, each ended by CR LF, replacing the file; encoded as the file shown
    // was decoded (UTF-8 for a text typed into an empty editor).
    bool SaveEditorLines(const QString& path);
    void ClearEditor() override;

    QStringList EditorLines() const;
    const QStringList& ListingLines() const { return service_.Folder().lines; }
    const QList<FtpListEntry>& ListingEntries() const { return service_.Folder().entries; }
    QString errorString() const override { return error_; }

    // Handlers, public so that tests run them as a click would.
    void BitBtn1Click();  // connect / disconnect
    void BitBtn2Click();  // "Config files"
    void BitBtn8Click();  // "Mesures && Log"
    void BitBtn5Click();  // "Trajectories"
    void BitBtn6Click();  // "TCL scripts"
    void ListBox1Click(int row);
    void BitBtn7Click();       // "Read from PC"
    void BitBtn4Click();       // "Save to PC"
    void BitBtn3Click();       // "Save in XPS"
    void SpeedButton1Click();  // "TCL Script execution"
    // Empties the server-state log when it is full and "Automatic washing" is ticked.
    void controle_auto_wash();

    // The clock of the transfer speed; tests give their own.
    void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }

protected:
    void done(int result) override;

private:
    bool Fail(const QString& text);
    void ShowFolder();
    void ShowConnectCaption(FtpState state);
    // The window's FTP commands disabled until the last holder of the cue is gone.
    std::shared_ptr<platform::BusyCue> FtpCommandsBusy();
    // The close asked for while the operations ran, once they have ended.
    void CloseIfWaiting();
    void BuildLogIn(QGridLayout* grid);
    QWidget* BuildFolderButtons();
    QWidget* BuildLog();
    QWidget* BuildFiles();
    QWidget* BuildCommands();
    void ConnectEvents();
    void AddLogLine(const QString& line);
    void OnTransferBegin(TransferDirection direction, qint64 expectedBytes);
    void OnTransferProgress(TransferDirection direction, qint64 bytesSoFar);
    void OnTransferEnd();
    void ToggleConnection();
    // /Admin, then `folder`, then an empty editor; a failure is shown and stops there.
    void ShowControllerFolder(const QString& folder);
    // What an operation that shows a folder does at its end: the failure shown, else an
    // empty editor.
    std::function<void(FtpOutcome)> EmptyEditorOnceShown();
    void OpenListedEntry(int row);
    void OpenFolder(const QString& name);
    void OpenFile(const FtpListEntry& entry);
    void ShowOpenedFile(const QString& local, const FtpOutcome& downloaded);
    void ShowText(const QStringList& lines, const TextEncoding& encoding);
    void ReadFromPc();
    void SaveToPc();
    void SaveInController();
    void StoreInController(const QString& local, const QString& name);
    void AskForTclScript();
    void RunTclScript(const QString& fileName, const QString& taskName);
    void FormClose();

    FtpService& service_;  // its folder is what Label3 and ListBox1 show
    core::AppState* state_ = nullptr;
    core::ConnectionPool* pool_ = nullptr;
    std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTime(); };

    QLineEdit* userEdit_ = nullptr;      // UserTxt
    QLineEdit* passwordEdit_ = nullptr;  // PassTxt
    QPushButton* connectButton_ = nullptr;
    std::vector<QWidget*> ftpCommands_;         // the controls that start an FTP operation
    std::weak_ptr<platform::BusyCue> ftpBusy_;  // shared by the operations under way
    std::optional<int> closeResult_;            // of a close waiting for them
    QLabel* closingLabel_ = nullptr;
    bool connectedHere_ = false;           // the connection up is the one this window's button made
    QProgressBar* transferBar_ = nullptr;  // ProgressBar1
    QPlainTextEdit* serverLog_ = nullptr;  // RichEdit3
    QCheckBox* autoWash_ = nullptr;        // CheckBox1, "Automatic washing"
    QLabel* folderLabel_ = nullptr;        // Label3
    QHeaderView* columns_ = nullptr;       // HeaderControl1
    QListWidget* listing_ = nullptr;       // ListBox1
    QPlainTextEdit* editor_ = nullptr;     // RichEdit1
    TextEncoding editorEncoding_;          // of the file the editor shows
    QString error_;

    // The running transfer, as the log shows it.
    QDateTime transferStart_;
    double speed_ = 0;         // KB/s, 0 between transfers
    qint64 expectedSize_ = 0;  // bytes, the last size query's answer; -1 unanswered, 0 none
};

}  // namespace quorvel::ftp
