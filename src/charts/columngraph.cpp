#include "charts/columngraph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::charts {

namespace {

// Where a linear axis puts a coordinate, in px, without QCPAxis's checks on every point, and
// the pixel bands it falls in: each band one pixel wide, the first starting at `bandStart`.
class PixelMap {
public:
    PixelMap(const QCPAxis* axis, double bandStart)
        : origin_(axis->range().lower),
          start_(axis->coordToPixel(origin_) - bandStart),
          perUnit_(axis->coordToPixel(origin_ + 1) - axis->coordToPixel(origin_)),
          perPixel_(1 / perUnit_) {}
    double Band(double coordinate) const {
        return std::floor(start_ + (coordinate - origin_) * perUnit_);
    }
    // The lowest and highest coordinates of a band, whichever way the axis runs.
    std::pair<double, double> Span(double band) const {
        return std::minmax({Coordinate(band), Coordinate(band + 1)});
    }

private:
    double Coordinate(double band) const { return origin_ + (band - start_) * perPixel_; }

    double origin_;
    double start_;     // px
    double perUnit_;   // px
    double perPixel_;  // coordinate units
};

// An aliased line steps from pixel column to column and lights in each the row nearest to it:
// columns start at whole pixels, rows are centred on them.
constexpr double kColumnStart = 0;  // px
constexpr double kRowStart = -0.5;  // px

using DataIterator = QCPGraphDataContainer::const_iterator;

// The line through the points handed to it, in their order; of a stretch along one pixel row
// it keeps only the two ends, which light the same pixels.
class RowLine {
public:
    RowLine(QVector<QCPGraphData>* line, const QCPAxis* valueAxis)
        : line_(line), rows_(valueAxis, kRowStart) {}

    void Add(const QCPGraphData& point) {
        if (!InRow(point.value)) {
            row_ = rows_.Span(rows_.Band(point.value));
            alongRow_ = false;
        } else if (alongRow_) {
            line_->last() = point;
            return;
        } else {
            alongRow_ = true;
        }
        line_->append(point);
    }
    // The first point from `it` on that leaves the row of the stretch the line ends with; the
    // stretch goes on to the point before it.
    DataIterator SkipAlongRow(DataIterator it, const DataIterator& end) {
        if (!alongRow_) return it;
        const auto start = it;
        while (it != end && InRow(it->value)) ++it;
        if (it != start) line_->last() = *(it - 1);
        return it;
    }

private:
    bool InRow(double value) const { return value >= row_.first && value <= row_.second; }

    QVector<QCPGraphData>* line_;
    const PixelMap rows_;
    // The values of the last point's row.
    std::pair<double, double> row_{std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::quiet_NaN()};
    bool alongRow_ = false;  // the last two points both in it
};

// The points of one pixel column that its line must pass through.
struct Column {
    DataIterator lowest;
    DataIterator highest;
    DataIterator last;
};

// From `first` on, the points with keys below `columnEnd`.
Column ScanColumn(DataIterator first, const DataIterator& end, double columnEnd) {
    Column column{first, first, first};
    double low = first->value;  // kept apart: reading it through the iterators is slower
    double high = low;
    for (auto it = first + 1; it != end && it->key < columnEnd; ++it) {
        if (it->value < low) {
            low = it->value;
            column.lowest = it;
        }
        if (it->value > high) {
            high = it->value;
            column.highest = it;
        }
        column.last = it;
    }
    return column;
}

}  // namespace

ColumnGraph::ColumnGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

QCPRange ColumnGraph::getValueRange(bool& found, QCP::SignDomain domain,
                                    const QCPRange& inKeyRange) const {
    if (domain != QCP::sdBoth || inKeyRange != QCPRange()) {
        return QCPGraph::getValueRange(found, domain, inKeyRange);
    }
    double lower = std::numeric_limits<double>::infinity();
    double upper = -lower;
    for (const QCPGraphData& point : *data()) {  // NaN compares false: skipped
        lower = std::min(lower, point.value);
        upper = std::max(upper, point.value);
    }
    found = lower <= upper;
    return found ? QCPRange(lower, upper) : QCPRange();
}

void ColumnGraph::getOptimizedLineData(QVector<QCPGraphData>* line, const DataIterator& begin,
                                       const DataIterator& end) const {
    const PixelMap columns(keyAxis(), kColumnStart);
    RowLine out(line, valueAxis());
    for (auto first = begin; first != end;) {
        const Column column = ScanColumn(first, end, columns.Span(columns.Band(first->key)).second);
        const auto [earlier, later] = std::minmax(column.lowest, column.highest);
        const std::array<DataIterator, 4> shown{first, earlier, later, column.last};
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i == 0 || shown[i] != shown[i - 1]) out.Add(*shown[i]);
        }
        first = out.SkipAlongRow(column.last + 1, end);
    }
}

void ColumnGraph::getOptimizedScatterData(QVector<QCPGraphData>* marks, DataIterator begin,
                                          DataIterator end) const {
    if (end - begin <= kMostMarks) QCPGraph::getOptimizedScatterData(marks, begin, end);
}

}  // namespace quorvel::charts
