#include "testcharts.h"

#include <chartmenu.h>
#include <qcustomplot.h>

#include <charconv>
#include <cmath>

#include "testseries.h"

namespace quorvel::servotest {

namespace {

constexpr int kPositionDecimals = 7;  // "#,##0.#######"
constexpr int kSpectrumDecimals = 6;  // "#,##0.######"
constexpr double kMarkSize = 3;       // px, the small square point marks
const QColor kLime(0, 255, 0);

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
    auto* chart = new QCustomPlot(parent);
    chart->setObjectName(name);
    chart->setAccessibleName(title);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->addElement(0, 0, new QCPTextElement(chart, title));
    chart->setBackground(Qt::white);
    charts::InstallChartMenu(chart);
    return chart;
}

void Fill(QCPGraph* graph, const std::vector<double>& x, const std::vector<double>& y) {
    graph->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
}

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
    for (auto& pair : overlays_) {
        for (std::size_t k = 0; k < pair.size(); ++k) {
            pair[k] = chart1_->addGraph();
            pair[k]->setPen(QPen(kLooks[k + 1].colour.darker(), 1, Qt::DotLine));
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
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        for (std::size_t k = 0; k < overlays_[i].size(); ++k) {
            QCPGraph* graph = overlays_[i][k];
            graph->removeFromLegend();
            if (i >= overlays.size()) {
                graph->data()->clear();
                graph->setVisible(false);
                continue;
            }
            const SeriesPoints& points =
                k == 0 ? overlays[i].series->measured : overlays[i].series->error;
            Fill(graph, points.x, points.y);
            graph->setName(overlays[i].label);
            graph->setVisible(true);
            if (k == 0) graph->addToLegend();  // one line per run: its date
        }
    }
    chart1_->legend->setVisible(!overlays.empty());
}

void TestCharts::Replot() {
    for (QCustomPlot* chart : {chart1_, chart2_}) {
        chart->rescaleAxes(true);
        chart->replot();
    }
}

}  // namespace quorvel::servotest
