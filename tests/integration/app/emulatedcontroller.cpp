/*
 * Runs an emulated controller inside the test process and writes the settings that lead the
 * program to it. One folder holds it all: the controller's tree in a subfolder, the journal beside
 * it, and the program's own files at the paths ProgramOptions gives. The constructor starts the
 * emulator, and Settings then reports the ports it took together with the password it was started
 * with.
 */
#include "tests/integration/app/emulatedcontroller.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUuid>

#include "tests/support/testhelpers.h"

namespace quorvel::test {

namespace {

constexpr int kProbeTimeoutMs = 200;  // ms, one connection attempt while waiting for a reboot
constexpr int kBackDeadlineMs = 10000;

QString RootOf(const QString& folder) {
    return folder + "/xps";
}

emulator::EmulatorOptions OptionsFor(const QString& folder, const QString& password) {
    emulator::EmulatorOptions options;
    // Zero asks for a free port, so tests running side by side don't collide.
    options.port = 0;
    options.ftpPort = 0;
    options.ftpPassword = password.toStdString();
    options.rebootSeconds = EmulatedController::kRebootSeconds;
    options.root = RootOf(folder).toStdString();
    options.journal = (folder + "/journal.txt").toStdString();
    return options;
}

}  // namespace

QStringList ProgramOptions(const QString& folder) {
    return {"--settings",     folder + "/XPS.INI", "--temp-folder",
            folder + "/temp", "--notebook-folder", folder + "/notebook"};
}

QByteArray SettingsFor(int commandPort, int ftpPort, const QString& ftpPassword) {
    return "[FTP LOGIN]\nUSER=Administrator\nPASS=" + ftpPassword.toUtf8() +
           "\n[TCP-IP]\nADR IP=127.0.0.1\nPORT=" + QByteArray::number(commandPort) +
           "\nFTP PORT=" + QByteArray::number(ftpPort) + "\nTIME OUT=2000\n";
}

// Members are initialised in the order the header declares them, so password_ must stay declared
// before emulator_, whose options read it.
EmulatedController::EmulatedController(const QString& folder, const QByteArray& systemIni)
    : folder_(folder),
      password_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      emulator_(OptionsFor(folder, password_)) {
    std::string error;
    EXPECT_TRUE(emulator_.Start(&error)) << error;
    if (!systemIni.isEmpty()) {
        EXPECT_TRUE(WriteFileBytes(PathOf("Admin/Config/system.ini"), systemIni));
    }
}

QByteArray EmulatedController::Settings() const {
    return SettingsFor(emulator_.Port(), emulator_.FtpPort(), password_);
}

QString EmulatedController::PathOf(const QString& relativePath) const {
    return RootOf(folder_) + "/" + relativePath;
}

QByteArray EmulatedController::File(const QString& relativePath) const {
    return ReadFileBytes(PathOf(relativePath));
}

QStringList EmulatedController::Journal() const {
    // Skipping empty parts drops the empty piece after the last line's newline.
    return QString::fromUtf8(ReadFileBytes(folder_ + "/journal.txt"))
        .split('\n', Qt::SkipEmptyParts);
}

bool EmulatedController::WaitUntilBack() const {
    return WaitUntil(
        [this] {
            // Each attempt uses a new socket that closes on return, so the emulator sees extra
            // short connections.
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", emulator_.Port());
            return probe.waitForConnected(kProbeTimeoutMs);
        },
        kBackDeadlineMs);
}

}  // namespace quorvel::test
