// The program entry: the command line, then the one wiring point of the windows.
#include <QApplication>
#include <QCommandLineParser>
#include <QLockFile>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/about.h"
#include "app/instancelock.h"
#include "app/mainmenu.h"
#include "app/startup.h"
#include "platform/paths.h"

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
                                "Prints the path of the help page that the Help menu shows."};
};

// QApplication's own options, in Qt's words. It takes them out before the parser sees them, and
// Qt's --help-all lists only those of the layers below, so they are listed here for it.
const QList<QCommandLineOption> kWidgetOptions = {
    {"style",
     "Sets the application GUI style. Possible values depend on your system configuration.",
     "style"},
    {"stylesheet",
     "Sets the application styleSheet. The value must be a path to a file that contains the "
     "Style Sheet.",
     "stylesheet"},
    {"widgetcount",
     "Prints debug message at the end about number of widgets left undestroyed and maximum "
     "number of widgets existed at the same time."},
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
    if (arguments.contains("--help-all")) parser.addOptions(kWidgetOptions);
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

// For the answers Qt starts on its offscreen platform, whatever -platform or QT_QPA_PLATFORM
// name: it still takes its own options as it documents them, and no window system is needed.
void UseOffscreenPlatform(int argc, char* argv[]) {
    static char offscreen[] = "offscreen";
    qputenv("QT_QPA_PLATFORM", offscreen);
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") argv[i + 1] = offscreen;
    }
}

// While the application is made: Qt ends the process (abort, exit code 134) when no window
// system can be reached, after several lines of its own. Instead this says so in one line, with
// how to run without a display, and exits with 1. Other messages are held and passed on after.
class NoDisplayGuard {
public:
    NoDisplayGuard() { previous_ = qInstallMessageHandler(&NoDisplayGuard::Handle); }
    ~NoDisplayGuard() { Release(); }
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;

    // Puts the previous handler back and hands it the messages held meanwhile.
    void Release() {
        if (previous_ == nullptr) return;
        qInstallMessageHandler(previous_);
        for (const Held& message : held_) {
            const QMessageLogContext context(message.file.constData(), message.line,
                                             message.function.constData(),
                                             message.category.constData());
            previous_(message.type, context, message.text);
        }
        held_.clear();
        previous_ = nullptr;
    }

private:
    struct Held {
        QtMsgType type;
        QByteArray file, function, category;
        int line;
        QString text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtFatalMsg) {
            held_.push_back(
                {type, context.file, context.function, context.category, context.line, text});
            return;
        }
        std::fprintf(stderr,
                     "quorvel: no display found (%s); to run without one: "
                     "QT_QPA_PLATFORM=offscreen quorvel\n",
                     qPrintable(Reason()));
        std::fflush(stderr);
        std::_Exit(1);
    }

    // The platform's own words, e.g. "could not connect to display :1".
    static QString Reason() {
        for (const Held& message : held_) {
            if (message.category.startsWith("qt.qpa")) return message.text.trimmed();
        }
        return QStringLiteral("the window system could not be opened");
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (AnswersOnly(argc, argv)) UseOffscreenPlatform(argc, argv);
    NoDisplayGuard noDisplay;
    QApplication application(argc, argv);
    noDisplay.Release();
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

    QApplication::setDesktopFileName("org.example.quorvel");
    QApplication::setWindowIcon(quorvel::app::ProgramIcon());
    quorvel::app::Application program(paths);
    program.ConnectShutdownSignals();
    program.CreateWindows();
    program.RunStartCheck();
    return program.Run();
}
