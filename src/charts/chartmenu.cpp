/*
 * Gives a chart mouse zooming and dragging, and a context menu that saves it as a PNG image or as
 * CSV data. Both save actions ask for a path first, then build the whole file in memory and hand
 * it to WriteWhole, which reports a failure in a message box. ChartCsv merges the visible graphs
 * into one table, with a row for each distinct key and a column for each graph.
 */
#include "charts/chartmenu.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/csvwriter.h"
#include "platform/dialogs.h"
#include "platform/wholefile.h"

namespace quorvel::charts {

namespace {

constexpr int kCsvDigits = 12;  // significant digits of the saved values

void AppendNumber(platform::CsvWriter& out, double value) {
    // Twelve digits with sign, point and exponent take at most 19 characters, so 32 are enough.
    // std::to_chars ignores the locale, so the decimal sign is a point everywhere.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, kCsvDigits);
    out.Plain(QByteArrayView(buffer.data(), result.ptr - buffer.data()));
}

std::vector<QCPGraph*> VisibleGraphs(const QCustomPlot& chart) {
    std::vector<QCPGraph*> graphs;
    for (int i = 0; i < chart.graphCount(); ++i) {
        // Hidden graphs are left out here, so they add neither a column nor rows of their own.
        if (chart.graph(i)->visible()) graphs.push_back(chart.graph(i));
    }
    return graphs;
}

std::vector<double> AllKeys(const std::vector<QCPGraph*>& graphs) {
    std::vector<double> keys;
    for (const QCPGraph* graph : graphs) {
        for (const QCPGraphData& point : *graph->data()) keys.push_back(point.key);
    }
    std::sort(keys.begin(), keys.end());
    // unique drops only neighbours, hence the sort before it. Keys 0, 1, 2 and 1, 3 become 0, 1,
    // 2, 3; keys that differ in the last bit stay separate rows.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The chart as its own PNG export draws it, at 96 dots per inch.
QByteArray PngOf(QCustomPlot& chart) {
    constexpr int kDotsPerMeter = int(96 / 0.0254);
    QImage image = chart.toPixmap(chart.width(), chart.height()).toImage();
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    QByteArray png;
    QBuffer buffer(&png);
    // Empty bytes stand for failure, which WriteWhole turns into its message.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return png;
}

// The operator's file whole or as it was.
void WriteWhole(const QString& path, const QByteArray& bytes) {
    // This reason stands when there are no bytes, as WriteWholeFile is then not called.
    QString reason = QStringLiteral("the data could not be made");
    if (!bytes.isEmpty() && platform::WriteWholeFile(path, bytes, &reason)) return;
    platform::CurrentDialogs().Message(QStringLiteral("Cannot write %1: %2").arg(path, reason));
}

void SaveImage(QCustomPlot* chart) {
    const QString path = platform::CurrentDialogs().SaveFileName(
        QStringLiteral("Save image"), QStringLiteral("PNG image (*.png)"), QStringLiteral("png"),
        QString());
    if (path.isEmpty()) return;
    WriteWhole(path, PngOf(*chart));
}

void SaveData(const QCustomPlot* chart) {
    const QString path = platform::CurrentDialogs().SaveFileName(QStringLiteral("Save data"),
                                                                 QStringLiteral("CSV (*.csv)"),
                                                                 QStringLiteral("csv"), QString());
    if (path.isEmpty()) return;
    WriteWhole(path, ChartCsv(*chart));
}

}  // namespace

void InstallChartMenu(QCustomPlot* chart) {
    chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QObject::connect(chart, &QCustomPlot::mouseDoubleClick, chart, [chart] {
        // Undoes dragging and zooming; true fits the axes to the visible graphs only.
        chart->rescaleAxes(true);
        chart->replot();
    });
    // customContextMenuRequested is emitted only under this policy.
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(chart, &QWidget::customContextMenuRequested, chart,
                     [chart](const QPoint& position) {
                         QMenu* menu = CreateChartMenu(chart, chart);
                         // popup returns at once, so the menu must outlive this call. Without the
                         // attribute each closed menu would stay with the chart until the chart
                         // goes.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(chart->mapToGlobal(position));
                     });
}

QMenu* CreateChartMenu(QCustomPlot* chart, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The chart is also the context object, so the connection ends with it and the lambda cannot
    // run on a destroyed chart.
    QAction* image =
        menu->addAction(QStringLiteral("Save image…"), chart, [chart] { SaveImage(chart); });
    image->setObjectName(QStringLiteral("SaveImage"));
    QAction* data =
        menu->addAction(QStringLiteral("Save data…"), chart, [chart] { SaveData(chart); });
    data->setObjectName(QStringLiteral("SaveData"));
    return menu;
}

// A chart without visible graphs still gives the heading row.
QByteArray ChartCsv(const QCustomPlot& chart) {
    const std::vector<QCPGraph*> graphs = VisibleGraphs(chart);
    // Headings are quoted only when they must be.
    platform::CsvWriter out(platform::CsvWriter::Quoting::kWhenNeeded);
    const QString timeLabel = chart.xAxis->label();
    out.Text(timeLabel.isEmpty() ? QStringLiteral("Time") : timeLabel);
    for (const QCPGraph* graph : graphs) out.Text(graph->name());
    out.EndRow();
    // One position per graph, moving only forward. This works because the graph data and the keys
    // are both in ascending order, and it spares a search for each cell.
    std::vector<QCPGraphDataContainer::const_iterator> next;
    for (const QCPGraph* graph : graphs) next.push_back(graph->data()->constBegin());
    for (const double key : AllKeys(graphs)) {
        AppendNumber(out, key);
        for (std::size_t i = 0; i < graphs.size(); ++i) {
            const auto end = graphs[i]->data()->constEnd();
            while (next[i] != end && next[i]->key < key) ++next[i];
            // A NaN breaks the line where there is no data: its cell stays empty.
            if (next[i] != end && next[i]->key == key && !std::isnan(next[i]->value)) {
                AppendNumber(out, next[i]->value);
            } else {
                // The empty cell keeps later columns in place: with A at keys 0 and 1 and B at 1
                // only, row 0 has A's value and an empty cell, row 1 has both.
                out.Plain({});
            }
            // Moves on after a NaN too, since its key has had its row.
            if (next[i] != end && next[i]->key == key) ++next[i];
        }
        out.EndRow();
    }
    return out.Bytes();
}

}  // namespace quorvel::charts
