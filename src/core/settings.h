// The main window's part of the settings file XPS.INI: the connection settings and the rows'
// displacement and speed texts.
#pragma once

#include <QString>
#include <QStringList>

#include "core/appstate.h"

namespace quorvel::core {

// A fixed private address: the controller's factory address on its own cable.
inline constexpr char kDefaultControllerAddress[] = "192.168.0.254";

// USER, PASS, ADR IP and TIME OUT with their defaults, the ports and FTP PASSIVE (0 or 1) when
// the file names them.
// A PASS stored in the clear is taken as it is; one that cannot be opened gives an empty
// password and is kept as `unreadablePassword`. Either that or a key that cannot protect the
// password (made here when there is none) gives `problems` one line. A port outside 1 … 65535 is
// refused: the default stays and `problems` gets one line for the operator.
ConnectionSettings ReadConnectionSettings(const platform::IniFile& file,
                                          platform::SecretStore& secrets, QStringList* problems);
// USER, PASS (protected), ADR IP and TIME OUT, in this order. The ports and FTP PASSIVE are
// never written.
// When the password cannot be protected, PASS is left as it was rather than stored in the clear;
// an unreadable one is written back as it was stored.
void WriteConnectionSettings(platform::IniFile& file, platform::SecretStore& secrets,
                             const ConnectionSettings& settings);
// ADR IP alone, and TIME OUT alone: what the setup commands change.
void WriteControllerAddress(platform::IniFile& file, const QString& address);
void WriteTimeOut(platform::IniFile& file, int timeOut);

// Writes what failed writes hold; when the file still refuses, shows one message naming it and
// the reason. The values stay in memory either way. After a command's writes and at closing.
bool SaveSettingsOrSay(platform::IniFile& file);

enum class RowSetting { Displacement, Speed };
// The text of a slot's edit as stored, or the slot's default.
QString ReadRowSetting(const platform::IniFile& file, RowSetting setting, int slot);
// Stores the text unchanged, whether or not it is a number.
void WriteRowSetting(platform::IniFile& file, RowSetting setting, int slot, const QString& text);

}  // namespace quorvel::core
