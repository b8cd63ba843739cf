// The loop view offscreen, on a run of the emulator's own servo loop: only measured bins drawn
// on a log frequency axis, the figures with their band, earlier runs laid over, the CSV of a
// chart without the bins not measured, the proposal and its refusal, and "Use proposed gains"
// handing the proposal over without sending anything.
#include "servotest/loopview.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>
#include <set>

#include "charts/chartmenu.h"
#include "emulator/trajectory.h"
#include "servotest/testcharts.h"

namespace quorvel::servotest {
namespace {

// Runs the loop view on responses measured from emulated steps, then reads its graphs, table cells
// and reason line back. EmulatedStep records a run, MeasureLoop turns it into a frequency response
// with the run's settings, and Show draws it. The KP emulated and the KP in the settings must be
// the same number, which Measure sees to; the last test leaves the settings empty on purpose.
// Earlier runs and the receiver of a proposal are given to the view separately, after Show.
constexpr double kPeriod = 0.001;  // s
// 2001 samples of 0.001 s cover 0 to 2 s, both ends included.
constexpr int kPoints = 2001;
constexpr int kCyclesPerSample = 10;

// A step of 0.01 at 2 units/s and 80 units/s² through the emulator's loop with KP `kp`.
TestSeries EmulatedStep(double kp) {
    emulator::CorrectorParameters corrector;
    corrector.kp = kp;
    const emulator::Trajectory step = emulator::Trajectory::Move(0.1, 0, 0.01, 2, 80);
    emulator::ServoLoop loop(corrector, {}, {}, step.At(0));
    TestSeries series;
    emulator::MotionState current = step.At(0);
    const double dt = kPeriod / kCyclesPerSample;
    for (int i = 0; i < kPoints; ++i) {
        const double t = i * kPeriod;
        const double r = step.At(t).position;
        // The sample is taken before the loop advances, so setpoint and position belong to the
        // same instant t. Ten cycles of 0.0001 s then carry the state to t + 0.001, where the next
        // sample is taken.
        series.Add(t, r, current.position, r - current.position, kPeriod);
        for (int k = 1; k <= kCyclesPerSample; ++k) current = loop.Step(step.At(t + k * dt), dt);
    }
    return series;
}

RunSettings Settings(double kp) {
    RunSettings settings;
    settings.correctorType = "PositionerCorrectorPIDFFVelocity";
    settings.closedLoopStatus = 1;
    // The first of the eleven values is KP. The proposal test relies on that place and on the
    // count.
    settings.correctorValues = {kp, 0.2, 0.01, 0.8, 1, 5000, 0, 0, 0, 0, 1};
    settings.notch = {0, 0, 0, 0, 0, 0};
    return settings;
}

class LoopViewTest : public testing::Test {
protected:
    LoopResponse Measure(double kp) {
        return MeasureLoop(transform_, EmulatedStep(kp), kPeriod, Settings(kp));
    }
    QString Cell(int row, int column) { return view_.Figures()->item(row, column)->text(); }

