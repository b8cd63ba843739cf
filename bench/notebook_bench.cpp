// The tuning notebook's figures, in one run: listing a notebook of 500 runs (sidecars read and
// sorted), and drawing the test charts with the current run of 4000 points alone, then with four
// earlier runs of 4000 points laid over it (set and drawn) and drawn again with them in place,
// with the ratios.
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
#include <functional>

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
constexpr int kNotebookRuns = 500;
constexpr int kPoints = 4000;
constexpr double kPeriod = quorvel::bench::kStepPeriod;  // s

// One run added the normal way, then its files copied under 499 other dates: adding each
// through the store would time the disk's renames, not the listing.
Notebook FilledNotebook(const QString& root) {
    Notebook notebook(root, "127.0.0.1", "GROUP1.POSITIONER", kNotebookRuns);
    NotebookRun run;
    run.date = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    run.settings.correctorType = "PositionerCorrectorPIDFFVelocity";
    run.settings.correctorValues = {1.5, 0.2, 0.01, 0.8, 1, 2, 3, 4, 5, 6, 7};
    run.settings.profile = {2, 80, 0.005, 0.05};
    run.settings.notch = {0, 0, 0, 0, 0, 0};
    run.samplePeriod = kPeriod;
    run.measureCount = kPoints;
    notebook.Add(run, StepSeries(kPoints));
    QFile sidecar(notebook.folder() + '/' + run.id + ".ini");
    sidecar.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(sidecar.readAll());
    static const QRegularExpression kDate(QStringLiteral("Date=[^\n]*"));
    for (int i = 1; i < kNotebookRuns; ++i) {
        const QDateTime date = run.date.addSecs(i);
        const QString id = date.toString("yyyyMMdd-HHmmss-zzz");
        QFile::copy(notebook.folder() + '/' + run.id + ".MES",
                    notebook.folder() + '/' + id + ".MES");
        QFile out(notebook.folder() + '/' + id + ".ini");
        out.open(QIODevice::WriteOnly);
        out.write(
            QString(text).replace(kDate, "Date=" + date.toString(Qt::ISODateWithMs)).toUtf8());
    }
    return notebook;
}

void ListFigures() {
    QTemporaryDir root;
    const Notebook notebook = FilledNotebook(root.path());
    std::size_t listed = 0;
    const double seconds = Best(kRuns, [&] { listed = notebook.List().size(); });
    std::printf("notebook of %zu runs listed: %.1f ms\n", listed, seconds * 1e3);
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
    ListFigures();
    OverlayFigures();
    return 0;
}
