/*
 * Builds the rig in dependency order: the emulator first, because the pool and the FTP login need
 * its ports, then the state, and last the group commands over a leased socket. The first step that
 * fails returns from Start and leaves the later ones undone.
 */
#include "tests/integration/servotest/steptestrig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "driver/xps_driver.h"
#include "platform/inifile.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/testhelpers.h"

namespace quorvel::test {

namespace {

constexpr int kRunDeadlineMs = 20000;

}  // namespace

testing::AssertionResult RunEnds(const QAbstractButton& testButton) {
    testing::AssertionResult ended =
        WaitUntil([&testButton] { return testButton.isEnabled(); }, kRunDeadlineMs);
    if (!ended) ended << " (waited for the step test's end: \"Test\" enabled again)";
    return ended;
}

void StepTestRig::Start(const QTemporaryDir& dir, const QString& root) {
    // An empty root becomes "-", since the rig would read an empty one as a tree under `dir`.
    ASSERT_TRUE(controller.Start(dir.path(), {.root = root.isEmpty() ? "-" : root}));
    emulator = &*controller;
    ASSERT_TRUE(controller.OpenPool(pool));

    state.TempFolder = dir.path() + "/";
    state.settingsPath = dir.filePath("XPS.INI");
    state.settingsFile = std::make_unique<platform::IniFile>(state.settingsPath);
    state.settings.address = "127.0.0.1";
    state.AxisCount = 1;
    // Slots count from 1, so an AxisCount of 1 means index 1.
    state.GroupName[1].Assign("GROUP1");
    state.PositionerName[1].Assign(kStepTestPositioner);

    const auto connected = ConnectFtp(
        ftp, {"127.0.0.1", emulator->FtpPort(), "Administrator", controller.Password(), false});
    ASSERT_TRUE(connected && connected->done) << (connected ? connected->error.toStdString() : "");

    const core::SocketLease socket(pool);
    // The controller accepts a home search only on an initialised group.
    ASSERT_EQ(GroupInitialize(socket.Id(), "GROUP1"), 0);
    ASSERT_EQ(GroupHomeSearch(socket.Id(), "GROUP1"), 0);
}

void StepTestRig::Stop() {
    // EXPECT rather than ASSERT, so the sockets are closed even when the moves don't end in time.
    EXPECT_TRUE(test::AwaitEnd([this](auto done) { motion.EndAll(qApp, done); }))
        << "the motion commands to end";
    pool.CloseControllerSockets();
}

QStringList StepTestRig::Sent(const QString& operation) const {
    return controller.Sent(operation);
}

}  // namespace quorvel::test
