// An in-process emulator for the program's integration tests: commands and FTP on free ports of
// the loopback address, its file tree in a folder of the test, a journal of its requests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "emulator/emulator.h"

namespace quorvel::test {

// XPS.INI aimed at the two ports, with the FTP log-in in the clear as an operator may type it.
QByteArray SettingsFor(int commandPort, int ftpPort, const QString& ftpPassword);

// The command-line options that keep a run of the program in the test's folder: its XPS.INI
// there, its temp folder and its notebook below it.
QStringList ProgramOptions(const QString& folder);

class EmulatedController {
public:
    static constexpr double kRebootSeconds = 0.2;  // s

    // Starts on the default tree; `systemIni`, when given, then replaces its configuration
    // file, which its FTP server serves from then on and a reboot loads.
    explicit EmulatedController(const QString& folder, const QByteArray& systemIni = {});

    emulator::Emulator& operator*() { return emulator_; }
    emulator::Emulator* operator->() { return &emulator_; }

    QByteArray Settings() const;
    // A file of its tree, e.g. "Admin/Config/system.ini"; empty when absent.
    QByteArray File(const QString& relativePath) const;
    QString PathOf(const QString& relativePath) const;
    // Requests received so far, one line each.
    QStringList Journal() const;
    // Handles events until the command port accepts a connection again after a reboot.
    bool WaitUntilBack() const;

private:
    QString folder_;
    QString password_;  // made for this controller
    emulator::Emulator emulator_;
};

}  // namespace quorvel::test
