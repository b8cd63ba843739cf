/*
 * Shows a step test's nine series on two charts, with up to four earlier runs dotted over the
 * first. SetPoints only fills the graphs; Apply sets which of them are visible, from the view that
 * ViewFor works out of the five toggles. The applied view is kept, because DrawOverlays, which
 * both Apply and SetOverlays run, picks each earlier run's positions or speeds by it. None of
 * these three redraws by itself, so a caller ends its changes with Replot, which fits the axes and
 * then draws. The axis numbers come from tickers that format through PatternLabel and
 * LogTickLabel.
 */
#include "servotest/testcharts.h"

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "charts/chartmenu.h"
#include "charts/columngraph.h"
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

// A ticker whose labels follow one of the tab's number patterns; a log axis's decades below
// the pattern's last decimal read as their value.
template <typename Base>
class PatternTicker : public Base {
public:
    explicit PatternTicker(int decimals) : decimals_(decimals) {}

protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        constexpr bool kLogarithmic = std::is_same_v<Base, QCPAxisTickerLog>;
        return QString::fromStdString(kLogarithmic ? LogTickLabel(tick, decimals_)
                                                   : PatternLabel(tick, decimals_));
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
    // The shorter vector decides: 100 x with 99 y give 99 points, and the surplus x is ignored.
    const auto count = static_cast<qsizetype>(std::min(x.size(), y.size()));
    QCPGraphDataContainer& data = *graph->data();
    // The new points are all blank and equal, so calling them sorted holds here; the loop below
    // then writes the keys in place without sorting. The x passed in must therefore ascend, as
    // QCustomPlot finds points by binary search.
    if (data.size() != count) data.set(QVector<QCPGraphData>(count), true);
    std::transform(x.begin(), x.begin() + count, y.begin(), data.begin(),
                   [](double key, double value) { return QCPGraphData(key, value); });
}

// Scale and ticker change together: a logarithmic scale with the linear ticker would keep evenly
// spaced values, crowded at the top of each decade. The axis shares ownership of the ticker, so
// the one replaced frees itself.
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

// The index is not checked: it must lie within 0 to kMaximumOverlays - 1.
QColor OverlayColour(int index) {
    return kOverlayColours[static_cast<std::size_t>(index)];
}

QCustomPlot* MakeTitledChart(QWidget* parent, const QString& name, const QString& title) {
    auto* chart = new QCustomPlot(parent);
    chart->setObjectName(name);
    chart->setAccessibleName(title);
    // The new row 0 pushes the axis rect, which QCustomPlot puts there itself, down to row 1;
    // without it the title would need an occupied cell.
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
    // Positions and speeds share Chart1 and exclude each other, while the spectra are those of the
    // positions and ignore the speed toggle. With the default toggles only kMeasured and
    // kFftMeasured show, at the height of 185.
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

// Formats the magnitude with a fixed number of decimals, strips what is superfluous, then adds
// sign and commas. `decimals` must be at least 1: without a decimal point the stripping would eat
// the zeros of a whole number, 10 becoming 1.
std::string PatternLabel(double value, int decimals) {
    // Large enough for the longest double, 309 digits before the point, plus the decimals, so the
    // conversion's error code is not looked at.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::abs(value),
                                      std::chars_format::fixed, decimals);
    std::string digits(buffer.data(), result.ptr);
    while (digits.back() == '0') digits.pop_back();
    // The stripping stops at the point at the latest: "12.0000000" becomes "12." and then "12",
    // and zero keeps its leading "0".
    if (digits.back() == '.') digits.pop_back();
    // A whole number has no point left; find then gives npos, and the length stands in for it.
    const std::size_t point = std::min(digits.find('.'), digits.size());
    // A negative value that rounds to nothing, such as -0.00000001 with 7 decimals, reads "0" and
    // not "-0".
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    std::string label = value < 0 && !zero ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains before the point: 1234567.5
        // has its point at 7, so commas fall at 1 and 4, giving "1,234,567.5".
        if (i > 0 && i < point && (point - i) % 3 == 0) label += ',';
        label += digits[i];
    }
    return label;
}

std::string LogTickLabel(double value, int decimals) {
    std::string label = PatternLabel(value, decimals);
    if (value == 0 || label != "0") return label;
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    label.assign(buffer.data(), result.ptr);  // "1e-07"
    // Skips the "e" and the sign after it, then drops the padding zeros: in "1e-07" the exponent
    // starts at 3 and its first other digit is at 4, which leaves "1e-7". A value that reached
    // here is not zero yet rounds to it, so its exponent has such a digit.
    const std::size_t exponent = label.find('e') + 2;
    const std::size_t digits = label.find_first_not_of('0', exponent);
    return label.erase(exponent, digits - exponent);
}

