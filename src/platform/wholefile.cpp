#include "platform/wholefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace quorvel::platform {

namespace {

// Unbuffered, a short write (a full disk) is followed by one for the rest, which fails with the
// system's reason in errorString(); a buffered flush would give none.
bool WriteAll(QFileDevice& file, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) return false;
        written += count;
    }
    return true;
}

}  // namespace

// QSaveFile's temporary is the file's name, "." and six letters.
bool IsWriteLeftover(const QString& name, const QString& target) {
    return name.size() == target.size() + 7 && name.startsWith(target + '.') &&
           std::all_of(name.cend() - 6, name.cend(),
                       [](QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

void RemoveWriteLeftovers(const QString& path) {
    const QFileInfo file(path);
    QDir folder = file.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (IsWriteLeftover(name, file.fileName())) folder.remove(name);
    }
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* reason,
                    Leftovers leftovers) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *reason = QStringLiteral("the folder %1 cannot be created").arg(folder);
        return false;
    }
    if (leftovers == Leftovers::kRemove) RemoveWriteLeftovers(path);
    QSaveFile file(path);
    // commit() alone goes on after a short write (a full disk) and puts a cut file in place:
    // every byte is checked written first. An uncommitted QSaveFile removes its temporary.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && WriteAll(file, bytes) &&
        file.commit()) {
        return true;
    }
    *reason = file.errorString();
    return false;
}

}  // namespace quorvel::platform
