// The gathering viewer's read of a 10-column Gathering.dat from the emulator's FTP server, at
// 4,000 and at 100,000 lines: download, text shown, numbers read, ten series charted and the
// window painted, beside a bare std::from_chars parse of the same bytes; in one run. Also the
// longest stretch the event loop did not turn during the read (how long the window could not
// repaint) and the process' peak memory.
//
// --snapshot FILE: afterwards, saves a picture of the window with a reference shown.
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "bench/gatheringtext.h"
#include "bench/offscreen.h"
#include "core/appstate.h"
#include "emulator/ftp/ftpserver.h"
#include "ftp/ftpconnection.h"
#include "ftp/ftpservice.h"
#include "gathering/gatheringfile.h"
#include "gathering/gatheringviewer.h"
#include "gathering/setupviewer.h"
#include "platform/inifile.h"
#include "tests/support/scripteddialogs.h"

namespace {

using quorvel::gathering::kSeriesCount;

constexpr int kColumns = kSeriesCount;
constexpr int kRuns = 5;
constexpr int kTickMs = 5;  // ms between two ticks of the event-loop probe
const char* const kPassword = "bench-password";

// The emulator's layout: period and sample count, the type names each followed by a tab, then
// one line per sample of tab-ended values with 9 decimals.
QByteArray GatheringFile(int lines, double phase, int columns = kColumns) {
    QByteArray text = "0.0001\t" + QByteArray::number(lines) + "\n";
    for (int c = 1; c <= columns; ++c) {
        text += "GROUP" + QByteArray::number((c + 1) / 2) + ".POSITIONER." +
                (c % 2 ? "SetpointPosition" : "FollowingError") + "\t";
    }
    text += "\n";
    for (int k = 0; k < lines; ++k) {
        for (int c = 0; c < columns; ++c) {
            quorvel::bench::AppendSample(
                text, (c + 1) * std::sin(2 * M_PI * k / 1000.0 + c * 0.6 + phase));
        }
        text.append('\n');
    }
    return text;
}

// The same bytes read as plainly as possible: every field after line 2 through from_chars.
std::size_t BareParse(const QByteArray& bytes) {
    std::vector<std::vector<double>> columns(kColumns);
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    for (int line = 0; line < 2 && p < end; ++line) p = std::find(p, end, '\n') + 1;
    while (p < end) {
        for (int c = 0; c < kColumns && p < end && *p != '\n'; ++c) {
            double value = 0;
            const auto result = std::from_chars(p, end, value);
            columns[static_cast<std::size_t>(c)].push_back(value);
            p = result.ptr + 1;
        }
        p = std::find(p, end, '\n') + 1;
    }
    return columns[0].size();
}

double MedianMs(std::vector<double> ms) {
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

double TimeMs(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    return clock.nsecsElapsed() / 1e6;
}

long PeakMemoryKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toLong();
    }
    return -1;
}

struct Stall {
    double totalMs = 0;    // the read, from the click to the painted window
    double longestMs = 0;  // the longest time between two turns of the event loop meanwhile
};

