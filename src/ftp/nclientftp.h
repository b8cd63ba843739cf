// The FTP client window TFNClientFTP ("FTP Client"): owner of the program's one FTP connection,
// its listing (ListBox1), current folder label (Label3) and editor pane (RichEdit1). Created at
// start and kept until the end, so every module reaches the connection and the panes through it.
// Failures come back as false + errorString(); the handler that called shows them.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "ftpconnection.h"
#include "ftplisting.h"
#include "remotefolder.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace quorvel::ftp {

class TFNClientFTP : public QDialog {
    Q_OBJECT
public:
    explicit TFNClientFTP(QWidget* parent = nullptr);

    FtpConnection& Connection() { return connection_; }

    // Changes to `folder` (absolute, or relative such as "Public\Scripts"), leaves the text
    // type set and shows the folder in Label3 and its listing in ListBox1.
    bool ShowRemoteFolder(const QString& folder);
    // Empties the editor, then fills it with the file's normalised lines.
    bool LoadTextIntoEditor(const QString& path);
    // The editor's lines, each ended by CR LF, replacing the file.
    bool SaveEditorLines(const QString& path);

    QStringList EditorLines() const;
    const QStringList& ListingLines() const { return folder_.lines; }
    const QList<FtpListEntry>& ListingEntries() const { return folder_.entries; }
    QString errorString() const { return error_; }

private:
    bool Fail(const QString& text);
    void ShowFolder();

    FtpConnection connection_;
    RemoteFolder folder_;  // what Label3 and ListBox1 show
    QLabel* label3_ = nullptr;
    QListWidget* listBox1_ = nullptr;
    QPlainTextEdit* richEdit1_ = nullptr;
    QString error_;
};

}  // namespace quorvel::ftp
