// A line graph of many points drawn from what each pixel column shows of them, so that a
// million points draw as fast as a few thousand; the graph keeps every point.
#pragma once

#include <qcustomplot.h>

namespace quorvel::charts {

// The line: in each pixel column its first, lowest, highest and last points, in their order, and
// of a stretch along one pixel row only its ends. With a 1 px pen not antialiased, this line
// lights the pixels one through all points would, give or take one where it changes row. The
// point marks only while they can be told apart: where more than kMostMarks points are in
// sight, they would cover the line's whole width and take seconds to draw, and none is drawn.
class ColumnGraph : public QCPGraph {
public:
    static constexpr int kMostMarks = 5000;  // a servo test's 4000 points keep theirs

    // Owned by the axes' chart, as a graph it adds.
    ColumnGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // One pass without QCPDataContainer's per-point checks, for the charts' rescaling.
    QCPRange getValueRange(bool& found, QCP::SignDomain domain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    // Between `begin` and `end`: the visible points and one more on each side.
    void getOptimizedLineData(QVector<QCPGraphData>* line,
                              const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;
    void getOptimizedScatterData(QVector<QCPGraphData>* marks,
                                 QCPGraphDataContainer::const_iterator begin,
                                 QCPGraphDataContainer::const_iterator end) const override;
};

}  // namespace quorvel::charts
