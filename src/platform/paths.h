// Where the program keeps its files: the settings file and the temp folder for local copies of
// controller files. Both have per-user defaults and command-line overrides.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::platform {

class Paths {
public:
    // Takes "--settings FILE" and "--temp-folder DIR" (also "--settings=FILE" and
    // "--temp-folder=DIR") out of `arguments`; everything else stays, in order. An option
    // without its value is left in place and reported by error().
    static Paths FromArguments(QStringList& arguments);

    // $XDG_CONFIG_HOME/quorvel/XPS.INI, ~/.config/quorvel/XPS.INI without it.
    static QString DefaultSettingsFile();
    // $XDG_STATE_HOME/quorvel/, ~/.local/state/quorvel/ without it: private, kept over reboots.
    static QString DefaultTempFolder();

    const QString& SettingsFile() const { return settingsFile_; }
    // The secret store's key file, beside the settings file.
    QString KeyFile() const;
    // Ends with "/".
    const QString& TempFolder() const { return tempFolder_; }

    // Creates the temp folder with mode 0700 when it is missing; the default folder, being the
    // program's own, is also narrowed to 0700 when it is found wider. false with error() set
    // when it cannot be made.
    bool EnsureTempFolder();

    const QString& error() const { return error_; }

private:
    QString settingsFile_;
    QString tempFolder_;         // with its trailing "/"
    bool tempIsDefault_ = true;  // no --temp-folder given
    QString error_;
};

}  // namespace quorvel::platform
