// The servo test's figures, in one run: the three spectra of N = 4000 by ComputeSpectrum
// (without the chart), one spectrum by the literal DftBin evaluation, and a bare FFTW call on
// the same data, with the ratios; the same at the prime N = 3989; the tab's charts filled and
// drawn with nine series of 4000 points beside bare QCustomPlot setData + replot of the same
// data; the read and charting of a 4000-line gathering file.
#include <fftw3.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/gatheringtext.h"
#include "bench/offscreen.h"
#include "bench/stepseries.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "servotest/complexmath.h"
#include "servotest/spectrum.h"
#include "servotest/steptest.h"
#include "servotest/testcharts.h"
#include "servotest/testpid.h"

namespace {

using namespace quorvel::servotest;
using Clock = std::chrono::steady_clock;
using quorvel::bench::Best;
using quorvel::bench::StepSeries;

constexpr int kRuns = 20;
constexpr double kPeriod = quorvel::bench::kStepPeriod;  // s

// Evaluates bins 1 to n / 2 one at a time, 2000 of them at n = 4000, and sums their magnitudes so
// that each result is used. The values are copied without a bounds check, so they must fit in a
// SpectrumBuffer.
double LiteralSpectrum(const std::vector<double>& values, int n) {
    SpectrumBuffer buffer{};
    for (std::size_t i = 0; i < values.size(); ++i) buffer[i] = Complex(values[i], 0);
    double sum = 0;
    for (int m = 0; m < n / 2; ++m) sum += ComplexAbs(DftBin(buffer, m + 1, n));
    return sum;
}

// Trial division up to the square root: for 3989 the divisors run from 2 to 63, since 64 * 64 =
// 4096 is past it, while 4000 already fails at 2. The loop never runs for n below 4, so the last
// line is what rejects 1, 0 and negatives.
bool IsPrime(int n) {
    for (int d = 2; d * d <= n; ++d) {
        if (n % d == 0) return false;
    }
    return n > 1;
}

// One transform of FFTW's own r2c on the values, with a plan made with `flags`.
double BareFftw(const std::vector<double>& values, unsigned flags) {
    const int n = static_cast<int>(values.size());
    double* in = fftw_alloc_real(n);
    // A real transform of n values has n / 2 + 1 distinct bins: 2001 for 4000, 1995 for 3989.
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, flags);  // may overwrite `in`
    // The values go in after the planning, because a patient plan is found by running trial
    // transforms in these arrays. An out-of-place r2c transform leaves its input intact, so one
    // copy serves all the runs below.
    std::copy(values.begin(), values.end(), in);
    // Only the execution is timed; the cost of planning stays out, however long the flags make it.
    const double seconds = Best(kRuns * 10, [&] { fftw_execute(plan); });
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return seconds;
}

// Times the same series of n samples in four ways and prints the ratios. The timed lambdas each
// work on data made beforehand, so building the series is in none of the figures.
void Spectra(int n) {
    const TestSeries series = StepSeries(n);
    SpectrumTransform transform;
    // The first call is timed alone because it also makes the plan; the runs after it reuse the
    // same transform.
    const auto first = Clock::now();
    ComputeSpectrum(transform, series.theoretical.y, 0, n, kPeriod);
    const double firstCall = std::chrono::duration<double>(Clock::now() - first).count();
    const double three = Best(kRuns * 10, [&] {
        ComputeSpectrum(transform, series.theoretical.y, 0, n, kPeriod);
        ComputeSpectrum(transform, series.measured.y, 0, n, kPeriod);
        ComputeSpectrum(transform, series.error.y, 0, n, kPeriod);
    });
    // The estimated plan comes first: FFTW remembers what patient planning found, and a later plan
    // of the same size could pick that up and no longer stand for a plain call.
    const double bare = BareFftw(series.measured.y, FFTW_ESTIMATE);
    const double best = BareFftw(series.measured.y, FFTW_PATIENT);
    // A single run is enough here, as the expected gap is in the thousands.
    const double literal = Best(1, [&] { LiteralSpectrum(series.measured.y, n); });
    std::printf("N = %d\n", n);
    std::printf(
        "  ComputeSpectrum, three spectra:     %10.1f us  (first call with its plan %.1f us)\n",
        three * 1e6, firstCall * 1e6);
    std::printf("  bare FFTW r2c, one transform:       %10.1f us\n", bare * 1e6);
    std::printf("  FFTW's best plan (patient):         %10.1f us\n", best * 1e6);
    std::printf("  literal DftBin, one spectrum:       %10.1f ms\n", literal * 1e3);
    // The time of three spectra is divided by 3 before it is compared with one transform: 60 us
    // against a bare 12 us gives 20 / 12 = 1.67, within the goal.
    std::printf("  ratio spectrum/bare FFTW:           %10.2f  (goal at most 2)\n",
                three / 3 / bare);
    // A prime length has no fast factorisation for anyone: there FFTW's own best is the measure.
    const bool prime = IsPrime(n);
    std::printf("  ratio literal/spectrum:             %10.0f  %s\n", literal / (three / 3),
                prime ? "(no goal at a prime N)" : "(goal at least 10000)");
    std::printf("  ratio spectrum/FFTW best plan:      %10.2f  %s\n", three / 3 / best,
                prime ? "(goal at a prime N: at most 1.5)" : "");
}