TestCharts::TestCharts(QWidget* parent)
    : positionChart_(MakeChart(parent, "Chart1", "Position = f/t")),
      spectrumChart_(MakeChart(parent, "Chart2", "FFT")) {
    positionChart_->xAxis->setLabel("T");
    positionChart_->yAxis->setLabel("Pos");
    SetTicker(positionChart_->yAxis, false, kPositionDecimals);
    spectrumChart_->xAxis->setLabel("Frequency (Hz)");
    spectrumChart_->yAxis->setLabel("TFR");
    SetSpectrumLogarithmic(true);
    // Relies on the order of Series: everything before kFftTheoretical goes to the first chart,
    // and the same index picks the look and the slot in graphs_.
    for (int i = 0; i < kSeriesCount; ++i) {
        QCustomPlot* chart =
            i < static_cast<int>(Series::kFftTheoretical) ? positionChart_ : spectrumChart_;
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
            // The constructor of a QCPGraph registers it with the plot of its axes, which then
            // owns it; the pointers kept here must not be deleted.
            pair[k] = new charts::ColumnGraph(positionChart_->xAxis, positionChart_->yAxis);
            pair[k]->setPen(QPen(kOverlayColours[run], 1, Qt::DotLine));
            pair[k]->setAntialiased(false);
            pair[k]->removeFromLegend();
        }
    }
    QFont small = positionChart_->legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    positionChart_->legend->setFont(small);
    // Inset 0 is the legend, which QCustomPlot places there itself.
    positionChart_->axisRect()->insetLayout()->setInsetAlignment(0,
                                                                 Qt::AlignBottom | Qt::AlignRight);
    // Holds until the first Apply: of the spectra, only the measured one shows.
    Graph(Series::kFftTheoretical)->setVisible(false);
    Graph(Series::kFftError)->setVisible(false);
    positionChart_->setFixedHeight(kChart1HeightWithSpectrum);
}

// Empties the current run only; the earlier runs laid over stay until SetOverlays replaces them.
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
    spectrumChart_->setVisible(view.spectrumShown);
    positionChart_->setFixedHeight(view.chart1Height);
    // Must come before DrawOverlays, which reads it through Shown; otherwise the earlier runs
    // would follow the previous view.
    view_ = view;
    DrawOverlays();
}

void TestCharts::SetSpectrumLogarithmic(bool logarithmic) {
    SetTicker(spectrumChart_->yAxis, logarithmic, kSpectrumDecimals);
    spectrumChart_->replot();
}

bool TestCharts::SpectrumLogarithmic() const {
    return spectrumChart_->yAxis->scaleType() == QCPAxis::stLogarithmic;
}

void TestCharts::ResetSpectrumZoom() {
    spectrumChart_->rescaleAxes(true);
    spectrumChart_->replot();
}

// Every series other than kMeasured gives the error's graph.
QCPGraph* TestCharts::OverlayGraph(int index, Series series) const {
    return overlays_[static_cast<std::size_t>(index)][series == Series::kMeasured ? 0 : 1];
}

// Copies the series, so each pointer has to be valid during the call only, but must not be null.
// Entries beyond the fourth are held without ever being drawn.
void TestCharts::SetOverlays(const std::vector<Overlay>& overlays) {
    laidOver_.clear();
    for (const Overlay& overlay : overlays) {
        const TestSeries& s = *overlay.series;
        laidOver_.push_back(
            {overlay.label, {s.measured, s.error}, {s.measuredSpeed, s.errorSpeed}});
    }
    DrawOverlays();
}

// The pointer returned leads into `run` and lasts no longer than the entry in laidOver_. Null
// means that the view hides this slot, as it does the error with the default toggles.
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
            // Taken out first and added again below, so that after a change of view the label
            // moves to the line now drawn: with the error alone shown, slot 1 carries it.
            graph->removeFromLegend();
            const SeriesPoints* points = i < laidOver_.size() ? Shown(laidOver_[i], k) : nullptr;
            if (points == nullptr) {
                // The points can go, since laidOver_ keeps its own copy for the next view.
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
    positionChart_->legend->setVisible(anyDrawn);
}

void TestCharts::Replot() {
    for (QCustomPlot* chart : {positionChart_, spectrumChart_}) {
        // Fits to the visible graphs only, so a hidden series cannot stretch the axes; a zoom made
        // by the user is lost.
        chart->rescaleAxes(true);
        chart->replot();
    }
}

}  // namespace quorvel::servotest
