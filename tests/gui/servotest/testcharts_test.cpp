// The test charts' overlays offscreen: earlier runs laid over the current one in one call, dotted
// and dated in the legend, and their lines, drawn from what each pixel column shows, lighting the
// pixels a line through every point lights.
#include "servotest/testcharts.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charts/chartmenu.h"
#include "servotest/testseries.h"

namespace quorvel::servotest {
namespace {

constexpr double kPeriod = 0.0005;  // s
const QColor kInk(255, 0, 255);     // of the lines compared, found nowhere else on the chart

using Points = std::vector<std::pair<double, double>>;
using Line = std::pair<const QCPAbstractPlottable*, std::string>;

// A step test of `count` samples: a setpoint ramp, the measured position `measured(t)`.
TestSeries Run(int count, const std::function<double(double)>& measured) {
    TestSeries series;
    for (int i = 0; i < count; ++i) {
        const double t = i * kPeriod;
        const double setpoint = std::min(t * 2, 1.0);
        const double current = measured(t);
        series.Add(t, setpoint, current, setpoint - current, kPeriod);
    }
    return series;
}

TestSeries Ringing(int count, double amplitude = 0.05) {
    return Run(count, [amplitude](double t) {
        return std::min(t * 2, 1.0) - amplitude * std::exp(-t * 5) * std::sin(60 * t);
    });
}

Points PointsOf(const SeriesPoints& points) {
    Points out;
    for (std::size_t i = 0; i < points.size(); ++i) out.emplace_back(points.x[i], points.y[i]);
    return out;
}

Points PointsOf(const QCPGraph* graph) {
    Points out;
    for (const QCPGraphData& point : *graph->data()) out.emplace_back(point.key, point.value);
    return out;
}

class OverlaysTest : public testing::Test {
protected:
    OverlaysTest() : charts_(&window_) {
        window_.resize(800, 600);
        charts_.Chart1()->setGeometry(0, 0, 800, 185);
        charts_.Chart2()->setGeometry(0, 200, 800, 400);
    }

    // The legend's lines: the graph each stands for and its text.
    std::vector<Line> LegendLines() const {
        std::vector<Line> lines;
        QCPLegend* legend = charts_.Chart1()->legend;
        for (int i = 0; i < legend->itemCount(); ++i) {
            auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
            if (item != nullptr) {
                lines.emplace_back(item->plottable(), item->plottable()->name().toStdString());
            }
        }
        return lines;
    }

    void ExpectLaidOver(int index, const TestSeries& run) const {
        for (const auto& [series, points] :
             {std::pair{Series::kMeasured, &run.measured}, std::pair{Series::kError, &run.error}}) {
            const QCPGraph* graph = charts_.OverlayGraph(index, series);
            EXPECT_EQ(PointsOf(graph), PointsOf(*points)) << index;
            EXPECT_TRUE(graph->visible()) << index;
            EXPECT_EQ(graph->pen().style(), Qt::DotLine) << index;
        }
    }

    void ExpectEmptied(int from) const {
        for (int i = from; i < kMaximumOverlays; ++i) {
            for (Series series : {Series::kMeasured, Series::kError}) {
                EXPECT_FALSE(charts_.OverlayGraph(i, series)->visible()) << i;
                EXPECT_TRUE(charts_.OverlayGraph(i, series)->data()->isEmpty()) << i;
            }
        }
    }

