// xps-emulator's command line, run as the built command: getopt_long's conventions (an unknown
// option or an argument is named, a value as --option VALUE or --option=VALUE) and the default
// root in the per-user state folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

namespace quorvel {
namespace {

constexpr int kDeadlineMs = 10000;

// Each test gets its own temporary folder, which serves as the emulator's working directory and,
// in RunToEnd, as its HOME. One QProcess is reused, so a run must have ended before the next
// Start.
class EmulatorCommandLineTest : public ::testing::Test {
protected:
    // The emulator with HOME and XDG_STATE_HOME as given (empty: unset), its output merged.
    void Start(const QStringList& arguments, const QString& home, const QString& stateHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables are removed first, so the values of whoever runs the tests cannot decide
        // the default root.
        environment.remove("HOME");
        environment.remove("XDG_STATE_HOME");
        if (!home.isEmpty()) environment.insert("HOME", home);
        if (!stateHome.isEmpty()) environment.insert("XDG_STATE_HOME", stateHome);
        process_.setProcessEnvironment(environment);
        // A root wrongly made relative to the current folder would land in the temporary folder,
        // where a test can look for it.
        process_.setWorkingDirectory(dir_.path());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(XPS_EMULATOR_PROGRAM, arguments);
    }

    // Runs it to its end; its exit code, -1 when it did not end in time.
    int RunToEnd(const QStringList& arguments) {
        Start(arguments, dir_.path(), {});
        if (!process_.waitForFinished(kDeadlineMs)) {
            process_.kill();
            // The second wait lets QProcess notice the kill, so the next case can start it again.
            process_.waitForFinished(kDeadlineMs);
            return -1;
        }
        // The text replaces that of the run before, so each case compares its own output only.
        output_ = QString::fromUtf8(process_.readAll());
        return process_.exitCode();
    }

    // The root named by its line once it listens; empty when that line did not come in time.
    QString ListeningRoot() {
        // The pattern includes the line end, so a line that has arrived only in part is not taken
        // for a shorter root.
        static const QRegularExpression kLine("listening on .*, root (.*)\n");
        QElapsedTimer timer;
        timer.start();
        QRegularExpressionMatch match;
        while (!(match = kLine.match(output_)).hasMatch() && !timer.hasExpired(kDeadlineMs)) {
            process_.waitForReadyRead(50);
            output_ += QString::fromUtf8(process_.readAll());
        }
        return match.captured(1);
    }

    // Does nothing once the process has ended, so a test may call it itself to stop a run and the
    // fixture's own call afterwards is harmless.
    void TearDown() override {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(kDeadlineMs)) {
            ADD_FAILURE() << "xps-emulator did not end on SIGTERM";
            process_.kill();
            process_.waitForFinished(kDeadlineMs);
        }
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString output_;
};

TEST_F(EmulatorCommandLineTest, NamesWhatIsWrongAndWhereToLook) {
    // The stray argument is tried both after and before the options, and must be named the same
    // way in either position.
    const struct {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{"--bogus"}, "xps-emulator: unrecognized option '--bogus'\n"},
        {{"--port", "0", "extra"}, "xps-emulator: unexpected argument 'extra'\n"},
        {{"extra", "--port", "0"}, "xps-emulator: unexpected argument 'extra'\n"},
        {{"--port"}, "xps-emulator: option '--port' requires an argument\n"},
        {{"--port=abc"}, "xps-emulator: bad value for --port: abc\n"},
        {{"--reboot-seconds", "-1"}, "xps-emulator: bad value for --reboot-seconds: -1\n"},
        {{"--help=yes"}, "xps-emulator: option '--help' doesn't allow an argument\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(' ')));
        EXPECT_EQ(RunToEnd(c.arguments), 2);
        EXPECT_EQ(output_, c.says + "Try 'xps-emulator --help' for more information.\n");
    }
}

TEST_F(EmulatorCommandLineTest, HelpSaysWhereTheDefaultRootIs) {
    // A valid option ahead of --help does not start the emulator: the help is printed and the exit
    // code is 0.
    EXPECT_EQ(RunToEnd({"--port=0", "--help"}), 0);
    EXPECT_TRUE(
        output_.contains("(default $XDG_STATE_HOME/xps-emulator/root, where\n"
                         "                      XDG_STATE_HOME defaults to "
                         "~/.local/state)"))
        << qPrintable(output_);
    EXPECT_TRUE(output_.contains("--option VALUE or --option=VALUE")) << qPrintable(output_);
}

// Without --root the tree is made in the state folder, never in the current folder.
TEST_F(EmulatorCommandLineTest, DefaultRootIsInThePerUserStateFolder) {
    const QString home = dir_.filePath("home");
    // An absolute XDG_STATE_HOME is used as it is. An unset one and a relative one both fall back
    // to .local/state under HOME.
    const struct {
        QString stateHome;
        QString root;
    } cases[] = {
        {dir_.filePath("state"), dir_.filePath("state/xps-emulator/root")},
        {{}, home + "/.local/state/xps-emulator/root"},
        {"relative/state", home + "/.local/state/xps-emulator/root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable("XDG_STATE_HOME=" + c.stateHome));
        // ListeningRoot searches all collected output, so without this the line of the previous
        // case would match at once and give the old root.
        output_.clear();
        Start({"--port=0", "--ftp-port", "0"}, home, c.stateHome);
        EXPECT_EQ(QDir::cleanPath(ListeningRoot()), c.root) << qPrintable(output_);
        EXPECT_TRUE(QFileInfo(c.root + "/Admin/Config/system.ini").isFile());
        // Stops this run before the loop starts process_ again; SIGTERM must lead to exit code 0.
        TearDown();
        EXPECT_EQ(process_.exitCode(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("xps-emulator-root")));
    // The working directory is the temporary folder, so a relative XDG_STATE_HOME taken literally
    // would have created this folder.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("relative")));
}

TEST_F(EmulatorCommandLineTest, WithoutRootOrHomeItRefuses) {
    // Start is called directly because RunToEnd would set HOME; the two empty strings leave both
    // variables unset.
    Start({"--port=0"}, {}, {});
    ASSERT_TRUE(process_.waitForFinished(kDeadlineMs)) << "xps-emulator did not end";
    EXPECT_EQ(process_.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(process_.readAll()),
              "xps-emulator: no --root given, and neither XDG_STATE_HOME nor HOME is set\n"
              "Try 'xps-emulator --help' for more information.\n");
}

}  // namespace
}  // namespace quorvel
