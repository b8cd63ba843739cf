#include "servotest/testcharts.h"

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "charts/chartmenu.h"
#include "servotest/testseries.h"

namespace quorvel::servotest {

namespace {

constexpr int kPositionDecimals = 7;  // "#,##0.#######"
constexpr int kSpectrumDecimals = 6;  // "#,##0.######"
constexpr double kMarkSize = 3;       // px, the small square point marks
const QColor kLime(0, 255, 0);
// One per earlier run, apart from the current run's blue, lime and red, so that the legend tells
// the runs apart; a run's measured position and following error share its colour.
const std::array<QColor, kMaximumOverlays> kOverlayColours = {
    QColor(128, 0, 128), QColor(0, 128, 128), QColor(230, 120, 0), QColor(90, 90, 90)};

struct SeriesLook {
    const char* name;
    const char* title;
    QColor colour;
};

// In the order of Series.
const std::array<SeriesLook, kSeriesCount> kLooks = {{
    {"Series1", "Théoriques", Qt::blue},
    {"Series2", "mesurés", kLime},
    {"Series3", "Erreur", Qt::red},
    {"Series9", "vitessses Théoriques", Qt::blue},
    {"Series10", "Vitesses mesurées", kLime},
    {"Series11", "Erreur vitesses", Qt::red},
    {"Series4", "FFT theorique", Qt::blue},
    {"Series5", "FFT mesure", kLime},
    {"Series6", "FFT Error", Qt::red},
}};

// A ticker whose labels follow one of the tab's number patterns.
template <typename Base>
class PatternTicker : public Base {
public:
    explicit PatternTicker(int decimals) : decimals_(decimals) {}

protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return QString::fromStdString(PatternLabel(tick, decimals_));
    }

private:
    const int decimals_;
};

QCustomPlot* MakeChart(QWidget* parent, const QString& name, const QString& title) {
    QCustomPlot* chart = MakeTitledChart(parent, name, title);
    charts::InstallChartMenu(chart);
    return chart;
}

// Written over the graph's own points when it has as many: no memory changes hands.
void Fill(QCPGraph* graph, const std::vector<double>& x, const std::vector<double>& y) {
    const auto count = static_cast<qsizetype>(std::min(x.size(), y.size()));
    QCPGraphDataContainer& data = *graph->data();
    if (data.size() != count) data.set(QVector<QCPGraphData>(count), true);
    std::transform(x.begin(), x.begin() + count, y.begin(), data.begin(),
                   [](double key, double value) { return QCPGraphData(key, value); });
}

// Where a linear axis puts a coordinate, in px, without QCPAxis's checks on every point, and
// the pixel bands it falls in: each band one pixel wide, the first starting at `bandStart`.
class PixelMap {
public:
    PixelMap(const QCPAxis* axis, double bandStart)
        : origin_(axis->range().lower),
          start_(axis->coordToPixel(origin_) - bandStart),
          perUnit_(axis->coordToPixel(origin_ + 1) - axis->coordToPixel(origin_)),
          perPixel_(1 / perUnit_) {}
    double Band(double coordinate) const {
        return std::floor(start_ + (coordinate - origin_) * perUnit_);
    }
    // The lowest and highest coordinates of a band, whichever way the axis runs.
    std::pair<double, double> Span(double band) const {
        return std::minmax({Coordinate(band), Coordinate(band + 1)});
    }

private:
    double Coordinate(double band) const { return origin_ + (band - start_) * perPixel_; }

    double origin_;
    double start_;     // px
    double perUnit_;   // px
    double perPixel_;  // coordinate units
};

// An aliased line steps from pixel column to column and lights in each the row nearest to it:
// columns start at whole pixels, rows are centred on them.
constexpr double kColumnStart = 0;  // px
constexpr double kRowStart = -0.5;  // px

using DataIterator = QCPGraphDataContainer::const_iterator;

// The line through the points handed to it, in their order; of a stretch along one pixel row
// it keeps only the two ends, which light the same pixels.
class RowLine {
public:
    RowLine(QVector<QCPGraphData>* line, const QCPAxis* valueAxis)
        : line_(line), rows_(valueAxis, kRowStart) {}

    void Add(const QCPGraphData& point) {
        if (!InRow(point.value)) {
            row_ = rows_.Span(rows_.Band(point.value));
            alongRow_ = false;
        } else if (alongRow_) {
            line_->last() = point;
            return;
        } else {
            alongRow_ = true;
        }
        line_->append(point);
    }
    // The first point from `it` on that leaves the row of the stretch the line ends with; the
    // stretch goes on to the point before it.
    DataIterator SkipAlongRow(DataIterator it, const DataIterator& end) {
        if (!alongRow_) return it;
        const auto start = it;
        while (it != end && InRow(it->value)) ++it;
        if (it != start) line_->last() = *(it - 1);
        return it;
    }

private:
    bool InRow(double value) const { return value >= row_.first && value <= row_.second; }

