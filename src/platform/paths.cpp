/*
 * Works out where the settings file, temp folder and notebook folder lie, from the XDG variables
 * and the command line, and creates the temp folder on request. FromArguments starts from the
 * defaults and lets each option it recognises replace one path, made absolute against the current
 * folder. No folder is created before EnsureTempFolder is called. Both report through error_, so a
 * failure there replaces a message left by the arguments.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quorvel::platform {
namespace {

constexpr mode_t kPrivateFolder = 0700;

// A base folder of the XDG rules: the variable when it holds an absolute path (they ignore a
// relative one), else the fallback under the home folder.
QString XdgBase(const char* variable, const QString& fallback) {
    // An unset variable reads as an empty string, which is not absolute and so leads to the
    // fallback.
    const QString value = qEnvironmentVariable(variable);
    return QDir::cleanPath(QDir::isAbsolutePath(value) ? value : QDir::homePath() + '/' + fallback);
}

QString AbsolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString WithSeparator(const QString& folder) {
    return folder.endsWith('/') ? folder : folder + '/';
}

// The value of `option` at arguments[*index] ("--x VALUE" or "--x=VALUE"), moving *index past
// it; nullopt when the argument is another one or the value is missing (then *error says so).
std::optional<QString> OptionValue(const QStringList& arguments, qsizetype* index,
                                   const QString& option, QString* error) {
    const QString& argument = arguments[*index];
    QString value;
    if (argument.startsWith(option + '=')) {
        value = argument.mid(option.size() + 1);
    } else if (argument == option && *index + 1 < arguments.size()) {
        value = arguments[++*index];
    } else if (argument != option) {
        return std::nullopt;
    }
    // A lone option at the end of the list and the "--x=" form both arrive here with an empty
    // value.
    if (value.isEmpty()) {
        *error = QStringLiteral("%1 needs a value").arg(option);
        return std::nullopt;
    }
    return value;
}

}  // namespace

Paths Paths::FromArguments(QStringList& arguments) {
    Paths paths;
    paths.settingsFile_ = DefaultSettingsFile();
    paths.tempFolder_ = DefaultTempFolder();
    paths.notebookFolder_ = DefaultNotebookFolder();
    QStringList others;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // nullopt stands both for another argument and for a missing value. An option that ends
        // the list without its value therefore falls through to the last branch and stays in the
        // list.
        if (auto file = OptionValue(arguments, &i, QStringLiteral("--settings"), &paths.error_)) {
            paths.settingsFile_ = AbsolutePath(*file);
        } else if (auto folder =
                       OptionValue(arguments, &i, QStringLiteral("--temp-folder"), &paths.error_)) {
            paths.tempFolder_ = WithSeparator(AbsolutePath(*folder));
            // Set even when the given folder equals the default one; EnsureTempFolder then leaves
            // its mode alone.
            paths.tempIsDefault_ = false;
        } else if (auto notebook = OptionValue(arguments, &i, QStringLiteral("--notebook-folder"),
                                               &paths.error_)) {
            paths.notebookFolder_ = AbsolutePath(*notebook);
        } else {
            others.append(arguments[i]);
        }
    }
    arguments = others;
    return paths;
}

QString Paths::DefaultSettingsFile() {
    return XdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/quorvel/XPS.INI");
}

QString Paths::DefaultTempFolder() {
    return XdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/quorvel/");
}

QString Paths::DefaultNotebookFolder() {
    return XdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) +
           QStringLiteral("/quorvel/notebook");
}

QString Paths::KeyFile() const {
    // Follows --settings: with "/a/x.ini" the key is "/a/quorvel.key".
    return QFileInfo(settingsFile_).absolutePath() + QStringLiteral("/quorvel.key");
}

bool Paths::EnsureTempFolder() {
    // The trailing "/" has to go, or absolutePath() below would name the folder itself instead of
    // its parent, and mkpath would create it without the private mode.
    const QString folder = QDir::cleanPath(tempFolder_);
    const QByteArray path = QFile::encodeName(folder);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(path.constData(), kPrivateFolder) == 0) return true;
    // Saved because stat may overwrite errno before the message is built.
    const int mkdirError = errno;
    struct stat info {};
    // An existing folder is fine, also through a symbolic link, which stat follows. A plain file
    // of that name fails with mkdir's own error.
    if (mkdirError != EEXIST || ::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error_ = QStringLiteral("Cannot create the temp folder %1: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(mkdirError)));
        return false;
    }
    // Any right for group or others counts: 0755 & 077 leaves 055.
    const bool wider = (info.st_mode & 077) != 0;
    if (tempIsDefault_ && wider && info.st_uid == ::geteuid() &&
        ::chmod(path.constData(), kPrivateFolder) != 0) {
        error_ = QStringLiteral("Cannot make the temp folder %1 private: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

}  // namespace quorvel::platform