    SpectrumTransform transform_;
    LoopView view_{nullptr};
};

TEST_F(LoopViewTest, OnlyMeasuredBinsAreDrawnOnALogFrequencyAxis) {
    const LoopResponse response = Measure(1.5);
    view_.Show(response, Settings(1.5), "GROUP1.POSITIONER");
    // The set holds the exact doubles of the response, and the drawn keys are looked up without
    // tolerance: a key that was rounded or rescaled on its way to the graph fails.
    std::set<double> measured;
    for (std::size_t i = 0; i < response.frequency.size(); ++i) {
        if (response.measured[i]) measured.insert(response.frequency[i]);
    }
    ASSERT_FALSE(measured.empty());
    // Without a bin left unmeasured, the checks below would pass even if the view drew every bin.
    ASSERT_LT(measured.size(), response.frequency.size()) << "some bins are not measured";
    for (QCustomPlot* chart : {view_.Magnitude(), view_.Phase()}) {
        EXPECT_EQ(chart->xAxis->scaleType(), QCPAxis::stLogarithmic);
        EXPECT_EQ(chart->xAxis->label(), "Frequency (Hz)");
        for (LoopCurve curve :
             {LoopCurve::kClosedLoop, LoopCurve::kSensitivity, LoopCurve::kOpenLoop}) {
            std::size_t drawn = 0;
            for (const QCPGraphData& point : *view_.Graph(chart, curve)->data()) {
                // A NaN value is a gap in a QCustomPlot line, so it does not count as drawn.
                if (std::isnan(point.value)) continue;
                ++drawn;
                EXPECT_TRUE(measured.contains(point.key)) << point.key << " Hz drawn";
            }
            // The lookup above catches a bin too many; this count catches one that is missing.
            EXPECT_EQ(drawn, measured.size());
        }
        const QByteArray csv = charts::ChartCsv(*chart);
        EXPECT_TRUE(csv.startsWith("Frequency (Hz),T (closed loop),S (sensitivity),L (open loop)"))
            << csv.left(80).toStdString();
        EXPECT_FALSE(csv.contains("nan"));
    }
    const LoopFigures figures = FiguresOf(response);
    EXPECT_EQ(Cell(kRowBandwidth, kColumnPresent), FigureText(figures.bandwidth, "Hz", figures));
    EXPECT_TRUE(Cell(kRowGainMargin, kColumnPresent).startsWith("not measured (band "));
    EXPECT_EQ(Cell(kRowKp, kColumnPresent), "1.5");
    // The target field starts at the present bandwidth, to four significant digits. The value is
    // dereferenced, so this run has to have a measured bandwidth.
    EXPECT_EQ(view_.findChild<QLineEdit*>("LoopTarget")->text(),
              QString::number(*figures.bandwidth.value, 'g', 4));
}

TEST_F(LoopViewTest, EarlierRunsAreLaidOverDottedAndDated) {
    view_.Show(Measure(1.5), Settings(1.5), "GROUP1.POSITIONER");
    view_.SetOverlays(
        {{"2026-12-21 05:00:00", Measure(0.45)}, {"2026-12-21 05:01:00", Measure(4.5)}});
    for (QCustomPlot* chart : {view_.Magnitude(), view_.Phase()}) {
        for (int i = 0; i < kMaximumOverlays; ++i) {
            // The overlay graphs exist for all slots, filled or not: slots 0 and 1 show the two
            // runs in the order given, the others are hidden.
            QCPGraph* graph = view_.OverlayGraph(chart, i, LoopCurve::kOpenLoop);
            EXPECT_EQ(graph->visible(), i < 2) << i;
            if (i >= 2) continue;
            EXPECT_EQ(graph->pen().style(), Qt::DotLine);
            EXPECT_TRUE(
                graph->name().startsWith(i == 0 ? "2026-12-21 05:00:00" : "2026-12-21 05:01:00"));
            EXPECT_FALSE(graph->data()->isEmpty());
        }
    }
    // Kept as loopview.png when QUORVEL_SCREENSHOT_DIR names a folder, to look at.
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        view_.resize(1100, 650);
        EXPECT_TRUE(view_.grab().save(folder + "/loopview.png"));
    }
    // An empty list hides the overlays again, while their graphs remain to be asked.
    view_.SetOverlays({});
    EXPECT_FALSE(view_.OverlayGraph(view_.Magnitude(), 0, LoopCurve::kClosedLoop)->visible());
}

TEST_F(LoopViewTest, TheProposalIsShownBesideThePresentGainsAndHandedOverOnlyOnUse) {
    const LoopResponse response = Measure(1.5);
    view_.Show(response, Settings(1.5), "GROUP1.POSITIONER");
    std::vector<std::pair<QString, RunSettings>> offered;
    // The receiver only records, so the length of `offered` tells how often the view handed gains
    // over.
    view_.SetGainsOffer(
        [&](const QString& p, const RunSettings& s) { offered.emplace_back(p, s); });
    auto* use = view_.findChild<QPushButton*>("LoopUseGains");
    EXPECT_FALSE(use->isEnabled());

    const double present = *FiguresOf(response).bandwidth.value;
    // Twice the present bandwidth asks for gains other than the present ones.
    view_.findChild<QLineEdit*>("LoopTarget")->setText(QString::number(2 * present));
    view_.findChild<QPushButton*>("LoopPropose")->click();
    ASSERT_TRUE(use->isEnabled()) << view_.Reason().text().toStdString();
    EXPECT_TRUE(view_.Reason().text().startsWith("Proposed gains for "));
    EXPECT_TRUE(Cell(kRowBandwidth, kColumnProposed).endsWith(" Hz"));
    EXPECT_TRUE(offered.empty()) << "handed over before Use";
    use->click();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, "GROUP1.POSITIONER");
    // The table shows KP to six significant digits, so the gain handed over is formatted likewise
    // before comparing.
    EXPECT_EQ(Cell(kRowKp, kColumnProposed),
              QString::number(offered[0].second.correctorValues[0], 'g', 6));
    // The whole corrector goes over, not just the gains shown in the table.
    EXPECT_EQ(offered[0].second.correctorValues.size(), 11u);

    // A period of 0.001 s shows nothing above 500 Hz, so 1000 Hz is out of reach, and "fast" is no
    // number. Both come after a good proposal, which must be withdrawn: the button is disabled and
    // the proposed column emptied.
    for (const char* target : {"1000", "fast"}) {
        view_.findChild<QLineEdit*>("LoopTarget")->setText(target);
        view_.findChild<QPushButton*>("LoopPropose")->click();
        EXPECT_FALSE(use->isEnabled()) << target;
        EXPECT_TRUE(view_.Reason().text().startsWith("no proposal: ")) << target;
        EXPECT_TRUE(Cell(kRowKp, kColumnProposed).isEmpty()) << target;
    }
}

// A loaded file's run holds no corrector: T and S only, and the reason.
TEST_F(LoopViewTest, ARunWithoutCorrectorShowsNoOpenLoop) {
    // Settings without corrector values go to the measurement and to the view alike. The closed
    // loop is still drawn from the series, while the phase margin goes with the open loop.
    view_.Show(MeasureLoop(transform_, EmulatedStep(1.5), kPeriod, RunSettings{}), RunSettings{},
               "GROUP1.POSITIONER");
    EXPECT_TRUE(view_.Graph(view_.Magnitude(), LoopCurve::kOpenLoop)->data()->isEmpty());
    EXPECT_FALSE(view_.Graph(view_.Magnitude(), LoopCurve::kClosedLoop)->data()->isEmpty());
    EXPECT_EQ(view_.Reason().text(), "No open loop: the run holds no corrector values");
    EXPECT_TRUE(Cell(kRowPhaseMargin, kColumnPresent).startsWith("not measured"));
}

}  // namespace
}  // namespace quorvel::servotest