    QVector<QCPGraphData>* line_;
    const PixelMap rows_;
    // The values of the last point's row.
    std::pair<double, double> row_{std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::quiet_NaN()};
    bool alongRow_ = false;  // the last two points both in it
};

// The points of one pixel column that its line must pass through.
struct Column {
    DataIterator lowest;
    DataIterator highest;
    DataIterator last;
};

// From `first` on, the points with keys below `columnEnd`.
Column ScanColumn(DataIterator first, const DataIterator& end, double columnEnd) {
    Column column{first, first, first};
    double low = first->value;  // kept apart: reading it through the iterators is slower
    double high = low;
    for (auto it = first + 1; it != end && it->key < columnEnd; ++it) {
        if (it->value < low) {
            low = it->value;
            column.lowest = it;
        }
        if (it->value > high) {
            high = it->value;
            column.highest = it;
        }
        column.last = it;
    }
    return column;
}

// An earlier run's line drawn from what each pixel column can show: in each column its first,
// lowest, highest and last points, in their order, and of a stretch along one pixel row only its
// ends. The graph keeps every point; its pen is 1 px and not antialiased, so this line lights the
// pixels one through all of them would, give or take one where it changes row.
class ColumnGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

    // One pass without QCPDataContainer's per-point checks, for the charts' rescaling.
    QCPRange getValueRange(bool& found, QCP::SignDomain domain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override {
        if (domain != QCP::sdBoth || inKeyRange != QCPRange()) {
            return QCPGraph::getValueRange(found, domain, inKeyRange);
        }
        double lower = std::numeric_limits<double>::infinity();
        double upper = -lower;
        for (const QCPGraphData& point : *data()) {  // NaN compares false: skipped
            lower = std::min(lower, point.value);
            upper = std::max(upper, point.value);
        }
        found = lower <= upper;
        return found ? QCPRange(lower, upper) : QCPRange();
    }

protected:
    // Between `begin` and `end`: the visible points and one more on each side.
    void getOptimizedLineData(QVector<QCPGraphData>* line, const DataIterator& begin,
                              const DataIterator& end) const override {
        const PixelMap columns(keyAxis(), kColumnStart);
        RowLine out(line, valueAxis());
        for (auto first = begin; first != end;) {
            const Column column =
                ScanColumn(first, end, columns.Span(columns.Band(first->key)).second);
            const auto [earlier, later] = std::minmax(column.lowest, column.highest);
            const std::array<DataIterator, 4> shown{first, earlier, later, column.last};
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (i == 0 || shown[i] != shown[i - 1]) out.Add(*shown[i]);
            }
            first = out.SkipAlongRow(column.last + 1, end);
        }
    }
};

void SetTicker(QCPAxis* axis, bool logarithmic, int decimals) {
    if (logarithmic) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<PatternTicker<QCPAxisTickerLog>>::create(decimals));
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        axis->setTicker(QSharedPointer<PatternTicker<QCPAxisTicker>>::create(decimals));
    }
}

}  // namespace

QColor OverlayColour(int index) {
    return kOverlayColours[static_cast<std::size_t>(index)];
}

QCustomPlot* MakeTitledChart(QWidget* parent, const QString& name, const QString& title) {
    auto* chart = new QCustomPlot(parent);
    chart->setObjectName(name);
    chart->setAccessibleName(title);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->addElement(0, 0, new QCPTextElement(chart, title));
    chart->setBackground(Qt::white);
    return chart;
}

ChartView ViewFor(const ViewToggles& t) {
    ChartView view;
    auto show = [&view](Series series, bool shown) {
        view.shown[static_cast<int>(series)] = shown;
    };
    show(Series::kTheoretical, t.theoretical && !t.speed);
    show(Series::kMeasured, t.measured && !t.speed);
    show(Series::kError, t.error && !t.speed);
    show(Series::kFftTheoretical, t.theoretical && t.fft);
    show(Series::kFftMeasured, t.measured && t.fft);
    show(Series::kFftError, t.error && t.fft);
    show(Series::kTheoreticalSpeed, t.theoretical && t.speed);
    show(Series::kMeasuredSpeed, t.measured && t.speed);
    show(Series::kErrorSpeed, t.error && t.speed);
    view.spectrumShown = t.fft;
    view.chart1Height = t.fft ? kChart1HeightWithSpectrum : kChart1HeightAlone;
    return view;
}

std::string PatternLabel(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::abs(value),
                                      std::chars_format::fixed, decimals);
    std::string digits(buffer.data(), result.ptr);
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    std::string label = value < 0 && !zero ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i < point && (point - i) % 3 == 0) label += ',';
        label += digits[i];
    }
    return label;
}

