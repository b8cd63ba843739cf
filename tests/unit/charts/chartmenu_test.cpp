// The charts' CSV: the visible graphs, one row per x of any of them.
#include "charts/chartmenu.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>

namespace quorvel::charts {
namespace {

TEST(ChartCsv, OneRowPerTimeOfAnyVisibleGraphEmptyCellsWhereOneHasNone) {
    QCustomPlot chart;
    QCPGraph* current = chart.addGraph();
    current->setName("GROUP1_POS_CurrentPosition");
    current->setData({0, 0.5, 1}, {1.5, -2.25, 1.0 / 3}, true);
    QCPGraph* hidden = chart.addGraph();
    hidden->setName("hidden");
    hidden->setData({0.25}, {9}, true);
    hidden->setVisible(false);
    QCPGraph* reference = chart.addGraph();
    reference->setName("a \"quoted\", name");
    reference->setData({0, 0.25, 1}, {1e-9, 123456789012345.0, 7}, true);
    EXPECT_EQ(ChartCsv(chart),
              "Time,GROUP1_POS_CurrentPosition,\"a \"\"quoted\"\", name\"\r\n"
              "0,1.5,1e-09\r\n"
              "0.25,,1.23456789012e+14\r\n"
              "0.5,-2.25,\r\n"
              "1,0.333333333333,7\r\n");
}

// A NaN breaks a line where a graph has no data (a bin not measured): its cell stays empty.
TEST(ChartCsv, ABreakInALineLeavesItsCellEmpty) {
    QCustomPlot chart;
    chart.addGraph()->setName("T");
    chart.graph(0)->setData({1, 2, 3}, {-1, std::nan(""), -3}, true);
    EXPECT_EQ(ChartCsv(chart), "Time,T\r\n1,-1\r\n2,\r\n3,-3\r\n");
}

TEST(ChartCsv, TimeColumnTakesTheBottomAxisLabel) {
    QCustomPlot chart;
    chart.xAxis->setLabel("T");
    chart.addGraph()->setName("Pos");
    EXPECT_EQ(ChartCsv(chart), "T,Pos\r\n");
}

}  // namespace
}  // namespace quorvel::charts
