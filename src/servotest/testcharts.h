// The two charts of the "Test P.I.D." tab: Chart1 (positions, errors and speeds) and Chart2
// (their spectra), the nine series, and which of them the five view buttons show.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "servotest/testseries.h"

class QCustomPlot;
class QCPGraph;
class QWidget;

namespace quorvel::servotest {

constexpr int kMaximumOverlays = 4;

// The colour of the earlier run laid over at `index` (0 … 3), apart from the current run's.
QColor OverlayColour(int index);

// An earlier run laid over the current one: its measured position and following error, or their
// speeds, as the view shows them for the current run.
struct Overlay {
    QString label;  // the run's date, in the legend
    const TestSeries* series;
};

// The nine series; the first six are Chart1's, the last three Chart2's.
enum class Series {
    kTheoretical,       // Series1 "Théoriques"
    kMeasured,          // Series2 "mesurés"
    kError,             // Series3 "Erreur"
    kTheoreticalSpeed,  // Series9 "vitessses Théoriques"
    kMeasuredSpeed,     // Series10 "Vitesses mesurées"
    kErrorSpeed,        // Series11 "Erreur vitesses"
    kFftTheoretical,    // Series4 "FFT theorique"
    kFftMeasured,       // Series5 "FFT mesure"
    kFftError,          // Series6 "FFT Error"
};
constexpr int kSeriesCount = 9;

constexpr int kChart1HeightWithSpectrum = 185;  // px
constexpr int kChart1HeightAlone = 342;         // px

// The down states of "Theorical", "Measured", "Error", "FFT" and "Speed".
struct ViewToggles {
    bool theoretical = false;
    bool measured = true;
    bool error = false;
    bool fft = true;
    bool speed = false;
};

struct ChartView {
    std::array<bool, kSeriesCount> shown{};  // indexed by Series
    bool spectrumShown = false;
    int chart1Height = 0;  // px
};

ChartView ViewFor(const ViewToggles& toggles);

// A chart of the test tab: white, its title in a row above the plot, named and accessible by it.
QCustomPlot* MakeTitledChart(QWidget* parent, const QString& name, const QString& title);

// "#,##0.#######" with `decimals` 7 and "#,##0.######" with 6: thousands grouped by ",", at
// least one digit before ".", trailing zeros dropped.
std::string PatternLabel(double value, int decimals);
// A log axis's tick: the pattern's text, or where that would read "0" for a value that is not,
// the value with its power of ten ("1e-7").
std::string LogTickLabel(double value, int decimals);

class TestCharts {
public:
    explicit TestCharts(QWidget* parent);

    QCustomPlot* Chart1() const { return positionChart_; }
    QCustomPlot* Chart2() const { return spectrumChart_; }
    QCPGraph* Graph(Series series) const { return graphs_[static_cast<int>(series)]; }

    // Empties every series; the charts are drawn again.
    void Clear();
    // The series' points in one call, already sorted by x; drawn at the next Replot.
    void SetPoints(Series series, const std::vector<double>& x, const std::vector<double>& y);
    void SetPoints(Series series, const SeriesPoints& points);
    void Apply(const ChartView& view);
    // The spectrum chart's left axis logarithmic or linear.
    void SetSpectrumLogarithmic(bool logarithmic);
    bool SpectrumLogarithmic() const;
    // The spectrum chart shows all of its series again.
    void ResetSpectrumZoom();
    // Up to four earlier runs, dotted, each series filled in one call; the others emptied.
    // Drawn at the next Replot, each line from what a pixel column shows of its points; the
    // graphs keep them all. They follow the view applied, as the current run does: positions or
    // speeds, the error only where the current run's is shown.
    void SetOverlays(const std::vector<Overlay>& overlays);
    QCPGraph* OverlayGraph(int index, Series series) const;

    // Both charts fitted to their shown points and drawn.
    void Replot();

private:
    QCustomPlot* positionChart_;  // Chart1: positions or speeds over time
    QCustomPlot* spectrumChart_;  // Chart2: the spectra
    std::array<QCPGraph*, kSeriesCount> graphs_{};
    // The runs laid over, kept to redraw them when the view changes.
    struct LaidOver {
        QString label;
        std::array<SeriesPoints, 2> positions;  // measured position, following error
        std::array<SeriesPoints, 2> speeds;     // their speeds
    };
    // Which of a run's series a view shows in the slot of its position (0) or error (1).
    const SeriesPoints* Shown(const LaidOver& run, std::size_t slot) const;
    void DrawOverlays();

    // Per overlay: its measured position, then its following error.
    std::array<std::array<QCPGraph*, 2>, kMaximumOverlays> overlays_{};
    std::vector<LaidOver> laidOver_;
    std::optional<ChartView> view_;  // none applied yet: positions and errors
};

}  // namespace quorvel::servotest
