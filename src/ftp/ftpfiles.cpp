#include "ftp/ftpfiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace quorvel::ftp {

namespace {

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

QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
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

bool ReadTextLines(const QString& path, QStringList* lines, QString* error) {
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
    QStringList result = DecodeText(bytes).split(QLatin1Char('\n'));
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

bool WriteTextLines(const QString& path, const QStringList& lines, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    for (const QString& line : lines) {
        file.write(line.toUtf8());
        file.write("\r\n");
    }
    if (!file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace quorvel::ftp