    QWidget window_;
    TestCharts charts_;
};

// An overlay follows the view buttons as the current run does: speeds in the speed view, the
// error only where the current run's is shown.
// The spectrum's x axis is its frequency, and so is the first column its data is saved with.
TEST(SpectrumChartTest, SaysFrequencyOnItsAxisAndAtTheHeadOfItsData) {
    QWidget window;
    TestCharts charts(&window);
    EXPECT_EQ(charts.Chart2()->xAxis->label(), "Frequency (Hz)");
    EXPECT_TRUE(charts::ChartCsv(*charts.Chart2()).startsWith("Frequency (Hz)"));
}

TEST_F(OverlaysTest, OverlaysFollowTheViews) {
    const TestSeries run = Ringing(101, 0.02);
    charts_.SetOverlays({{"2026-01-01 10:00:00", &run}});
    ViewToggles toggles;  // positions, measured only
    charts_.Apply(ViewFor(toggles));
    EXPECT_EQ(PointsOf(charts_.OverlayGraph(0, Series::kMeasured)), PointsOf(run.measured));
    EXPECT_FALSE(charts_.OverlayGraph(0, Series::kError)->visible());

    toggles.speed = true;
    toggles.error = true;
    charts_.Apply(ViewFor(toggles));
    EXPECT_EQ(PointsOf(charts_.OverlayGraph(0, Series::kMeasured)), PointsOf(run.measuredSpeed));
    EXPECT_EQ(PointsOf(charts_.OverlayGraph(0, Series::kError)), PointsOf(run.errorSpeed));
    EXPECT_TRUE(charts_.OverlayGraph(0, Series::kError)->visible());

    toggles.measured = false;
    toggles.error = false;
    charts_.Apply(ViewFor(toggles));
    EXPECT_FALSE(charts_.OverlayGraph(0, Series::kMeasured)->visible());
    EXPECT_FALSE(charts_.Chart1()->legend->visible()) << "a legend line for nothing drawn";
}

TEST_F(OverlaysTest, EachRunsSeriesAreFilledInOneCallTheOthersEmptied) {
    const TestSeries first = Ringing(101, 0.02);
    const TestSeries second = Ringing(101, 0.04);
    const TestSeries third = Ringing(101, 0.06);
    const TestSeries shorter = Ringing(60, 0.08);
    charts_.SetOverlays({{"2026-01-01 10:00:00", &first},
                         {"2026-01-02 11:00:00", &second},
                         {"2026-01-03 12:00:00", &third}});
    ExpectLaidOver(0, first);
    ExpectLaidOver(1, second);
    ExpectLaidOver(2, third);
    ExpectEmptied(3);
    EXPECT_EQ(
        LegendLines(),
        (std::vector<Line>{{charts_.OverlayGraph(0, Series::kMeasured), "2026-01-01 10:00:00"},
                           {charts_.OverlayGraph(1, Series::kMeasured), "2026-01-02 11:00:00"},
                           {charts_.OverlayGraph(2, Series::kMeasured), "2026-01-03 12:00:00"}}));
    EXPECT_TRUE(charts_.Chart1()->legend->visible());

    // Runs of as many points and of fewer in the slots the first ones held.
    charts_.SetOverlays({{"2026-01-03 12:00:00", &third}, {"2026-01-04 13:00:00", &shorter}});
    ExpectLaidOver(0, third);
    ExpectLaidOver(1, shorter);
    ExpectEmptied(2);
    EXPECT_EQ(
        LegendLines(),
        (std::vector<Line>{{charts_.OverlayGraph(0, Series::kMeasured), "2026-01-03 12:00:00"},
                           {charts_.OverlayGraph(1, Series::kMeasured), "2026-01-04 13:00:00"}}));

    charts_.SetOverlays({});
    ExpectEmptied(0);
    EXPECT_TRUE(LegendLines().empty());
    EXPECT_FALSE(charts_.Chart1()->legend->visible());
}

// The legend tells the runs apart by colour, from each other and from the current run's series;
// a run's two lines share its colour.
TEST_F(OverlaysTest, EachRunHasAColourOfItsOwn) {
    std::set<QRgb> colours;
    for (Series series : {Series::kTheoretical, Series::kMeasured, Series::kError})
        colours.insert(charts_.Graph(series)->pen().color().rgb());
    for (int i = 0; i < kMaximumOverlays; ++i) {
        const QColor colour = charts_.OverlayGraph(i, Series::kMeasured)->pen().color();
        EXPECT_EQ(charts_.OverlayGraph(i, Series::kError)->pen().color(), colour) << i;
        EXPECT_TRUE(colours.insert(colour.rgb()).second) << i;
    }
}

struct DrawingCase {
    const char* name;
    std::function<TestSeries()> run;
    std::optional<QCPRange> zoom;  // s, the time axis once zoomed in; otherwise fitted
};

void PrintTo(const DrawingCase& drawing, std::ostream* out) {
    *out << drawing.name;
}

class OverlayLineTest : public OverlaysTest, public testing::WithParamInterface<DrawingCase> {
protected:
    // Chart1 drawn with one of the two graphs shown.
    QImage Drawn(QCPGraph* shown, QCPGraph* hidden) const {
        shown->setVisible(true);
        hidden->setVisible(false);
        return charts_.Chart1()->toPixmap().toImage();
    }
};

bool Inked(const QImage& image, int x, int y) {
    return image.rect().contains(x, y) && QColor(image.pixel(x, y)) == kInk;
}

int InkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += Inked(image, x, y);
    }
    return count;
}

