// Time from process start to the main window's first FormShow, with the program talking to an
// in-process emulator (command and FTP server). The program is started offscreen and ended with
// SIGTERM, which runs its normal closing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "emulator/emulator.h"

namespace {

constexpr int kShowDeadlineMs = 20000;
// Given both to the emulator and to the settings file, so that the program's FTP login matches.
constexpr char kPassword[] = "bench-password";

// Call it only after the emulator has started, since the ports are read back from it. Returns
// false if the file cannot be opened.
bool WriteSettings(const QString& path, const quorvel::emulator::Emulator& emulator) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Each arg fills the lowest numbered marker left, so the password, command port and FTP port
    // must stay in this order.
    file.write(QStringLiteral("[FTP LOGIN]\nUSER=Administrator\nPASS=%1\n"
                              "[TCP-IP]\nADR IP=127.0.0.1\nPORT=%2\nFTP PORT=%3\n")
                   .arg(kPassword)
                   .arg(emulator.Port())
                   .arg(emulator.FtpPort())
                   .toUtf8());
    return true;
}

// Milliseconds until the program logs its first FormShow, or -1.
qint64 TimeToFirstShow(const QString& settings, const QString& tempFolder) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The wait below looks for a logged line, so the debug output of this category is switched on.
    environment.insert("QT_LOGGING_RULES", "quorvel.app.debug=true");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    // Started before the process is, so that its creation counts.
    clock.start();
    program.start(QUORVEL_EXECUTABLE, {"--settings", settings, "--temp-folder", tempFolder});
    QByteArray output;
    qint64 shownAfter = -1;
    // Ends at the deadline, at the logged line or when the program is no longer running; a failed
    // start therefore gives -1 without waiting out the 20 s.
    while (clock.elapsed() < kShowDeadlineMs && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(50);
        // The output is gathered before it is searched, because the line may arrive in pieces.
        output += program.readAllStandardError();
        if (output.contains("main window shown")) {
            shownAfter = clock.elapsed();
            break;
        }
    }
    program.terminate();
    // The closing gets 10 s before the process is killed; the wait after that collects a killed
    // process and returns at once for one already finished.
    if (!program.waitForFinished(10000)) program.kill();
    program.waitForFinished();
    return shownAfter;
}

void BM_StartToFirstShow(benchmark::State& state) {
    // Declared before the emulator, so the folder is removed only after the emulator that has its
    // root in it is gone.
    QTemporaryDir folder;
    quorvel::emulator::EmulatorOptions options;
    options.port = 0;
    options.ftpPort = 0;
    options.ftpPassword = kPassword;
    options.root = folder.filePath("controller").toStdString();
    quorvel::emulator::Emulator emulator(options);
    std::string error;
    if (!emulator.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const QString settings = folder.filePath("XPS.INI");
    for (auto _ : state) {
        // Written afresh for each start, so that every run begins with the same settings whatever
        // the last one left there.
        if (!WriteSettings(settings, emulator)) {
            state.SkipWithError("cannot write the settings file");
            break;
        }
        qint64 ms = TimeToFirstShow(settings, folder.filePath("temp"));
        if (ms < 0) {
            state.SkipWithError("the main window was not shown in time");
            break;
        }
        // Manual time is in seconds, so 850 ms is reported as 0.85; the closing of the program is
        // not counted.
        state.SetIterationTime(static_cast<double>(ms) / 1000.0);
    }
}
BENCHMARK(BM_StartToFirstShow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
