// The FTP client window TFNClientFTP ("FTP Client"): owner of the program's one FTP connection,
// its listing (ListBox1), current folder label (Label3) and editor pane (RichEdit1), the log-in
// fields, the folder buttons, the file and script commands and the server-state log. Created at
// start and kept until the end, so every module reaches the connection and the panes through it.
// The published methods return false + errorString(); the handlers show failures themselves.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "ftpconnection.h"
#include "ftplisting.h"
#include "remotefolder.h"

class QCheckBox;
class QGridLayout;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core

namespace quorvel::ftp {

// The controller's TCL scripts, under /Admin.
inline constexpr char kScriptsFolder[] = "Public\\Scripts";

class TFNClientFTP : public QDialog {
    Q_OBJECT
public:
    explicit TFNClientFTP(QWidget* parent = nullptr);

    // FormCreate: the fields and the connection take USER, PASS, ADR IP, FTP PORT and FTP
    // PASSIVE; closing stores the fields back. The TCL command borrows its socket from `pool`.
    void Attach(core::AppState& state, core::ConnectionPool& pool);

    FtpConnection& Connection() { return connection_; }

    // Changes to `folder` (absolute, or relative such as "Public\Scripts"), leaves the text
    // type set and shows the folder in Label3 and its listing in ListBox1.
    bool ShowRemoteFolder(const QString& folder);
    // Empties the editor, then fills it with the file's normalised lines.
    bool LoadTextIntoEditor(const QString& path);
    // The editor's lines, each ended by CR LF, replacing the file.
    bool SaveEditorLines(const QString& path);
    void ClearEditor();

    QStringList EditorLines() const;
    const QStringList& ListingLines() const { return folder_.lines; }
    const QList<FtpListEntry>& ListingEntries() const { return folder_.entries; }
    QString errorString() const { return error_; }

    // Handlers, public so that tests run them as a click would.
    void BitBtn1Click();  // connect / disconnect
    // The four folder buttons: /Admin, then `folder`, then an empty editor; a failure is shown
    // and stops there.
    bool ShowControllerFolder(const QString& folder);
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
    bool OpenFile(const FtpListEntry& entry);
    void StoreInController(const QString& name);
    void RunTclScript(const QString& fileName, const QString& taskName);
    void FormClose();

    FtpConnection connection_;
    RemoteFolder folder_;  // what Label3 and ListBox1 show
    core::AppState* state_ = nullptr;
    core::ConnectionPool* pool_ = nullptr;
    std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTime(); };

    QLineEdit* userTxt_ = nullptr;
    QLineEdit* passTxt_ = nullptr;
    QPushButton* bitBtn1_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    QPlainTextEdit* richEdit3_ = nullptr;
    QCheckBox* checkBox1_ = nullptr;
    QLabel* label3_ = nullptr;
    QHeaderView* headerControl1_ = nullptr;
    QListWidget* listBox1_ = nullptr;
    QPlainTextEdit* richEdit1_ = nullptr;
    QString error_;

    // The running transfer, as the log shows it.
    QDateTime transferStart_;
    double speed_ = 0;         // KB/s, 0 between transfers
    qint64 expectedSize_ = 0;  // bytes, the last size query's answer; -1 unanswered, 0 none
};

}  // namespace quorvel::ftp