// Until the read's download has ended and its text and chart are in.
void AwaitRead(const quorvel::ftp::FtpService& ftp) {
    QElapsedTimer limit;
    limit.start();
    while (ftp.IsBusy() && !limit.hasExpired(60000)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// The click runs inside the event loop, as the operator's does; a ticking timer shows how long
// the loop could not turn (and so the window not repaint) at a time.
Stall ReadInEventLoop(quorvel::gathering::TFshowgathering& viewer,
                      const quorvel::ftp::FtpService& ftp) {
    Stall stall;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall.longestMs = std::max(stall.longestMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QTimer::singleShot(0, [&] {
        ticker.start();
        sinceTick.start();
        stall.totalMs = TimeMs([&] {
            viewer.Button1Click();
            AwaitRead(ftp);
            viewer.repaint();
        });
        stall.longestMs = std::max(stall.longestMs, sinceTick.nsecsElapsed() / 1e6);
        ticker.stop();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return stall;
}

class Bench {
public:
    bool Start() {
        QDir().mkpath(dir_.filePath("xps/Admin/Public"));
        QDir().mkpath(dir_.filePath("temp"));
        quorvel::emulator::FtpServerOptions options;
        options.port = 0;
        options.root = dir_.filePath("xps").toStdString();
        options.password = kPassword;
        std::string error;
        if (!server_.Start(options, &error)) {
            std::fprintf(stderr, "FTP server: %s\n", error.c_str());
            return false;
        }
        state_.TempFolder = dir_.filePath("temp") + "/";
        state_.settingsFile =
            std::make_unique<quorvel::platform::IniFile>(dir_.filePath("XPS.INI"));
        // The viewer's reads go through the service; the download alone is timed on a
        // connection of its own.
        const quorvel::ftp::FtpLogIn logIn{"127.0.0.1", server_.Port(), "Administrator", kPassword,
                                           false};
        ftp_.SetLogIn(logIn);
        ftp_.Connect(nullptr, {});
        AwaitRead(ftp_);
        direct_.SetHost(logIn.host);
        direct_.SetPort(logIn.port);
        direct_.SetUser(logIn.user);
        direct_.SetPassword(logIn.password);
        if (!ftp_.IsConnected() || !direct_.Connect() || !direct_.ChangeFolder("/Admin/Public")) {
            std::fprintf(stderr, "FTP log-in: %s\n", qPrintable(direct_.errorString()));
            return false;
        }
        viewer_.show();
        return true;
    }

    void Put(const QByteArray& bytes) {
        QFile file(dir_.filePath("xps/Admin/Public/Gathering.dat"));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }

    // Returns the median of the whole read.
    double Measure(int lines) {
        const QByteArray bytes = GatheringFile(lines, 0);
        Put(bytes);
        std::vector<double> read, download, parse, bare, stalls;
        for (int run = 0; run < kRuns; ++run) {
            const Stall stall = ReadInEventLoop(viewer_, ftp_);
            read.push_back(stall.totalMs);
            stalls.push_back(stall.longestMs);
            download.push_back(
                TimeMs([&] { direct_.Download("Gathering.dat", state_.TempFolder + "copy"); }));
            parse.push_back(TimeMs([&] {
                quorvel::gathering::ColumnTable table;
                ReadGathering(std::string_view(bytes.constData(), bytes.size()),
                              *state_.settingsFile, table);
            }));
            bare.push_back(TimeMs([&] { BareParse(bytes); }));
        }
        const int points = viewer_.Series(kColumns).dataCount();
        std::printf("%6d lines, %5.1f MB, %d points per series\n", lines, bytes.size() / 1e6,
                    points);
        std::printf("  read, chart and paint (Button1Click)  %8.1f ms\n", MedianMs(read));
        std::printf("    of which download alone             %8.1f ms\n", MedianMs(download));
        std::printf("    of which numbers read (ReadGathering) %6.1f ms\n", MedianMs(parse));
        std::printf("  bare from_chars parse, same bytes     %8.1f ms\n", MedianMs(bare));
        std::printf("  ratio read/bare parse:                %8.1f\n",
                    MedianMs(read) / MedianMs(bare));
        std::printf("  longest event-loop stall              %8.1f ms\n", MedianMs(stalls));
        return MedianMs(read);
    }

    // A recording kept as reference, a later one read, the reference shown over it: five
    // columns each, so that both fit the ten series.
    bool Snapshot(const QString& path) {
        constexpr int kSnapshotColumns = kColumns / 2;
        Put(GatheringFile(4000, 0, kSnapshotColumns));
        viewer_.Button1Click();
        AwaitRead(ftp_);
        viewer_.Button3Click();
        Put(GatheringFile(4000, 0.8, kSnapshotColumns));
        viewer_.Button1Click();
        AwaitRead(ftp_);
        viewer_.Button4Click();
        viewer_.repaint();
        return viewer_.grab().save(path);
    }

private:
    QTemporaryDir dir_;
    quorvel::emulator::FtpServer server_;
    quorvel::core::AppState state_;
    quorvel::ftp::FtpService ftp_;
    quorvel::ftp::FtpConnection direct_;
    quorvel::gathering::TFsetupviewer setup_{state_};
    quorvel::gathering::TFshowgathering viewer_{state_, ftp_, setup_};
};

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication application(argc, argv);
    // A box would stop the run: messages are recorded and printed at the end instead.
    const quorvel::test::ScopedScriptedDialogs dialogs;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype snapshotAt = arguments.indexOf("--snapshot");
    Bench bench;
    if (!bench.Start()) return 1;
    const double small = bench.Measure(4000);
    const double large = bench.Measure(100000);
    std::printf("growth 4,000 -> 100,000 lines (25x): %.1fx the time\n", large / small);
    std::printf("peak memory (VmHWM): %.1f MB\n", PeakMemoryKb() / 1024.0);
    if (snapshotAt >= 0 && snapshotAt + 1 < arguments.size()) {
        const QString path = arguments[snapshotAt + 1];
        if (!bench.Snapshot(path)) {
            std::fprintf(stderr, "could not save %s\n", qPrintable(path));
            return 1;
        }
        std::printf("window saved to %s\n", qPrintable(path));
    }
    for (const QString& message : dialogs->Messages()) {
        std::printf("message shown: %s\n", qPrintable(message));
    }
    return dialogs->Messages().isEmpty() ? 0 : 1;
}