// The inked pixels of `image` with no inked pixel of `other` at them or beside them.
int Strays(const QImage& image, const QImage& other) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!Inked(image, x, y)) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) near = Inked(other, x + dx, y + dy);
            }
            count += !near;
        }
    }
    return count;
}

TEST_P(OverlayLineTest, LightsThePixelsOfALineThroughEveryPoint) {
    const TestSeries run = GetParam().run();
    charts_.SetOverlays({{"2026-01-01 00:00:00", &run}});
    QCustomPlot* chart = charts_.Chart1();
    chart->legend->setVisible(false);
    charts_.OverlayGraph(0, Series::kError)->setVisible(false);
    QCPGraph* overlay = charts_.OverlayGraph(0, Series::kMeasured);
    // Solid, as the dots of two lines with other corners fall at other places.
    overlay->setPen(QPen(kInk, 1));
    QCPGraph* everyPoint = chart->addGraph();
    everyPoint->setData(overlay->data());
    everyPoint->setPen(overlay->pen());
    everyPoint->setAntialiased(false);
    everyPoint->setAdaptiveSampling(false);
    charts_.Replot();
    if (GetParam().zoom) chart->xAxis->setRange(*GetParam().zoom);

    const QImage drawn = Drawn(overlay, everyPoint);
    const QImage full = Drawn(everyPoint, overlay);
    EXPECT_GT(InkedPixels(full), chart->axisRect()->width() / 2) << "the line through every point";
    EXPECT_EQ(Strays(drawn, full), 0) << "pixels of the overlay off the line through every point";
    EXPECT_EQ(Strays(full, drawn), 0)
        << "pixels of the line through every point the overlay misses";
}

TestSeries Noisy(int count) {
    std::mt19937 generator(7);
    return Run(count, [&generator](double t) {
        return std::min(t * 2, 1.0) + 0.05 * (generator() / double(std::mt19937::max()) - 0.5);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OverlayLineTest,
    testing::Values(DrawingCase{"RingingStep", [] { return Ringing(4000); }, std::nullopt},
                    DrawingCase{"NoisyStep", [] { return Noisy(4000); }, std::nullopt},
                    DrawingCase{"ManyPointsPerColumn", [] { return Noisy(40000); }, std::nullopt},
                    DrawingCase{"FastOscillation",
                                [] {
                                    return Run(4000, [](double t) {
                                        return std::sin(300 * t) * std::exp(-t);
                                    });
                                },
                                std::nullopt},
                    DrawingCase{"ZoomedIn", [] { return Ringing(4000); }, QCPRange(0.3, 0.5)},
                    DrawingCase{"ShortRun", [] { return Ringing(101); }, std::nullopt}),
    [](const testing::TestParamInfo<DrawingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::servotest
