/*
 * Draws a measured servo loop as two Bode charts and lists its figures and gains beside a proposal
 * for a typed bandwidth. Show stores the response and settings, drops the last proposal and
 * refills table and charts, while SetOverlays replaces only the earlier runs. Draw reads both
 * stored sets, so the two calls may come in either order. ProposeClick works from what Show stored
 * and leaves its result in proposal_, which FillProposal displays and UseGainsClick hands on. The
 * graphs are created once per chart and found by index afterwards, so their order of creation must
 * not change.
 */
#include "servotest/loopview.h"

#include <qcustomplot.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <limits>

#include "charts/chartmenu.h"
#include "servotest/testcharts.h"

namespace quorvel::servotest {

namespace {

// Legend text and colour of the current run's curves; overlays take their colour from the run
// instead, and their name from its label.
struct CurveLook {
    const char* name;
    QColor colour;
};
// In the order of LoopCurve.
const std::array<CurveLook, kLoopCurves> kCurves = {{
    {"T (closed loop)", Qt::blue},
    {"S (sensitivity)", Qt::red},
    {"L (open loop)", QColor(0, 150, 0)},
}};

// An earlier run's curves: its date and the letter.
const std::array<const char*, kLoopCurves> kShortNames = {"T", "S", "L"};

// In the order of LoopRow, since the constructor uses them as row headers and the fill methods
// address rows by the enum. A row added there needs its name at the same place here.
const std::array<const char*, kLoopRows> kRowNames = {
    "Band", "Bandwidth", "Ms", "Phase margin", "Gain margin", "Overshoot", "KP", "KI", "KD"};

// Creates every graph the chart will ever need, so that Draw only fills, shows or hides them.
QCustomPlot* MakeChart(QWidget* parent, const QString& name, const QString& title,
                       const QString& valueLabel) {
    QCustomPlot* chart = MakeTitledChart(parent, name, title);
    chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
    // The scale type alone does not change the ticks; the log ticker places them at powers of the
    // base.
    chart->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    chart->xAxis->setLabel(QStringLiteral("Frequency (Hz)"));
    chart->yAxis->setLabel(valueLabel);
    chart->legend->setVisible(true);
    QFont small = chart->legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    chart->legend->setFont(small);
    chart->legend->setBrush(QColor(255, 255, 255, 200));
    // Element 0 of the inset layout is the legend, which QCustomPlot puts at the top right by
    // default.
    chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignLeft);
    // Graphs lie in groups of three: the current run's T, S, L, then those of each overlay. Graph
    // 7, for example, has curve 7 % 3 = 1 (S) and overlay 7 / 3 - 1 = 1, the second earlier run;
    // graphs 0 to 2 get overlay -1, the current run.
    for (int g = 0; g < kLoopCurves * (1 + kMaximumOverlays); ++g) {
        QCPGraph* graph = chart->addGraph();
        const int curve = g % kLoopCurves;
        const int overlay = g / kLoopCurves - 1;
        graph->setName(kCurves[curve].name);
        graph->setPen(overlay < 0 ? QPen(kCurves[curve].colour, 1.5)
                                  : QPen(OverlayColour(overlay), 1, Qt::DotLine));
        // Overlays start hidden and without a legend entry; Draw brings in those that have a run.
        if (overlay >= 0) {
            graph->removeFromLegend();
            graph->setVisible(false);
        }
    }
    charts::InstallChartMenu(chart);
    return chart;
}

// Returns a reference into the response, which must outlive its use. The open loop is empty when
// the run has no corrector.
const std::vector<LoopComplex>& CurveOf(const LoopResponse& response, LoopCurve curve) {
    switch (curve) {
        case LoopCurve::kClosedLoop:
            return response.closedLoop;
        case LoopCurve::kSensitivity:
            return response.sensitivity;
        case LoopCurve::kOpenLoop:
            break;
    }
    return response.openLoop;
}

// The measured bins as points; one NaN where bins are not measured, so the line breaks there
// and nothing is drawn for them.
void Fill(QCPGraph* graph, const std::vector<double>& frequency,
          const std::vector<double>& values) {
    QVector<double> x, y;
    // Starts as true so that unmeasured bins before the first point add nothing. The values NaN,
    // 1, 2, NaN, NaN, 3 become the points 1, 2, NaN, 3: one break however long the gap.
    bool broken = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isnan(values[i])) {
            x << frequency[i];
            y << values[i];
            broken = false;
        } else if (!broken) {
            x << frequency[i];
            y << std::numeric_limits<double>::quiet_NaN();
            broken = true;
        }
    }
    // The last argument tells QCustomPlot that the keys are already sorted; it holds because the
    // bins come in rising frequency.
    graph->setData(x, y, true);
}

