// Where the program keeps its files: the settings file, the temp folder for local copies of
// controller files and the tuning notebook. Each has a per-user default and a command-line
// override.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::platform {

class Paths {
public:
    // Takes "--settings FILE", "--temp-folder DIR" and "--notebook-folder DIR" (also
    // "--settings=FILE" …) out of `arguments`; everything else stays, in order. An option
    // without its value is left in place and reported by error().
    static Paths FromArguments(QStringList& arguments);

    // $XDG_CONFIG_HOME/quorvel/XPS.INI, ~/.config/quorvel/XPS.INI without it.
    static QString DefaultSettingsFile();
    // $XDG_STATE_HOME/quorvel/, ~/.local/state/quorvel/ without it: private, kept over reboots.
    static QString DefaultTempFolder();
    // $XDG_DATA_HOME/quorvel/notebook, ~/.local/share/quorvel/notebook without it: the step
    // tests kept for the engineer.
    static QString DefaultNotebookFolder();

    const QString& SettingsFile() const { return settingsFile_; }
    // The secret store's key file, beside the settings file.
    QString KeyFile() const;
    // Ends with "/".
    const QString& TempFolder() const { return tempFolder_; }
    const QString& NotebookFolder() const { return notebookFolder_; }

    // Creates the temp folder with mode 0700 when it is missing; the default folder, being the
    // program's own, is also narrowed to 0700 when it is found wider. false with error() set
    // when it cannot be made.
    bool EnsureTempFolder();

    const QString& error() const { return error_; }

private:
    QString settingsFile_;
    QString tempFolder_;  // with its trailing "/"
    QString notebookFolder_;
    bool tempIsDefault_ = true;  // no --temp-folder given
    QString error_;
};

}  // namespace quorvel::platform
