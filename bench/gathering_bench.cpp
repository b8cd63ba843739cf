// The gathering viewer's read of a 10-column Gathering.dat from the emulator's FTP server, at
// 4,000, 100,000 and 1,000,000 lines: download, text shown, numbers read, ten series charted
// and the window painted, beside a bare std::from_chars parse of the same bytes, in one run.
// Also the longest time the window's thread went without handling events during the read (the
// stall meter: how long it could not repaint), the process' peak memory during the read, and
// the chart's replot, pan and zoom with every point of the largest file. Each figure is given
// as min / median / max of kRuns runs.
//
// --snapshot FILE: afterwards, saves a picture of the window with a reference shown.
// --lines N: that size only.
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
#include "platform/stallmeter.h"
#include "tests/support/scripteddialogs.h"

namespace {

using quorvel::gathering::kSeriesCount;

constexpr int kColumns = kSeriesCount;
constexpr int kRuns = 3;
constexpr int kPollMs = 1;            // how often the end of a read is looked for
constexpr int kReadLimitMs = 120000;  // a read that takes longer ends the benchmark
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

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintRow(const char* what, const std::vector<double>& values, const char* unit) {
    const Spread s = SpreadOf(values);
    std::printf("  %-40s %9.1f %9.1f %9.1f %s\n", what, s.min, s.median, s.max, unit);
}

double TimeMs(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    return clock.nsecsElapsed() / 1e6;
}

// The peak resident size is counted again from the current one (Linux: clear_refs 5).
void ResetPeakMemory() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

double PeakMemoryMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toLong() / 1024.0;
    }
    return -1;
}

struct Read {
    double totalMs = -1;   // from the click to the painted window; -1: it did not end in time
    double longestMs = 0;  // the longest time the window's thread did not handle events
};

bool ReadEnded(const quorvel::gathering::TFshowgathering& viewer,
               const quorvel::ftp::FtpService& ftp) {
    return !ftp.IsBusy() && !viewer.Working();
}

