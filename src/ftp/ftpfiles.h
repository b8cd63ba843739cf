// Local-file side of the FTP module: where local copies of controller files go, and the text
// normalisation and line saving of the FTP window's editor pane, without any widget.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::ftp {

// The local copy of a file the server named: tempFolder joined with remoteName, which must be
// one plain file name. A name holding "/", "\", a NUL, or being "", "." or "..", is refused:
// empty result and *error says why.
QString LocalCopyPath(const QString& tempFolder, const QString& remoteName, QString* error);

// The editor's normalisation of a text file's lines: tabs become one blank, blanks at both
// ends go, blank lines go except that a run of them before a "[" header becomes one.
QStringList NormaliseEditorLines(const QStringList& fileLines);

// The lines of a text file (LF or CR LF ends; UTF-8, or Latin-1 when not valid UTF-8).
bool ReadTextLines(const QString& path, QStringList* lines, QString* error);

// Writes each line followed by CR LF, replacing the file only once all is written.
bool WriteTextLines(const QString& path, const QStringList& lines, QString* error);

}  // namespace quorvel::ftp
