// The loop view beside the step test's charts: Bode magnitude (dB) and phase (degrees) of the
// closed loop T, the sensitivity S and the open loop L against frequency on a log axis in Hz,
// only the measured bins drawn; earlier runs laid over, dotted, as the step charts' overlays
// are; the figures with their band, the present gains and a proposal for a typed bandwidth
// (default: the present one) side by side; "Use proposed gains" hands the proposal to the
// "P.I.D." tab's fields and sends nothing. Each chart saves PNG and CSV from its menu.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "servotest/gainsproposal.h"
#include "servotest/loopanalysis.h"
#include "servotest/notebook.h"
#include "servotest/notebookpanel.h"

class QCustomPlot;
class QCPGraph;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quorvel::servotest {

// An earlier run laid over the current one.
struct LoopOverlay {
    QString label;  // the run's date, in the legend
    LoopResponse response;
};

// The loops of the ticked notebook runs, each measured with the settings it ran with.
std::vector<LoopOverlay> LoopOverlaysOf(SpectrumTransform& transform,
                                        const std::vector<TickedRun>& runs);

enum class LoopCurve { kClosedLoop, kSensitivity, kOpenLoop };
constexpr int kLoopCurves = 3;

// The figures table's rows and columns.
enum LoopRow {
    kRowBand,
    kRowBandwidth,
    kRowMs,
    kRowPhaseMargin,
    kRowGainMargin,
    kRowOvershoot,
    kRowKp,
    kRowKi,
    kRowKd,
    kLoopRows
};
enum LoopColumn { kColumnPresent, kColumnProposed };

class LoopView : public QWidget {
public:
    explicit LoopView(QWidget* parent);

    // The current run's loop, with the settings it ran with, of `positioner`.
    void Show(const LoopResponse& response, const RunSettings& settings, const QString& positioner);
    // Up to four earlier runs; the others emptied.
    void SetOverlays(std::vector<LoopOverlay> overlays);
    // Where "Use proposed gains" hands the proposal: the positioner and its settings with the
    // proposed values.
    void SetGainsOffer(std::function<void(const QString&, const RunSettings&)> offer) {
        offerGains_ = std::move(offer);
    }

    QCustomPlot* Magnitude() const { return magnitude_; }
    QCustomPlot* Phase() const { return phase_; }
    QTableWidget* Figures() const { return table_; }
    QCPGraph* Graph(QCustomPlot* chart, LoopCurve curve) const;
    QCPGraph* OverlayGraph(QCustomPlot* chart, int index, LoopCurve curve) const;
    const QLabel& Reason() const { return *reason_; }

    void ProposeClick();   // "Propose": the gains for the typed bandwidth
    void UseGainsClick();  // "Use proposed gains"

private:
    QWidget* BuildProposal();
    void FillPresent();
    void FillProposal();
    void Draw(QCustomPlot* chart);

    LoopResponse response_;
    RunSettings settings_;
    QString positioner_;
    std::vector<LoopOverlay> overlays_;
    ProposalResult proposal_;
    std::function<void(const QString&, const RunSettings&)> offerGains_;
    QCustomPlot* magnitude_;
    QCustomPlot* phase_;
    QTableWidget* table_;
    QLineEdit* target_ = nullptr;
    QPushButton* propose_ = nullptr;
    QPushButton* useGains_ = nullptr;
    QLabel* reason_ = nullptr;
};

}  // namespace quorvel::servotest
