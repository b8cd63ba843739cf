// What every chart of the program offers beyond drawing: a context menu with "Save image…"
// (PNG at the chart's size) and "Save data…" (CSV), dragging to pan, the wheel to zoom, and a
// double click to show everything again.
#pragma once

#include <QByteArray>

class QCustomPlot;
class QMenu;
class QWidget;

namespace quorvel::charts {

// Right click on the chart opens the menu of CreateChartMenu; pan, zoom and double click too.
void InstallChartMenu(QCustomPlot* chart);

// The menu with its two actions ("SaveImage", "SaveData" as object names), owned by `parent`.
QMenu* CreateChartMenu(QCustomPlot* chart, QWidget* parent);

// The visible graphs as CSV: a time column headed by the bottom axis' label ("Time" without
// one), then one column per visible graph headed by its name. One row per x of any of them;
// a graph with no point at that x, or a NaN there (a break in its line), leaves its cell
// empty. "." decimals, 12 significant digits, CR LF line ends.
QByteArray ChartCsv(const QCustomPlot& chart);

}  // namespace quorvel::charts
