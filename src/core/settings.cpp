/*
 * Moves settings between the INI file and memory, with a fallback for each value read. The
 * password passes through the SecretStore both ways, and the outcome of reading it decides what a
 * later write may put under PASS. Reading collects its problems as text for the caller, whereas
 * SaveSettingsOrSay shows its own message. The write functions hand values to the IniFile, and
 * SaveSettingsOrSay then flushes it and reports a failure.
 */
#include "core/settings.h"

#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/logging.h"
#include "platform/secretstore.h"

namespace quorvel::core {

namespace {

constexpr char kLoginSection[] = "FTP LOGIN";
constexpr char kUserKey[] = "USER";
constexpr char kPasswordKey[] = "PASS";
constexpr char kNetworkSection[] = "TCP-IP";
constexpr char kAddressKey[] = "ADR IP";
constexpr char kTimeOutKey[] = "TIME OUT";
constexpr char kCommandPortKey[] = "PORT";
constexpr char kFtpPortKey[] = "FTP PORT";
constexpr char kFtpPassiveKey[] = "FTP PASSIVE";
constexpr char kDefaultUser[] = "Administrator";

QString SectionOf(RowSetting setting) {
    return setting == RowSetting::Displacement ? QStringLiteral("DEPL REL")
                                               : QStringLiteral("SPEED");
}

// "0.1001" … "0.1008" for displacements, "0.101" … "0.108" for speeds.
QString DefaultOf(RowSetting setting, int slot) {
    const QString prefix =
        setting == RowSetting::Displacement ? QStringLiteral("0.100") : QStringLiteral("0.10");
    // The slot is joined on as text, which gives distinct numbers only for one-digit slots: a
    // speed for slot 10 would read 0.1010, the same number as slot 1's 0.101.
    return prefix + QString::number(slot);
}

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// A protected value that cannot be opened (another user's key, a lost key file, an altered
// text) gives an empty password, so the log-in fails as with a wrong one; the stored text is
// kept for writing back. Either that or a key that cannot protect the password is said to the
// operator: the password is then kept as stored, never written in the clear.
void ReadPassword(const platform::IniFile& file, platform::SecretStore& secrets,
                  ConnectionSettings& settings, QStringList* problems) {
    const QString stored = file.ReadString(kLoginSection, kPasswordKey, QString());
    if (const std::optional<QString> password = secrets.Unprotect(stored)) {
        settings.password = *password;
        // The password was read, but the store has no usable key to protect it again.
        // unreadablePassword stays unset here, so a later write still goes through Protect and
        // leaves PASS alone if that fails.
        if (secrets.Ready()) return;
        problems->append(
            QStringLiteral("The FTP password cannot be protected, so it is kept in %1 as it is: %2")
                .arg(file.path(), secrets.errorString()));
        return;
    }
    // settings.password stays empty. Without this copy, the next write would protect that empty
    // password and replace the stored text with it.
    settings.unreadablePassword = stored;
    problems->append(QStringLiteral("The FTP password stored in %1 cannot be read, so the FTP "
                                    "log-in will fail; it is kept as stored: %2")
                         .arg(file.path(), secrets.errorString()));
}

int ReadPort(const platform::IniFile& file, const char* key, int defaultPort,
             QStringList* problems) {
    const int port = file.ReadInteger(kNetworkSection, key, defaultPort);
    if (port >= kLowestPort && port <= kHighestPort) return port;
    // Each arg call fills the lowest-numbered markers left, so the calls must follow the order of
    // the numbers. PORT=70000 starts the line with "PORT=70000 in [TCP-IP]" and ends it with "5001
    // is used".
    problems->append(QStringLiteral("%1=%2 in [%3] of %4 is not a port (%5 to %6): %7 is used")
                         .arg(QLatin1String(key))
                         .arg(port)
                         .arg(QLatin1String(kNetworkSection), file.path())
                         .arg(kLowestPort)
                         .arg(kHighestPort)
                         .arg(defaultPort));
    return defaultPort;
}

}  // namespace

ConnectionSettings ReadConnectionSettings(const platform::IniFile& file,
                                          platform::SecretStore& secrets, QStringList* problems) {
    // The member initialisers of ConnectionSettings are the defaults: each field below that passes
    // its own current value as the fallback keeps it when the file has no entry, for example 200
    // ms for TIME OUT.
    ConnectionSettings settings;
    settings.user = file.ReadString(kLoginSection, kUserKey, kDefaultUser);
    ReadPassword(file, secrets, settings, problems);
    settings.address = file.ReadString(kNetworkSection, kAddressKey, kDefaultControllerAddress);
    settings.timeOut = file.ReadInteger(kNetworkSection, kTimeOutKey, settings.timeOut);
    settings.commandPort = ReadPort(file, kCommandPortKey, settings.commandPort, problems);
    settings.ftpPort = ReadPort(file, kFtpPortKey, settings.ftpPort, problems);
    settings.ftpPassive = file.ReadBool(kNetworkSection, kFtpPassiveKey, settings.ftpPassive);
    return settings;
}

void WriteConnectionSettings(platform::IniFile& file, platform::SecretStore& secrets,
                             const ConnectionSettings& settings) {
    file.WriteString(kLoginSection, kUserKey, settings.user);
    // The kept text wins over settings.password, so whoever sets a new password must also reset
    // unreadablePassword, or the new one is not written.
    if (settings.unreadablePassword) {
        file.WriteString(kLoginSection, kPasswordKey, *settings.unreadablePassword);
    } else if (const std::optional<QString> stored = secrets.Protect(settings.password)) {
        file.WriteString(kLoginSection, kPasswordKey, *stored);
    } else {
        // Only PASS is skipped and the reason logged; the address and the time-out are still
        // written below.
        qCWarning(platform::LogApp) << secrets.errorString();
    }
    WriteControllerAddress(file, settings.address);
    WriteTimeOut(file, settings.timeOut);
}

void WriteControllerAddress(platform::IniFile& file, const QString& address) {
    file.WriteString(kNetworkSection, kAddressKey, address);
}

void WriteTimeOut(platform::IniFile& file, int timeOut) {
    file.WriteInteger(kNetworkSection, kTimeOutKey, timeOut);
}

bool SaveSettingsOrSay(platform::IniFile& file) {
    if (file.Flush()) return true;
    platform::CurrentDialogs().Message("The settings were not saved. " + file.errorString());
    return false;
}

QString ReadRowSetting(const platform::IniFile& file, RowSetting setting, int slot) {
    // Section and key are built as in WriteRowSetting, so the two must change together: slot 3's
    // speed is key 3 in [SPEED], with 0.103 as its default. The text is returned without checking
    // that it is a number.
    return file.ReadString(SectionOf(setting), QString::number(slot), DefaultOf(setting, slot));
}

void WriteRowSetting(platform::IniFile& file, RowSetting setting, int slot, const QString& text) {
    file.WriteString(SectionOf(setting), QString::number(slot), text);
}

}  // namespace quorvel::core
