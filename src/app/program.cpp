// The program entry: the one wiring point of the windows.
#include <paths.h>

#include <QApplication>

#include "startup.h"

namespace {

quorvel::platform::Paths PathsFromCommandLine() {
    QStringList arguments = QApplication::arguments();
    auto paths = quorvel::platform::Paths::FromArguments(arguments);
    if (!paths.error().isEmpty()) qWarning("%s", qPrintable(paths.error()));
    if (!paths.EnsureTempFolder()) qWarning("%s", qPrintable(paths.error()));
    return paths;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quorvel::app::Application program(PathsFromCommandLine());
    program.ConnectShutdownSignals();
    program.CreateWindows();
    program.RunStartCheck();
    return program.Run();
}
