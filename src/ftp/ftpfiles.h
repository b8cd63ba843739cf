// Local-file side of the FTP module: where local copies of controller files go, and the text
// normalisation and line saving of the FTP window's editor pane, without any widget.
#pragma once

#include <QString>
#include <QStringList>

#include "ftp/textcodec.h"

namespace quorvel::ftp {

// The local copy of a file the server named: tempFolder joined with remoteName, which must be
// one plain file name. A name holding "/", "\", a NUL, or being "", "." or "..", is refused:
// empty result and *error says why.
QString LocalCopyPath(const QString& tempFolder, const QString& remoteName, QString* error);

// The editor's normalisation of a text file's lines: tabs become one blank, blanks at both
// ends go, blank lines go except that a run of them before a "[" header becomes one.
QStringList NormaliseEditorLines(const QStringList& fileLines);

// The lines of a text file (LF or CR LF ends), decoded as DetectEncoding finds, which
// *encoding tells when given.
bool ReadTextLines(const QString& path, QStringList* lines, QString* error,
                   TextEncoding* encoding = nullptr);

// Writes each line followed by CR LF in `encoding`, as a whole file (platform::WriteWholeFile).
bool WriteTextLines(const QString& path, const QStringList& lines, QString* error,
                    const TextEncoding& encoding = {});

}  // namespace quorvel::ftp
