// The FTP window's editor pane as the modules that show a controller file in it see it: they
// are handed this and the FTP service, never the window.
#pragma once

#include <QString>

namespace quorvel::ftp {

class EditorPane {
public:
    virtual ~EditorPane() = default;
    // Empties the editor, then fills it with the file's normalised lines; false with
    // errorString() when the file cannot be read.
    virtual bool LoadTextIntoEditor(const QString& path) = 0;
    virtual void ClearEditor() = 0;
    virtual QString errorString() const = 0;
};

}  // namespace quorvel::ftp
