// The setup dialog's number texts and the charts' CSV.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "chartmenu.h"
#include "setupviewer.h"

namespace quorvel::gathering {
namespace {

TEST(SetupNumberText, ThreeDecimalsSixSignificantDigitsExponentBeyond) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.000"},
        {0, "0.000"},
        {1.23456, "1.235"},
        {-2.5, "-2.500"},
        {0.0004, "0.000"},
        {-0.0004, "0.000"},
        {123456.7, "123457.000"},
        {1234.5678, "1234.570"},
        {999999, "999999.000"},
        {1234567, "1.23457E6"},
        {-1e9, "-1E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SetupNumberText(c.value), c.text) << c.value;
}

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

TEST(ChartCsv, TimeColumnTakesTheBottomAxisLabel) {
    QCustomPlot chart;
    chart.xAxis->setLabel("T");
    chart.addGraph()->setName("Pos");
    EXPECT_EQ(ChartCsv(chart), "T,Pos\r\n");
}

}  // namespace
}  // namespace quorvel::gathering
