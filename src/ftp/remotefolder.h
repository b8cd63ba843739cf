// ShowRemoteFolder without widgets: change folder, set the text type, read the folder the
// server reports, list it. The FTP window shows the result; tests call it directly.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "ftplisting.h"

namespace quorvel::ftp {

class FtpConnection;

struct RemoteFolder {
    QString folder;               // as the server reports it after the last change
    QStringList lines;            // the listing lines, the block-count line removed
    QList<FtpListEntry> entries;  // one per line, same order
};

// On failure the steps already done stay done: a refused CWD changes nothing, a failed LIST
// after a good CWD and PWD leaves the new folder with an empty listing.
bool ShowRemoteFolder(FtpConnection& ftp, const QString& folder, RemoteFolder* view,
                      const QDateTime& now = QDateTime::currentDateTime());

}  // namespace quorvel::ftp