TestCharts::TestCharts(QWidget* parent)
    : chart1_(MakeChart(parent, "Chart1", "Position = f/t")),
      chart2_(MakeChart(parent, "Chart2", "FFT")) {
    chart1_->xAxis->setLabel("T");
    chart1_->yAxis->setLabel("Pos");
    SetTicker(chart1_->yAxis, false, kPositionDecimals);
    chart2_->yAxis->setLabel("TFR");
    SetSpectrumLogarithmic(true);
    for (int i = 0; i < kSeriesCount; ++i) {
        QCustomPlot* chart = i < static_cast<int>(Series::kFftTheoretical) ? chart1_ : chart2_;
        QCPGraph* graph = chart->addGraph();
        graph->setName(kLooks[i].title);
        graph->setObjectName(kLooks[i].name);
        graph->setPen(QPen(kLooks[i].colour));
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, kMarkSize));
        graph->removeFromLegend();  // the legend names the overlays only
        graphs_[i] = graph;
    }
    for (std::size_t run = 0; run < overlays_.size(); ++run) {
        auto& pair = overlays_[run];
        for (std::size_t k = 0; k < pair.size(); ++k) {
            pair[k] = new ColumnGraph(chart1_->xAxis, chart1_->yAxis);
            pair[k]->setPen(QPen(kOverlayColours[run], 1, Qt::DotLine));
            pair[k]->setAntialiased(false);
            pair[k]->removeFromLegend();
        }
    }
    QFont small = chart1_->legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    chart1_->legend->setFont(small);
    chart1_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    Graph(Series::kFftTheoretical)->setVisible(false);
    Graph(Series::kFftError)->setVisible(false);
    chart1_->setFixedHeight(kChart1HeightWithSpectrum);
}

void TestCharts::Clear() {
    for (QCPGraph* graph : graphs_) graph->data()->clear();
    Replot();
}

void TestCharts::SetPoints(Series series, const std::vector<double>& x,
                           const std::vector<double>& y) {
    Fill(Graph(series), x, y);
}

void TestCharts::SetPoints(Series series, const SeriesPoints& points) {
    SetPoints(series, points.x, points.y);
}

void TestCharts::Apply(const ChartView& view) {
    for (int i = 0; i < kSeriesCount; ++i) graphs_[i]->setVisible(view.shown[i]);
    chart2_->setVisible(view.spectrumShown);
    chart1_->setFixedHeight(view.chart1Height);
    view_ = view;
    DrawOverlays();
}

void TestCharts::SetSpectrumLogarithmic(bool logarithmic) {
    SetTicker(chart2_->yAxis, logarithmic, kSpectrumDecimals);
    chart2_->replot();
}

bool TestCharts::SpectrumLogarithmic() const {
    return chart2_->yAxis->scaleType() == QCPAxis::stLogarithmic;
}

void TestCharts::ResetSpectrumZoom() {
    chart2_->rescaleAxes(true);
    chart2_->replot();
}

QCPGraph* TestCharts::OverlayGraph(int index, Series series) const {
    return overlays_[static_cast<std::size_t>(index)][series == Series::kMeasured ? 0 : 1];
}

void TestCharts::SetOverlays(const std::vector<Overlay>& overlays) {
    laidOver_.clear();
    for (const Overlay& overlay : overlays) {
        const TestSeries& s = *overlay.series;
        laidOver_.push_back(
            {overlay.label, {s.measured, s.error}, {s.measuredSpeed, s.errorSpeed}});
    }
    DrawOverlays();
}

const SeriesPoints* TestCharts::Shown(const LaidOver& run, std::size_t slot) const {
    if (!view_) return &run.positions[slot];
    const auto shown = [this](Series series) { return view_->shown[static_cast<int>(series)]; };
    const Series position = slot == 0 ? Series::kMeasured : Series::kError;
    const Series speed = slot == 0 ? Series::kMeasuredSpeed : Series::kErrorSpeed;
    if (shown(position)) return &run.positions[slot];
    if (shown(speed)) return &run.speeds[slot];
    return nullptr;
}

// One legend line per run, its date, on the first of its lines drawn.
void TestCharts::DrawOverlays() {
    bool anyDrawn = false;
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        bool inLegend = false;
        for (std::size_t k = 0; k < overlays_[i].size(); ++k) {
            QCPGraph* graph = overlays_[i][k];
            graph->removeFromLegend();
            const SeriesPoints* points = i < laidOver_.size() ? Shown(laidOver_[i], k) : nullptr;
            if (points == nullptr) {
                graph->data()->clear();
                graph->setVisible(false);
                continue;
            }
            Fill(graph, points->x, points->y);
            graph->setName(laidOver_[i].label);
            graph->setVisible(true);
            if (!inLegend) graph->addToLegend();
            inLegend = true;
            anyDrawn = true;
        }
    }
    chart1_->legend->setVisible(anyDrawn);
}

void TestCharts::Replot() {
    for (QCustomPlot* chart : {chart1_, chart2_}) {
        chart->rescaleAxes(true);
        chart->replot();
    }
}

}  // namespace quorvel::servotest
