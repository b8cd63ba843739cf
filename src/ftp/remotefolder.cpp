/*
 * Fills a RemoteFolder in two steps: FetchRemoteFolder gets the folder and its raw lines over FTP,
 * then ReadListing turns those lines into entries.
 */
#include "ftp/remotefolder.h"

#include "ftp/ftpconnection.h"

namespace quorvel::ftp {

QString FolderOnWire(QString folderText) {
    return folderText.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool FetchRemoteFolder(FtpConnection& ftp, const QString& folder, RemoteFolder* view) {
    QString current;
    if (!ftp.ChangeFolder(folder) || !ftp.SetTransferType(TransferType::Text) ||
        !ftp.CurrentFolder(&current)) {
        return false;
    }
    // Reached only once all three steps succeed; until then the view keeps its previous content.
    view->folder = current;
    view->lines.clear();
    view->entries.clear();
    QStringList lines;
    if (!ftp.List(&lines)) {
        return false;
    }
    view->lines = lines;
    return true;
}

void ReadListing(RemoteFolder* view, const QDateTime& now) {
    DropTotalLine(&view->lines, now);
    view->entries = ParseListing(view->lines, now);
}

}  // namespace quorvel::ftp
