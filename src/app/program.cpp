// The program entry: the command line, then the one wiring point of the windows.
#include <paths.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLockFile>
#include <cstdio>
#include <optional>

#include "about.h"
#include "instancelock.h"
#include "mainmenu.h"
#include "startup.h"

namespace {

using quorvel::platform::Paths;

constexpr int kBadCommandLine = 2;  // exit code, as for a usage error of any command

// Options of our own; QApplication has taken Qt's (-platform, -style …) out already.
struct Options {
    QCommandLineOption settings{
        "settings", "The settings file (default " + Paths::DefaultSettingsFile() + ").", "file"};
    QCommandLineOption tempFolder{"temp-folder",
                                  "The folder for local copies of controller files (default " +
                                      Paths::DefaultTempFolder() + ").",
                                  "dir"};
    QCommandLineOption notebookFolder{
        "notebook-folder",
        "The folder of the tuning notebook (default " + Paths::DefaultNotebookFolder() + ").",
        "dir"};
    QCommandLineOption helpPage{"help-page",
                                "Prints the path of the help page that the Help menu opens."};
};

int Refuse(const QString& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(message),
                 qPrintable(QCoreApplication::applicationName()));
    return kBadCommandLine;
}

int PrintHelpPage() {
    const std::optional<QString> page = quorvel::app::FindHelpPage();
    if (!page) {
        std::fprintf(stderr, "%s: no help page beside the program or in ../share/quorvel/\n",
                     qPrintable(QCoreApplication::applicationName()));
        return 1;
    }
    std::printf("%s\n", qPrintable(*page));
    return 0;
}

// The exit code when the command line asks for something else than the windows, or is wrong.
std::optional<int> RunCommandLine(const QStringList& arguments, const Paths& paths) {
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription("Front panel for a networked eight-axis motion controller.");
    parser.addOptions(
        {options.settings, options.tempFolder, options.notebookFolder, options.helpPage});
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's process() would end a wrong command line with 1; it still serves --help, --help-all
    // and --version, exiting as every Qt program does.
    if (!parser.parse(arguments)) return Refuse(parser.errorText());
    parser.process(arguments);
    if (!paths.error().isEmpty()) return Refuse(paths.error());
    if (!parser.positionalArguments().isEmpty()) {
        return Refuse("unexpected argument " + parser.positionalArguments().first());
    }
    if (parser.isSet(options.helpPage)) return PrintHelpPage();
    return std::nullopt;
}

// --help, --version and --help-page answer without a display, as commands do in a terminal.
bool AnswersOnly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--") return false;
        for (const char* option :
             {"-h", "--help", "-?", "--help-all", "-v", "--version", "--help-page"}) {
            if (argument == option) return true;
        }
    }
    return false;
}

int Answer(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QUORVEL_VERSION);
    const QStringList arguments = QCoreApplication::arguments();
    QStringList others = arguments;
    const Paths paths = Paths::FromArguments(others);
    return RunCommandLine(arguments, paths).value_or(0);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (AnswersOnly(argc, argv)) return Answer(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QUORVEL_VERSION);
    // Before the name is set to "QUORVEL": the command line speaks as the command it was typed.
    const QStringList arguments = QApplication::arguments();
    // Paths reads its two options itself; the parser knows them too, for --help and its checks.
    QStringList others = arguments;
    Paths paths = Paths::FromArguments(others);
    if (const std::optional<int> exitCode = RunCommandLine(arguments, paths)) return *exitCode;
    // Before anything opens the controller's connections or writes the settings file.
    QLockFile lock(quorvel::app::LockFileFor(paths.SettingsFile()));
    if (!quorvel::app::ClaimSettingsFile(lock)) {
        return quorvel::app::RefuseSecondCopy(paths.SettingsFile());
    }
    if (!paths.EnsureTempFolder()) qWarning("%s", qPrintable(paths.error()));

    QApplication::setDesktopFileName("quorvel");
    QApplication::setWindowIcon(quorvel::app::ProgramIcon());
    quorvel::app::Application program(paths);
    program.ConnectShutdownSignals();
    program.CreateWindows();
    program.RunStartCheck();
    return program.Run();
}