void FillCurve(QCPGraph* graph, const LoopResponse& response, LoopCurve curve, bool magnitude) {
    const std::vector<LoopComplex>& values = CurveOf(response, curve);
    // Without this an L drawn for an earlier response would stay on the chart when the new one has
    // no open loop.
    if (values.empty()) {
        graph->data()->clear();
        return;
    }
    Fill(graph, response.frequency,
         magnitude ? MagnitudeDb(values, response.measured)
                   : UnwrappedPhase(values, response.measured));
}

// Six significant digits, so 1234.5678 shows as 1234.57.
QString Gain(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace

// Each run is measured with its own period and settings, so its L rests on the gains it ran with.
// The series and run pointers must be set. A run too short to measure still gets an entry with an
// empty response, which keeps overlays in step with the list of runs.
std::vector<LoopOverlay> LoopOverlaysOf(SpectrumTransform& transform,
                                        const std::vector<TickedRun>& runs) {
    std::vector<LoopOverlay> overlays;
    for (const TickedRun& r : runs) {
        overlays.push_back(
            {r.label, MeasureLoop(transform, *r.series, r.run->samplePeriod, r.run->settings)});
    }
    return overlays;
}

LoopView::LoopView(QWidget* parent)
    : QWidget(parent),
      magnitude_(MakeChart(this, QStringLiteral("LoopMagnitude"), QStringLiteral("Loop magnitude"),
                           QStringLiteral("dB"))),
      phase_(MakeChart(this, QStringLiteral("LoopPhase"), QStringLiteral("Loop phase"),
                       QStringLiteral("degrees"))),
      table_(new QTableWidget(kLoopRows, 2, this)) {
    setObjectName(QStringLiteral("LoopView"));
    setAccessibleName(QStringLiteral("Loop view"));
    table_->setObjectName(QStringLiteral("LoopFigures"));
    table_->setAccessibleName(QStringLiteral("Loop figures and gains"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Present"), QStringLiteral("Proposed")});
    QStringList rows;
    for (const char* name : kRowNames) rows << QString::fromLatin1(name);
    table_->setVerticalHeaderLabels(rows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setWordWrap(true);
    // Every cell gets its item now, because FillPresent and FillProposal call item() and use the
    // result without a null check.
    for (int r = 0; r < kLoopRows; ++r) {
        for (int c = 0; c < 2; ++c) table_->setItem(r, c, new QTableWidgetItem);
    }

    auto* side = new QVBoxLayout;
    side->addWidget(table_);
    side->addWidget(BuildProposal());
    auto* charts = new QVBoxLayout;
    charts->addWidget(magnitude_);
    charts->addWidget(phase_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(charts, 2);
    layout->addLayout(side, 1);
}

// Creates the target field, both buttons and the note, which Show and the click methods use
// without checking; it therefore has to run in the constructor.
QWidget* LoopView::BuildProposal() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Target bandwidth (Hz)"), box);
    label->setObjectName(QStringLiteral("LoopTargetLabel"));
    label->setAccessibleName(label->text());
    target_ = new QLineEdit(box);
    target_->setObjectName(QStringLiteral("LoopTarget"));
    target_->setAccessibleName(QStringLiteral("Target bandwidth"));
    label->setBuddy(target_);
    propose_ = new QPushButton(QStringLiteral("Propose"), box);
    propose_->setObjectName(QStringLiteral("LoopPropose"));
    propose_->setAccessibleName(QStringLiteral("Propose gains"));
    useGains_ = new QPushButton(QStringLiteral("Use proposed gains"), box);
    useGains_->setObjectName(QStringLiteral("LoopUseGains"));
    useGains_->setAccessibleName(useGains_->text());
    // FillProposal enables it once there is a proposal to hand on.
    useGains_->setEnabled(false);
    reason_ = new QLabel(box);
    reason_->setObjectName(QStringLiteral("LoopReason"));
    reason_->setAccessibleName(QStringLiteral("Proposal note"));
    reason_->setWordWrap(true);
    grid->addWidget(label, 0, 0);
    grid->addWidget(target_, 0, 1);
    grid->addWidget(propose_, 1, 0);
    grid->addWidget(useGains_, 1, 1);
    grid->addWidget(reason_, 2, 0, 1, 2);
    connect(propose_, &QPushButton::clicked, this, [this] { ProposeClick(); });
    connect(useGains_, &QPushButton::clicked, this, [this] { UseGainsClick(); });
    return box;
}

// The current run's graphs come first, so the enum value is the index itself.
QCPGraph* LoopView::Graph(QCustomPlot* chart, LoopCurve curve) const {
    return chart->graph(static_cast<int>(curve));
}

// Skips the current run's group and those of the overlays before it: index 1 with kOpenLoop gives
// 3 * 2 + 2 = graph 8. The index counts from 0 and must stay below kMaximumOverlays.
QCPGraph* LoopView::OverlayGraph(QCustomPlot* chart, int index, LoopCurve curve) const {
    return chart->graph(kLoopCurves * (1 + index) + static_cast<int>(curve));
}

void LoopView::Show(const LoopResponse& response, const RunSettings& settings,
                    const QString& positioner) {
    response_ = response;
    settings_ = settings;
    positioner_ = positioner;
    // A proposal belongs to the response and settings it was computed from, so it must not survive
    // a change of either.
    proposal_ = {};
    const LoopFigures figures = FiguresOf(response_);
    target_->setText(figures.bandwidth.value ? QString::number(*figures.bandwidth.value, 'g', 4)
                                             : QString());
    reason_->setText(response_.HasOpenLoop()
                         ? QString()
                         : QStringLiteral("No open loop: %1").arg(response_.noCorrector));
    FillPresent();
    FillProposal();
    Draw(magnitude_);
    Draw(phase_);
}

void LoopView::SetOverlays(std::vector<LoopOverlay> overlays) {
    // The charts hold graphs for kMaximumOverlays runs only; runs at the end of the list are
    // dropped.
    if (overlays.size() > kMaximumOverlays) overlays.resize(kMaximumOverlays);
    overlays_ = std::move(overlays);
    Draw(magnitude_);
    Draw(phase_);
}

void LoopView::Draw(QCustomPlot* chart) {
    // The same code serves both charts; which one it is decides between dB and degrees.
    const bool magnitude = chart == magnitude_;
    for (int c = 0; c < kLoopCurves; ++c) {
        const auto curve = static_cast<LoopCurve>(c);
        FillCurve(Graph(chart, curve), response_, curve, magnitude);
        for (int i = 0; i < kMaximumOverlays; ++i) {
            QCPGraph* graph = OverlayGraph(chart, i, curve);
            // Taken out and added again on each draw, so the legend's order follows this loop
            // however the number of overlays changed.
            graph->removeFromLegend();
            const bool shown = i < static_cast<int>(overlays_.size());
            graph->setVisible(shown);
            // Cleared as well as hidden, so the points of a run no longer laid over do not stay in
            // the graph.
            if (!shown) {
                graph->data()->clear();
                continue;
            }
            FillCurve(graph, overlays_[i].response, curve, magnitude);
            graph->setName(QStringLiteral("%1 %2").arg(overlays_[i].label, kShortNames[c]));
            graph->addToLegend();
        }
    }
    // Only visible graphs count for the ranges, so hidden overlays do not widen them. Each draw
    // also resets any zoom.
    chart->rescaleAxes(true);
    chart->replot();
}

void LoopView::FillPresent() {
    // The whole set goes to FigureText along with each figure, so a figure not measured can name
    // the band. An upper band edge of 0 means that no bin was measured.
    const LoopFigures f = FiguresOf(response_);
    const auto set = [this](int row, const QString& text) {
        table_->item(row, kColumnPresent)->setText(text);
    };
    set(kRowBand,
        f.bandHigh > 0
            ? QStringLiteral("%1 … %2 Hz").arg(f.bandLow, 0, 'g', 3).arg(f.bandHigh, 0, 'g', 3)
            : QStringLiteral("none"));
    set(kRowBandwidth, FigureText(f.bandwidth, "Hz", f));
    set(kRowMs, FigureText(f.peakSensitivity, "", f));
    set(kRowPhaseMargin, FigureText(f.phaseMargin, "°", f));
    set(kRowGainMargin, FigureText(f.gainMargin, "dB", f));
    set(kRowOvershoot, QStringLiteral("-"));
    // Without a usable corrector the gains show "-", and so does KD for a type that has none,
    // rather than a 0 that would read as a setting.
    const std::optional<CorrectorModel> c = CorrectorOf(settings_);
    set(kRowKp, c ? Gain(c->kp) : QStringLiteral("-"));
    set(kRowKi, c ? Gain(c->ki) : QStringLiteral("-"));
    set(kRowKd, c && c->HasDerivative() ? Gain(c->kd) : QStringLiteral("-"));
    // A figure not measured gives a long text that wraps, so the row heights are fitted after the
    // texts are set.
    table_->resizeRowsToContents();
}

void LoopView::FillProposal() {
    const auto set = [this](int row, const QString& text) {
        table_->item(row, kColumnProposed)->setText(text);
    };
    useGains_->setEnabled(proposal_.proposal.has_value());
    // Empties the whole column, so figures of an earlier proposal do not stand beside a refusal.
    if (!proposal_.proposal) {
        for (int r = 0; r < kLoopRows; ++r) set(r, QString());
        return;
    }
    const GainsProposal& p = *proposal_.proposal;
    // These are predictions for the proposed gains, which the band row says in place of a
    // frequency range. KD again depends on the corrector type of the stored settings.
    const LoopFigures& f = p.predicted;
    set(kRowBand, QStringLiteral("predicted"));
    set(kRowBandwidth, FigureText(f.bandwidth, "Hz", f));
    set(kRowMs, FigureText(f.peakSensitivity, "", f));
    set(kRowPhaseMargin, FigureText(f.phaseMargin, "°", f));
    set(kRowGainMargin, FigureText(f.gainMargin, "dB", f));
    set(kRowOvershoot, QStringLiteral("%1 %").arg(p.overshoot, 0, 'f', 1));
    set(kRowKp, Gain(p.kp));
    set(kRowKi, Gain(p.ki));
    set(kRowKd, CorrectorOf(settings_) && CorrectorOf(settings_)->HasDerivative() ? Gain(p.kd)
                                                                                  : QString("-"));
    table_->resizeRowsToContents();
}

void LoopView::ProposeClick() {
    bool ok = false;
    const double target = target_->text().toDouble(&ok);
    // Written as a negation so that NaN is refused too. With the C locale "12,5" is no number,
    // while "12.5" is.
    if (!ok || !(target > 0)) {
        proposal_ = {std::nullopt,
                     QStringLiteral("no proposal: the target bandwidth is not a number above 0")};
    } else {
        proposal_ = ProposeGains(response_, settings_, target);
    }
    reason_->setText(proposal_.proposal ? ProposalLine(target, proposal_) : proposal_.refusal);
    FillProposal();
}

void LoopView::UseGainsClick() {
    // The method is public, so it checks for a proposal itself and does not rely on the disabled
    // button. It hands on the result of the last Propose, even if the target was edited since,
    // with the positioner given to Show.
    if (proposal_.proposal && offerGains_) offerGains_(positioner_, proposal_.proposal->settings);
}

}  // namespace quorvel::servotest
