#include "settings.h"

#include <inifile.h>
#include <logging.h>
#include <secretstore.h>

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
constexpr char kDefaultUser[] = "Administrator";

QString SectionOf(RowSetting setting) {
    return setting == RowSetting::Displacement ? QStringLiteral("DEPL REL")
                                               : QStringLiteral("SPEED");
}

// "0.1001" … "0.1008" for displacements, "0.101" … "0.108" for speeds.
QString DefaultOf(RowSetting setting, int slot) {
    const QString prefix =
        setting == RowSetting::Displacement ? QStringLiteral("0.100") : QStringLiteral("0.10");
    return prefix + QString::number(slot);
}

// A protected value that cannot be opened (another user's key, an altered text) gives an empty
// password, as an absent key does.
QString ReadPassword(const platform::IniFile& file, platform::SecretStore& secrets) {
    const QString stored = file.ReadString(kLoginSection, kPasswordKey, QString());
    const std::optional<QString> password = secrets.Unprotect(stored);
    if (!password) qCWarning(platform::LogApp) << secrets.errorString();
    return password.value_or(QString());
}

}  // namespace

ConnectionSettings ReadConnectionSettings(const platform::IniFile& file,
                                          platform::SecretStore& secrets) {
    ConnectionSettings settings;
    settings.user = file.ReadString(kLoginSection, kUserKey, kDefaultUser);
    settings.password = ReadPassword(file, secrets);
    settings.address = file.ReadString(kNetworkSection, kAddressKey, kDefaultControllerAddress);
    settings.timeOut = file.ReadInteger(kNetworkSection, kTimeOutKey, settings.timeOut);
    settings.commandPort = file.ReadInteger(kNetworkSection, kCommandPortKey, settings.commandPort);
    settings.ftpPort = file.ReadInteger(kNetworkSection, kFtpPortKey, settings.ftpPort);
    return settings;
}

void WriteConnectionSettings(platform::IniFile& file, platform::SecretStore& secrets,
                             const ConnectionSettings& settings) {
    file.WriteString(kLoginSection, kUserKey, settings.user);
    if (const std::optional<QString> stored = secrets.Protect(settings.password)) {
        file.WriteString(kLoginSection, kPasswordKey, *stored);
    } else {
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

QString ReadRowSetting(const platform::IniFile& file, RowSetting setting, int slot) {
    return file.ReadString(SectionOf(setting), QString::number(slot), DefaultOf(setting, slot));
}

void WriteRowSetting(platform::IniFile& file, RowSetting setting, int slot, const QString& text) {
    file.WriteString(SectionOf(setting), QString::number(slot), text);
}

}  // namespace quorvel::core