// Nine series of 4000 points in the tab's charts, against two bare plots with the same graphs.
void Charts() {
    const int n = 4000;
    const TestSeries s = StepSeries(n);
    // The index is cast to Series below, so this order has to follow the enum. The last three
    // places take the position series again, so no transform enters the chart timing.
    const std::array<const SeriesPoints*, kSeriesCount> points = {
        &s.theoretical, &s.measured, &s.error, &s.theoreticalSpeed, &s.measuredSpeed, &s.errorSpeed,
        &s.theoretical, &s.measured, &s.error};
    QWidget tab;
    tab.resize(780, 600);
    TestCharts charts(&tab);
    charts.Chart1()->setGeometry(0, 0, 760, 185);
    charts.Chart2()->setGeometry(0, 200, 760, 380);
    ViewToggles all{true, true, true, true, false};
    charts.Apply(ViewFor(all));
    tab.show();
    // One run refills all nine series and then draws once, the same work as a run of the bare
    // plots below.
    const double ours = Best(kRuns, [&] {
        for (int i = 0; i < kSeriesCount; ++i) charts.SetPoints(static_cast<Series>(i), *points[i]);
        charts.Replot();
    });

    QWidget bareTab;
    bareTab.resize(780, 600);
    QCustomPlot upper(&bareTab);
    QCustomPlot lower(&bareTab);
    upper.setGeometry(0, 0, 760, 185);
    lower.setGeometry(0, 200, 760, 380);
    for (int i = 0; i < kSeriesCount; ++i) {
        // Pen, scatter style and visibility are copied from the tab's own graphs so that both
        // sides draw the same picture. This has to come after charts.Apply, which sets the view
        // being copied.
        const QCPGraph* look = charts.Graph(static_cast<Series>(i));
        QCPGraph* graph = (i < 6 ? upper : lower).addGraph();
        graph->setPen(look->pen());
        graph->setScatterStyle(look->scatterStyle());
        graph->setVisible(look->visible());
    }
    lower.yAxis->setScaleType(QCPAxis::stLogarithmic);
    bareTab.show();
    const double bare = Best(kRuns, [&] {
        for (int i = 0; i < kSeriesCount; ++i) {
            QCustomPlot& plot = i < 6 ? upper : lower;
            const SeriesPoints& p = *points[i];
            // Series 0 to 5 are graphs 0 to 5 of the upper plot, and 6 to 8 are graphs 0 to 2 of
            // the lower one, so i = 7 is lower graph 1. The final true tells QCustomPlot that the
            // keys are already sorted, which holds because StepSeries adds its samples in rising
            // time.
            plot.graph(i < 6 ? i : i - 6)
                ->setData(QVector<double>(p.x.begin(), p.x.end()),
                          QVector<double>(p.y.begin(), p.y.end()), true);
        }
        // True limits the rescaling to the visible graphs.
        upper.rescaleAxes(true);
        lower.rescaleAxes(true);
        upper.replot();
        lower.replot();
    });
    std::printf("Charts, nine series of 4000 points filled and drawn\n");
    std::printf("  the tab's charts:                   %10.1f ms\n", ours * 1e3);
    std::printf("  bare QCustomPlot setData + replot:  %10.1f ms\n", bare * 1e3);
    std::printf("  ratio charts/bare: %.2f  (goal at most 1.2)\n", ours / bare);
}

// The emulator's layout of a 4000-sample file of the test's three columns.
QByteArray GatheringFile(int lines) {
    // The first line holds the sample period and the line count. The period is written out as text
    // and must stay equal to kStepPeriod, with which StepSeries builds the samples.
    QByteArray text = "0.0005\t" + QByteArray::number(lines) + "\n";
    text += "G.P.SetpointPosition\tG.P.CurrentPosition\tG.P.FollowingError\t\n";
    const TestSeries s = StepSeries(lines);
    for (int k = 0; k < lines; ++k) {
        // The values follow the order of the column names above, and each ends with a tab, as the
        // names do.
        for (double value : {s.theoretical.y[k], s.measured.y[k], s.error.y[k]}) {
            quorvel::bench::AppendSample(text, value);
        }
        text.append('\n');
    }
    return text;
}

void ParseAndChart() {
    const QByteArray bytes = GatheringFile(4000);
    quorvel::core::AppState state;
    quorvel::core::ConnectionPool pool;
    auto* list = new QComboBox;
    // The page needs a console to be built; these callbacks do nothing or return an empty string.
    Console console{[](const QString&) {}, [] {}, [](int) { return QString(); },
                    [](std::string_view) { return QString(); }};
    TestPidPage page(list, state, pool, console, nullptr);
    page.resize(780, 600);
    page.show();
    // No test has been run on this page, so the count is set by hand to match the 4000 lines of
    // the file.
    page.Data().MeasureCount = 4000;
    const double parse = Best(kRuns, [&] { ReadGatheringFile(bytes); });
    // The read is repeated inside this timing, so the charting share is this figure less the one
    // above.
    const double both = Best(kRuns, [&] {
        const GatheringRead read = ReadGatheringFile(bytes);
        // The period is set before the series is shown. The dereference relies on the read having
        // found a period, which the generated first line supplies.
        page.Data().SamplePeriod = *read.period;
        page.ShowSeries(read.series);
    });
    std::printf("Gathering file of 4000 lines (%lld bytes)\n",
                static_cast<long long>(bytes.size()));
    std::printf("  read into the six series:           %10.1f ms\n", parse * 1e3);
    std::printf("  read, three spectra, charts drawn:  %10.1f ms\n", both * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication app(argc, argv);
    // 4000 factors into 2s and 5s, which suits a fast transform; 3989 is prime, and IsPrime then
    // switches the printed goals.
    Spectra(4000);
    Spectra(3989);
    Charts();
    ParseAndChart();
    return 0;
}
