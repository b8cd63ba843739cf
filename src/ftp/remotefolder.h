// ShowRemoteFolder without widgets, in two halves: the FTP steps (change folder, set the text
// type, read the folder the server reports, list it) on the FTP service's thread, and the
// reading of the listing lines, which takes local time, on the window's thread, where every
// other local-time read of the program is made.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "ftp/ftplisting.h"

namespace quorvel::ftp {

class FtpConnection;

struct RemoteFolder {
    QString folder;               // as the server reports it after the last change
    QStringList lines;            // the listing lines, the block-count line removed
    QList<FtpListEntry> entries;  // one per line, same order
};

// The program's folder texts put a backslash between folders (Public\Scripts), which servers
// that take only "/" refuse; the wire has "/", as "/Admin" always had.
QString FolderOnWire(QString folderText);

// On failure the steps already done stay done: a refused CWD changes nothing, a failed LIST
// after a good CWD and PWD leaves the new folder with an empty listing. The lines are as the
// server sent them and the entries empty until ReadListing.
bool FetchRemoteFolder(FtpConnection& ftp, const QString& folder, RemoteFolder* view);

// The block-count line dropped, and one entry per line left.
void ReadListing(RemoteFolder* view, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace quorvel::ftp
