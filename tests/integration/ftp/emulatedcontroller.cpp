/*
 * Starts an in-process emulator, opens the connection pool on the port it got, then fills the
 * application state with the same address, password and FTP port. The order matters: both ports
 * are requested as 0 and are known only once the emulator runs. Sent reads the journal whose path
 * Start has set, so it needs Start first.
 */
#include "tests/integration/ftp/emulatedcontroller.h"

#include <QDir>
#include <QFile>

#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {

// The pool's sockets are closed while the emulator still exists; the members are destroyed only
// after this body.
EmulatedController::~EmulatedController() {
    pool_.CloseControllerSockets();
}

testing::AssertionResult EmulatedController::Start(const QString& folder) {
    const QDir dir(folder);
    journal_ = dir.filePath("journal.txt");
    emulator::EmulatorOptions options;
    options.port = 0;
    options.ftpPort = 0;
    options.ftpPassword = kPassword;
    options.root = dir.filePath("xps").toStdString();
    options.journal = journal_.toStdString();
    options.rebootSeconds = 0;
    emulator_ = std::make_unique<emulator::Emulator>(options);
    std::string error;
    if (!emulator_->Start(&error)) {
        return testing::AssertionFailure() << "emulator: " << error;
    }
    pool_.Configure("127.0.0.1", emulator_->Port(), 2000);
    if (!pool_.OpenControllerSockets()) {
        return testing::AssertionFailure() << "the pool did not open on the emulator";
    }
    state_.TempFolder = folder + "/";
    state_.settings.user = "Administrator";
    state_.settings.password = kPassword;
    state_.settings.address = "127.0.0.1";
    state_.settings.ftpPort = emulator_->FtpPort();
    state_.AxisCount = kAxes;
    // Slots count from 1, so slot 2 gets GROUP2 and GROUP2.POSITIONER.
    for (int slot = 1; slot <= kAxes; ++slot) {
        state_.GroupName[slot].Assign(QStringLiteral("GROUP%1").arg(slot).toStdString());
        state_.PositionerName[slot].Assign(
            QStringLiteral("GROUP%1.POSITIONER").arg(slot).toStdString());
    }
    return testing::AssertionSuccess();
}

QStringList EmulatedController::Sent(const QString& operation) const {
    return quorvel::test::SentArguments(journal_, operation);
}

}  // namespace quorvel::ftp::test
