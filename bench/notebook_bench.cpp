// The tuning notebook's figures, in one run: listing a notebook of 500 and of 5000 runs
// (sidecars read and sorted); adding one run to a notebook at its bound of 50 and of 5000 runs
// (the oldest dropped), with the ratio; and drawing the test charts with the current run of 4000
// points alone, then with four earlier runs of 4000 points laid over it (set and drawn) and
// drawn again with them in place, with the ratios.
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench/offscreen.h"
#include "bench/stepseries.h"
#include "servotest/notebook.h"
#include "servotest/testcharts.h"

namespace {

using namespace quorvel::servotest;
using quorvel::bench::Best;
using quorvel::bench::StepSeries;

constexpr int kRuns = 20;
constexpr int kDrawRuns = 100;  // a few ms each
constexpr int kAdds = 15;       // runs added per notebook size
constexpr int kPoints = 4000;
constexpr double kPeriod = quorvel::bench::kStepPeriod;  // s
const QDateTime kFirstDate(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

NotebookRun BenchRun(const QDateTime& date) {
    NotebookRun run;
    run.date = date;
    run.settings.correctorType = "PositionerCorrectorPIDFFVelocity";
    run.settings.correctorValues = {1.5, 0.2, 0.01, 0.8, 1, 2, 3, 4, 5, 6, 7};
    run.settings.profile = {2, 80, 0.005, 0.05};
    run.settings.notch = {0, 0, 0, 0, 0, 0};
    run.samplePeriod = kPeriod;
    run.measureCount = kPoints;
    return run;
}

// One run added the normal way, then its files copied under `runs` - 1 other dates, a second
// apart (the measures as hard links): adding each through the store would time the disk, not
// the listing.
Notebook FilledNotebook(const QString& root, int runs) {
    Notebook notebook(root, "127.0.0.1", "GROUP1.POSITIONER", runs);
    NotebookRun run = BenchRun(kFirstDate);
    notebook.Add(run, StepSeries(kPoints));
    QFile sidecar(notebook.folder() + '/' + run.id + ".ini");
    sidecar.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(sidecar.readAll());
    static const QRegularExpression kDate(QStringLiteral("Date=[^\n]*"));
    const std::filesystem::path measures =
        (notebook.folder() + '/' + run.id + ".MES").toStdString();
    for (int i = 1; i < runs; ++i) {
        const QDateTime date = run.date.addSecs(i);
        const QString id = date.toString("yyyyMMdd-HHmmss-zzz");
        std::filesystem::create_hard_link(measures,
                                          (notebook.folder() + '/' + id + ".MES").toStdString());
        QFile out(notebook.folder() + '/' + id + ".ini");
        out.open(QIODevice::WriteOnly);
        out.write(
            QString(text).replace(kDate, "Date=" + date.toString(Qt::ISODateWithMs)).toUtf8());
    }
    return notebook;
}

double ListMs(int runs) {
    QTemporaryDir root;
    const Notebook notebook = FilledNotebook(root.path(), runs);
    std::size_t listed = 0;
    const double seconds = Best(kRuns, [&] { listed = notebook.List().size(); });
    std::printf("notebook of %zu runs listed: %.1f ms\n", listed, seconds * 1e3);
    return seconds * 1e3;
}

// The median of kAdds runs added one after the other to a notebook at its bound, each dropping
// the oldest; listed first, as the tab shows it before a run, and its series made beforehand.
double AddMs(int runs) {
    QTemporaryDir root;
    Notebook notebook = FilledNotebook(root.path(), runs);
    notebook.List();
    const TestSeries series = StepSeries(kPoints);
    std::vector<double> times;
    for (int i = 0; i < kAdds; ++i) {
        NotebookRun run = BenchRun(kFirstDate.addSecs(runs + i));
        times.push_back(Best(1, [&] { notebook.Add(run, series); }));
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2] * 1e3;
    std::printf("run added to a notebook of %d runs at its bound: %.1f ms (min %.1f, max %.1f)\n",
                runs, median, times.front() * 1e3, times.back() * 1e3);
    return median;
}

void NotebookFigures() {
    ListMs(500);
    ListMs(5000);
    const double small = AddMs(50);
    const double large = AddMs(5000);
    std::printf("ratio add 5000/50: %.2f\n", large / small);
}

// The cases take turns, each run timed alone, so that the machine's changing load weighs on all
// of them alike.
void OverlayFigures() {
    QWidget window;
    window.resize(800, 600);
    TestCharts charts(&window);
    charts.Chart1()->setGeometry(0, 0, 800, 185);
    charts.Chart2()->setGeometry(0, 200, 800, 400);
    window.show();
    const TestSeries current = StepSeries(kPoints);
    charts.SetPoints(Series::kMeasured, current.measured);
    charts.SetPoints(Series::kError, current.error);
    std::vector<TestSeries> earlier;
    for (int i = 1; i <= kMaximumOverlays; ++i)
        earlier.push_back(StepSeries(kPoints, 0.01 * (1 + i)));
    std::vector<Overlay> overlays;
    for (const TestSeries& series : earlier) overlays.push_back({"2026-01-01 00:00:00", &series});
    double alone = 1e30;
    double laid = 1e30;
    double redrawn = 1e30;
    for (int i = 0; i < kDrawRuns; ++i) {
        charts.SetOverlays({});
        alone = std::min(alone, Best(1, [&] { charts.Replot(); }));
        laid = std::min(laid, Best(1, [&] {
                            charts.SetOverlays(overlays);
                            charts.Replot();
                        }));
        redrawn = std::min(redrawn, Best(1, [&] { charts.Replot(); }));
    }
    std::printf("charts drawn, current run of %d points alone: %.2f ms\n", kPoints, alone * 1e3);
    std::printf("with %d earlier runs laid over (set and drawn): %.2f ms, %.2f x\n",
                kMaximumOverlays, laid * 1e3, laid / alone);
    std::printf("drawn again with them in place: %.2f ms, %.2f x\n", redrawn * 1e3,
                redrawn / alone);
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication app(argc, argv);
    NotebookFigures();
    OverlayFigures();
    return 0;
}
