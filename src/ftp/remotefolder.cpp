#include "remotefolder.h"

#include "ftpconnection.h"

namespace quorvel::ftp {

bool ShowRemoteFolder(FtpConnection& ftp, const QString& folder, RemoteFolder* view,
                      const QDateTime& now) {
    QString current;
    if (!ftp.ChangeFolder(folder) || !ftp.SetTransferType(TransferType::Text) ||
        !ftp.CurrentFolder(&current)) {
        return false;
    }
    view->folder = current;
    view->lines.clear();
    view->entries.clear();
    QStringList lines;
    if (!ftp.List(&lines)) {
        return false;
    }
    DropTotalLine(&lines, now);
    view->entries = ParseListing(lines, now);
    view->lines = lines;
    return true;
}

}  // namespace quorvel::ftp