// The click runs inside the event loop, as the operator's does, with the stall meter ticking,
// until its work has ended.
Read ClickInEventLoop(quorvel::gathering::TFshowgathering& viewer,
                      const quorvel::ftp::FtpService& ftp,
                      void (quorvel::gathering::TFshowgathering::*click)() =
                          &quorvel::gathering::TFshowgathering::Button1Click) {
    Read read;
    quorvel::platform::StallMeter meter;
    QElapsedTimer clock;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!clock.hasExpired(kReadLimitMs) && !ReadEnded(viewer, ftp)) return;
        if (ReadEnded(viewer, ftp)) {
            viewer.repaint();
            read.totalMs = clock.nsecsElapsed() / 1e6;
        }
        poll.stop();
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        meter.Reset();
        clock.start();
        (viewer.*click)();
        poll.start(kPollMs);
    });
    QCoreApplication::exec();
    read.longestMs = static_cast<double>(meter.LongestMs());
    return read;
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
        bool connected = false;
        ftp_.Connect(nullptr, [&](const quorvel::ftp::FtpOutcome&) { connected = true; });
        QElapsedTimer limit;
        limit.start();
        while (!connected && !limit.hasExpired(kReadLimitMs)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        direct_.SetHost(logIn.host);
        direct_.SetPort(logIn.port);
        direct_.SetUser(logIn.user);
        direct_.SetPassword(logIn.password);
        // Text, as the viewer's download is: its folders leave that type set.
        if (!ftp_.IsConnected() || !direct_.Connect() || !direct_.ChangeFolder("/Admin/Public") ||
            !direct_.SetTransferType(quorvel::ftp::TransferType::Text)) {
            std::fprintf(stderr, "FTP log-in: %s\n", qPrintable(direct_.errorString()));
            return false;
        }
        viewer_.show();
        return true;
    }

    bool Put(const QByteArray& bytes) {
        QFile file(dir_.filePath("xps/Admin/Public/Gathering.dat"));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The viewer's reads first, while the benchmark holds none of the bytes and has freed
    // nothing the allocator may keep; then the parses of the same bytes alone. False when a
    // read did not end.
    bool Measure(int lines) {
        qsizetype fileBytes = 0;
        {
            const QByteArray bytes = GatheringFile(lines, 0);
            fileBytes = bytes.size();
            if (!Put(bytes)) return false;
        }
        std::vector<double> download, read, stalls, peaks;
        for (int run = 0; run < kRuns; ++run) {
            ResetPeakMemory();
            const Read one = ClickInEventLoop(viewer_, ftp_);
            if (one.totalMs < 0) {
                std::fprintf(stderr, "the read of %d lines did not end\n", lines);
                return false;
            }
            peaks.push_back(PeakMemoryMb());
            read.push_back(one.totalMs);
            stalls.push_back(one.longestMs);
        }
        const QString copy = state_.TempFolder + "copy";
        std::vector<double> bare, parse;
        for (int run = 0; run < kRuns; ++run) {
            download.push_back(TimeMs([&] { direct_.Download("Gathering.dat", copy); }));
            QFile file(copy);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            bare.push_back(TimeMs([&] { BareParse(bytes); }));
            parse.push_back(TimeMs([&] {
                quorvel::gathering::ColumnTable table;
                ReadGathering(std::string_view(bytes.constData(), bytes.size()),
                              *state_.settingsFile, table);
            }));
        }
        QFile::remove(copy);
        const double fileMb = fileBytes / 1e6;
        std::printf("%7d lines, %6.1f MB, %d points per series        min    median       max\n",
                    lines, fileMb, viewer_.Series(kColumns).dataCount());
        PrintRow("viewer: read, text, chart, paint", read, "ms");
        PrintRow("  download alone (text type)", download, "ms");
        PrintRow("  numbers read alone (ReadGathering)", parse, "ms");
        PrintRow("bare from_chars parse, same bytes", bare, "ms");
        std::printf("  ratio viewer/parse: %.2f\n", SpreadOf(read).median / SpreadOf(bare).median);
        PrintRow("longest time without a repaint", stalls, "ms");
        PrintRow("peak memory during the read", peaks, "MB");
        std::printf("  peak memory / file: %.2f\n", SpreadOf(peaks).median / fileMb);
        return true;
    }

    // The chart as it stands drawn whole, then panned by a tenth and zoomed in by two, each
    // drawn at once.
    void MeasureChart() {
        QCustomPlot& chart = viewer_.Chart();
        std::vector<double> whole, pan, zoom;
        for (int run = 0; run < kRuns; ++run) {
            chart.rescaleAxes(true);
            whole.push_back(TimeMs([&] { chart.replot(QCustomPlot::rpImmediateRefresh); }));
            const double step = chart.xAxis->range().size() / 10;
            chart.xAxis->moveRange(step);
            pan.push_back(TimeMs([&] { chart.replot(QCustomPlot::rpImmediateRefresh); }));
            chart.xAxis->scaleRange(0.5);
            zoom.push_back(TimeMs([&] { chart.replot(QCustomPlot::rpImmediateRefresh); }));
        }
        std::printf("chart of %d series of %d points                   min    median       max\n",
                    kColumns, viewer_.Series(kColumns).dataCount());
        PrintRow("replot, everything shown", whole, "ms");
        PrintRow("replot, panned by a tenth", pan, "ms");
        PrintRow("replot, zoomed in by two", zoom, "ms");
    }

    // A recording kept as reference, a later one read, the reference shown over it: five
    // columns each, so that both fit the ten series.
    bool Snapshot(const QString& path) {
        constexpr int kSnapshotColumns = kColumns / 2;
        Put(GatheringFile(4000, 0, kSnapshotColumns));
        ClickInEventLoop(viewer_, ftp_);
        ClickInEventLoop(viewer_, ftp_, &quorvel::gathering::TFshowgathering::Button3Click);
        Put(GatheringFile(4000, 0.8, kSnapshotColumns));
        ClickInEventLoop(viewer_, ftp_);
        ClickInEventLoop(viewer_, ftp_, &quorvel::gathering::TFshowgathering::Button4Click);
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

QString ArgumentAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication application(argc, argv);
    // A box would stop the run: messages are recorded and printed at the end instead.
    const quorvel::test::ScopedScriptedDialogs dialogs;
    const QStringList arguments = QCoreApplication::arguments();
    Bench bench;
    if (!bench.Start()) return 1;
    const QString linesAsked = ArgumentAfter(arguments, "--lines");
    const std::vector<int> sizes = linesAsked.isEmpty() ? std::vector<int>{4000, 100000, 1000000}
                                                        : std::vector<int>{linesAsked.toInt()};
    for (const int lines : sizes) {
        if (!bench.Measure(lines)) return 1;
    }
    bench.MeasureChart();
    const QString snapshot = ArgumentAfter(arguments, "--snapshot");
    if (!snapshot.isEmpty()) {
        if (!bench.Snapshot(snapshot)) {
            std::fprintf(stderr, "could not save %s\n", qPrintable(snapshot));
            return 1;
        }
        std::printf("window saved to %s\n", qPrintable(snapshot));
    }
    for (const QString& message : dialogs->Messages()) {
        std::printf("message shown: %s\n", qPrintable(message));
    }
    return dialogs->Messages().isEmpty() ? 0 : 1;
}
