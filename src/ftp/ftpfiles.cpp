/*
 * Turns a file name sent by the server into a local path, and carries text between files and lists
 * of lines. ReadTextLines also hands back the encoding it found; passing that to WriteTextLines
 * stores the edited lines in the same one. NormaliseEditorLines works on such a list in between.
 * The functions share no state, and those that can fail report through *error.
 */
#include "ftp/ftpfiles.h"

#include <QDir>
#include <QFile>

#include "platform/wholefile.h"

namespace quorvel::ftp {

namespace {

// Tabs turn into blanks first, so that the trimming below catches them too. Runs inside the line
// keep their length: only the two ends are cut.
QString NormaliseLine(QString line) {
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    qsizetype start = 0;
    while (start < line.size() && line[start] == QLatin1Char(' ')) {
        ++start;
    }
    qsizetype end = line.size();
    while (end > start && line[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return line.mid(start, end - start);
}

}  // namespace

QString LocalCopyPath(const QString& tempFolder, const QString& remoteName, QString* error) {
    const bool plain = !remoteName.isEmpty() && remoteName != QLatin1String(".") &&
                       remoteName != QLatin1String("..") &&
                       !remoteName.contains(QLatin1Char('/')) &&
                       !remoteName.contains(QLatin1Char('\\')) && !remoteName.contains(QChar(0));
    if (!plain) {
        *error =
            QStringLiteral("Refused file name from the FTP server: \"%1\" is not a plain file name")
                .arg(QString(remoteName).replace(QChar(0), QLatin1String("\\0")));
        return {};
    }
    return QDir(tempFolder).filePath(remoteName);
}

// Holds each line in `pending` until the next one is seen, since a blank line stays only if a
// header follows. "a", "", "", "[b]" gives "a", "", "[b]": the second blank replaces the first,
// and the header pushes it out.
QStringList NormaliseEditorLines(const QStringList& fileLines) {
    QStringList editor;
    QString pending;
    for (const QString& raw : fileLines) {
        const QString line = NormaliseLine(raw);
        if (!pending.isEmpty() || (!line.isEmpty() && line.startsWith(QLatin1Char('[')))) {
            editor << pending;
        }
        pending = line;
    }
    if (!pending.isEmpty()) {
        editor << pending;
    }
    return editor;
}

bool ReadTextLines(const QString& path, QStringList* lines, QString* error,
                   TextEncoding* encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const TextEncoding found = DetectEncoding(bytes);
    if (encoding != nullptr) *encoding = found;
    QStringList result = DecodeText(bytes, found).split(QLatin1Char('\n'));
    // split() gives at least one piece, so last() is valid even for an empty file, which ends as
    // no lines at all. "a\n\n" gives "a" and one blank line.
    if (result.last().isEmpty()) {
        result.removeLast();  // the end of the last line, not a line of its own
    }
    for (QString& line : result) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    *lines = result;
    return true;
}

bool WriteTextLines(const QString& path, const QStringList& lines, QString* error,
                    const TextEncoding& encoding) {
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    QString reason;
    // Encoding comes before writing: when EncodeText gives no bytes, the file is not touched.
    const std::optional<QByteArray> bytes = EncodeText(text, encoding, &reason);
    if (!bytes || !platform::WriteWholeFile(path, *bytes, &reason)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

}  // namespace quorvel::ftp
