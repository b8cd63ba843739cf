// The program's command line: Qt's conventions for --help and --version, Qt's own options,
// exit code 2 for a wrong command line, --help-page, one line and exit code 1 without a display;
// none of them opens a window or writes a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Per run of the program, not per test: the table test below starts it many times.
constexpr int kProgramDeadlineMs = 20000;

struct Outcome {
    // Stays -1 after a run that timed out, which matches none of the codes expected here (0, 1 and
    // 2).
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the real program as a child process and collects what it answers. Each test gets a fresh
// fixture and so an empty `home_`, which all runs of that test share: a file left by one run fails
// the check in the later ones too.
class CommandLineTest : public ::testing::Test {
protected:
    // Runs `program` with the per-user folders inside the test's folder, which must stay empty.
    // `display` false: as in a terminal without any display, where the answers must still come;
    // `x11Display`, when given, is a DISPLAY to try all the same.
    Outcome Run(const QString& program, const QStringList& arguments, bool display = true,
                const QString& x11Display = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        environment.insert("XDG_STATE_HOME", home_.filePath("state"));
        // The child starts from a copy of this process's environment, so the variables that could
        // lead it to a real display are taken out. DISPLAY goes back in below only when the test
        // names one.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("XDG_SESSION_TYPE");
        if (!x11Display.isEmpty()) environment.insert("DISPLAY", x11Display);
        if (display) {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            // Removed rather than left alone: the test run may have the variable set for itself,
            // and the child would then find the offscreen platform.
            environment.remove("QT_QPA_PLATFORM");
        }
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const QString command = program + ' ' + arguments.join(' ');
        // Both output channels are read into buffers while this waits, so a long help text cannot
        // block the child on a full pipe. A program that could not be started ends up here as
        // well.
        if (!process.waitForFinished(kProgramDeadlineMs)) {
            process.kill();
            // Collects the killed child before `process` is destroyed.
            process.waitForFinished();
            ADD_FAILURE() << qPrintable(command) << " did not end within " << kProgramDeadlineMs
                          << " ms";
            return {};
        }
        // A crash is reported here in its own right, because the exit code means nothing after
        // one.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(command);
        // Folders count as well: creating just the config folder fails the check.
        EXPECT_TRUE(QDir(home_.path()).isEmpty()) << qPrintable(command) << " wrote a file";
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QTemporaryDir home_;
};

// One command line and its expected answer. The texts are looked for anywhere in the output, so a
// case can pick out a single line of the help; several cases therefore repeat the same arguments.
struct Case {
    QStringList arguments;
    int exitCode;
    QString outContains;  // empty: nothing on standard output
    QString errContains;
};

TEST_F(CommandLineTest, AnswersWithoutStartingTheProgram) {
    // The cases cover the program's own options, Qt's options with one dash or two and with the
    // value attached or separate, and mixtures of both. An option's place matters: "--settings" at
    // the end lacks its value, while "--settings x.ini --help" is complete and prints the help.
    const Case cases[] = {
        {{"--version"}, 0, "quorvel " QUORVEL_VERSION "\n", ""},
        {{"-v"}, 0, "quorvel " QUORVEL_VERSION "\n", ""},
        {{"--help"}, 0, "--settings <file>", ""},
        {{"--help"}, 0, "--temp-folder <dir>", ""},
        {{"--help"}, 0, "--notebook-folder <dir>", ""},
        {{"--help"}, 0, "--help-page", ""},
        {{"--help-all"}, 0, "--help-page", ""},
        {{"--settings", "x.ini", "--help"}, 0, "--version", ""},
        {{"-platform", "offscreen", "--version"}, 0, "quorvel " QUORVEL_VERSION "\n", ""},
        {{"-platform", "xcb", "--help-page"}, 0, "QUORVEL.HTM\n", ""},
        {{"-style", "fusion", "-stylesheet", "none.qss", "-reverse", "--version"},
         0,
         "quorvel " QUORVEL_VERSION "\n",
         ""},
        {{"-style=fusion", "--platform", "offscreen", "-v"}, 0, "quorvel " QUORVEL_VERSION, ""},
        {{"--help-all"}, 0, "--platform <platformName[:options]>", ""},
        {{"--help-all"}, 0, "--style <style>", ""},
        {{"--help-all"}, 0, "--stylesheet <stylesheet>", ""},
        {{"--bogus"}, 2, "", "Unknown option 'bogus'."},
        {{"-platform", "offscreen", "--settings"}, 2, "", "Missing value after '--settings'."},
        {{"--settings", "x.ini", "-z"}, 2, "", "Unknown option 'z'."},
        {{"--settings"}, 2, "", "Missing value after '--settings'."},
        {{"--temp-folder="}, 2, "", "--temp-folder needs a value"},
        {{"--notebook-folder="}, 2, "", "--notebook-folder needs a value"},
        {{"stray"}, 2, "", "unexpected argument stray"},
    };
    for (const Case& c : cases) {
        // Names the arguments in every failure below, including those raised inside Run.
        SCOPED_TRACE(qPrintable(c.arguments.join(' ')));
        const Outcome outcome = Run(QUORVEL_PROGRAM, c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            // Successful answers are asked for a second time without a display and must print the
            // same text. Run's own checks apply to this second run too, but its exit code is not
            // compared.
            EXPECT_EQ(Run(QUORVEL_PROGRAM, c.arguments, false).out, outcome.out) << "no display";
        }
        if (c.outContains.isEmpty()) {
            EXPECT_EQ(outcome.out, "");
        } else {
            EXPECT_TRUE(outcome.out.contains(c.outContains)) << qPrintable(outcome.out);
        }
        EXPECT_TRUE(outcome.err.contains(c.errContains)) << qPrintable(outcome.err);
        // A wrong command line must also point to the help, whatever the complaint was.
        if (c.exitCode == 2) {
            EXPECT_TRUE(outcome.err.contains("Try 'quorvel --help'.")) << qPrintable(outcome.err);
        }
    }
}

// Qt would abort (exit code 134) after several lines of its own.
TEST_F(CommandLineTest, WithoutADisplaySaysSoInOneLineAndHowToRunWithoutOne) {
    // Once with DISPLAY unset and once with it naming a display the program is expected not to
    // reach; both must end in the same message.
    for (const QString& x11Display : {QString(), QStringLiteral(":93")}) {
        SCOPED_TRACE(qPrintable("DISPLAY=" + x11Display));
        const Outcome outcome = Run(QUORVEL_PROGRAM, {}, false, x11Display);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        // Only the start and the end of the line are fixed; the text between them may vary with
        // the display tried.
        EXPECT_TRUE(
            outcome.err.startsWith("quorvel: no display found (could not connect to display"))
            << qPrintable(outcome.err);
        EXPECT_TRUE(
            outcome.err.endsWith("; to run without one: QT_QPA_PLATFORM=offscreen quorvel\n"))
            << qPrintable(outcome.err);
        // Together with the newline required at the end, a count of one means a single line.
        EXPECT_EQ(outcome.err.count('\n'), 1) << qPrintable(outcome.err);
    }
}

// A copy of the program in a tree of the test's own: the page beside it (a build tree), in
// ../share/quorvel/ (an installed tree, under any prefix), or nowhere.
TEST_F(CommandLineTest, HelpPageIsFoundBesideTheProgramOrInTheInstalledShareFolder) {
    // Apart from `home_`, which has to stay empty for Run's check.
    QTemporaryDir tree;
    const QDir root(tree.path());
    ASSERT_TRUE(root.mkpath("bin") && root.mkpath("share/quorvel"));
    const QString program = root.filePath("bin/quorvel");
    // QFile::copy takes the permissions along, so the copy can be executed. It refuses to
    // overwrite, so each target must not exist yet.
    ASSERT_TRUE(QFile::copy(QUORVEL_PROGRAM, program));
    // The page is taken from beside the built program; without it there the first copy below stops
    // the test.
    const QString page = QFileInfo(QUORVEL_PROGRAM).dir().filePath("QUORVEL.HTM");
    const QString beside = root.filePath("bin/QUORVEL.HTM");
    const QString installed = root.filePath("share/quorvel/QUORVEL.HTM");

    // The three runs build on each other: no page, then the installed one, then both.
    Outcome outcome = Run(program, {"--help-page"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.contains("no help page beside the program or in ../share/quorvel/"))
        << qPrintable(outcome.err);

    ASSERT_TRUE(QFile::copy(page, installed));
    outcome = Run(program, {"--help-page"});
    EXPECT_EQ(outcome.exitCode, 0);
    // Compared in full, so the path has to come out resolved: <tree>/share/quorvel/QUORVEL.HTM,
    // not <tree>/bin/../share/quorvel/QUORVEL.HTM.
    EXPECT_EQ(outcome.out, installed + '\n');

    // The installed page stays in place, so this run also shows that the page beside the program
    // is preferred.
    ASSERT_TRUE(QFile::copy(page, beside));
    outcome = Run(program, {"--help-page"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, beside + '\n');
}

}  // namespace
