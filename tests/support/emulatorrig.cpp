/*
 * Runs an emulator in the test's process and gives tests what they need to reach it: ports,
 * password, tree and journal. Start settles the folder, the root and the running emulator, so it
 * must succeed before a pool is opened, Connect fills the state or Settings is built. The journal
 * is read from its file again at each call, so a test sees the requests written so far.
 */
#include "tests/support/emulatorrig.h"

#include <QDir>
#include <QTcpSocket>
#include <QUuid>

#include "tests/support/testhelpers.h"

namespace quorvel::test {

namespace {

constexpr int kProbeTimeoutMs = 200;  // ms, one connection attempt while waiting for a reboot
// In ms, over all attempts together; a rebootSeconds near 10 or above would outlast it.
constexpr int kBackDeadlineMs = 10000;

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

// Slots start at 1 and slot 0 is left alone: with groups = 2, slot 2 gets GROUP2 and
// GROUP2.POSITIONER.
void NameGroups(core::AppState& state, int groups) {
    for (int slot = 1; slot <= groups; ++slot) {
        const std::string group = "GROUP" + std::to_string(slot);
        state.GroupName[slot].Assign(group);
        state.PositionerName[slot].Assign(group + ".POSITIONER");
    }
}

// Each rig gets its own random password, which the emulator, the state and the settings text then
// share.
EmulatorRig::EmulatorRig() : password_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// A constructor can't use ASSERT, so a failed start marks the test failed but still leaves a rig
// without a usable emulator.
EmulatorRig::EmulatorRig(const QString& folder, const RigOptions& options) : EmulatorRig() {
    EXPECT_TRUE(Start(folder, options));
}

// Closes only the rig's own pool; one passed to OpenPool is its caller's to close.
EmulatorRig::~EmulatorRig() {
    pool_.CloseControllerSockets();
}

testing::AssertionResult EmulatorRig::Start(const QString& folder, const RigOptions& options) {
    folder_ = folder;
    root_ = options.root.isEmpty() ? folder + "/xps" : options.root;
    // Written before the emulator starts, so the tree already holds this file when it comes up.
    if (!options.onlySystemIni.isEmpty() &&
        !(QDir().mkpath(PathOf("Admin/Config")) &&
          WriteFileBytes(PathOf("Admin/Config/system.ini"), options.onlySystemIni))) {
        return testing::AssertionFailure() << "the emulator's tree not written in " << root_.toStdString();
    }
    emulator::EmulatorOptions emulatorOptions;
    // Port 0 lets the system pick a free one, so rigs don't collide; the real number is read back
    // through Port().
    emulatorOptions.port = 0;
    emulatorOptions.ftpPort = options.ftp ? 0 : -1;
    emulatorOptions.ftpPassword = password_.toStdString();
    emulatorOptions.rebootSeconds = options.rebootSeconds;
    // "-" leaves the emulator's default root in force.
    if (root_ != "-") emulatorOptions.root = root_.toStdString();
    emulatorOptions.journal = JournalPath().toStdString();
    emulator_ = std::make_unique<emulator::Emulator>(emulatorOptions);
    std::string error;
    if (!emulator_->Start(&error)) return testing::AssertionFailure() << "emulator: " << error;
    // From here root_ is the tree really in use, which for "-" is known only after the start;
    // PathOf depends on it.
    root_ = QString::fromStdString(emulator_->Root().string());
    if (!options.systemIni.isEmpty() &&
        !WriteFileBytes(PathOf("Admin/Config/system.ini"), options.systemIni)) {
        return testing::AssertionFailure() << "system.ini not written in the emulator's tree";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult EmulatorRig::OpenPool(core::ConnectionPool& pool, int timeOutMs) const {
    pool.Configure("127.0.0.1", emulator_->Port(), timeOutMs);
    if (!pool.OpenControllerSockets()) {
        return testing::AssertionFailure() << "the pool did not open on the emulator";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult EmulatorRig::Connect() {
    // On failure the pool's message is passed on and the state stays unfilled.
    if (auto opened = OpenPool(pool_); !opened) return opened;
    state_.TempFolder = folder_ + "/";
    state_.settings.user = "Administrator";
    state_.settings.password = password_;
    state_.settings.address = "127.0.0.1";
    state_.settings.ftpPort = emulator_->FtpPort();
    state_.AxisCount = kAxes;
    NameGroups(state_, kAxes);
    return testing::AssertionSuccess();
}

QByteArray EmulatorRig::Settings() const {
    return SettingsFor(emulator_->Port(), emulator_->FtpPort(), password_);
}

QString EmulatorRig::PathOf(const QString& relativePath) const {
    return relativePath.isEmpty() ? root_ : root_ + "/" + relativePath;
}

QByteArray EmulatorRig::File(const QString& relativePath) const {
    return ReadFileBytes(PathOf(relativePath));
}

QString EmulatorRig::JournalPath() const {
    return folder_ + "/journal.txt";
}

QStringList EmulatorRig::Journal() const {
    // Skipping empty parts drops the one after the last newline: "a\nb\n" gives two entries.
    return QString::fromUtf8(ReadFileBytes(JournalPath())).split('\n', Qt::SkipEmptyParts);
}

QStringList EmulatorRig::Sent(const QString& operation) const {
    return SentArguments(JournalPath(), operation);
}

// Returns at the first connection accepted, so a port that has not yet closed for the reboot also
// counts as back.
bool EmulatorRig::WaitUntilBack() const {
    return WaitUntil(
        [this] {
            // A new socket for each attempt, so nothing carries over from a refused one.
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", emulator_->Port());
            return probe.waitForConnected(kProbeTimeoutMs);
        },
        kBackDeadlineMs);
}

}  // namespace quorvel::test
