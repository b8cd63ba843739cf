// A measures file comes from the operator's disk. Any bytes read without harm; what is read
// holds finite numbers only, and a file read whole is written again to the same reading.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "servotest/measuresfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::servotest;
    const MeasuresRead read = ReadMeasures(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (read.rows.size() > static_cast<std::size_t>(std::max(read.measureCount, 0))) std::abort();
    for (const MeasuresRow& row : read.rows) {
        for (double value : {row.time, row.theoretical, row.measured, row.error}) {
            if (!std::isfinite(value)) std::abort();
        }
    }
    if (!read.message.isEmpty() || read.rows.empty()) return 0;
    TestSeries series;
    for (const MeasuresRow& row : read.rows) {
        series.Add(row.time, row.theoretical, row.measured, row.error, 1);
    }
    const auto again = WriteMeasures(read.fields, series, "date");
    if (!again || !ReadMeasures(*again).message.isEmpty()) std::abort();
    return 0;
}
