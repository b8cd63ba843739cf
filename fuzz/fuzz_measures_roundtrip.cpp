// Any finite values written into a measures file read back as the file's fields show them:
// the fixed fields to their six decimals, the error field to its fifteen digits. A value that
// is not finite is refused at writing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "servotest/measuresfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::servotest;
    const std::size_t rows = size / (4 * sizeof(double));
    std::vector<double> values(rows * 4);
    if (rows > 0) std::memcpy(values.data(), data, values.size() * sizeof(double));
    TestSeries series;
    bool finite = true;
    for (std::size_t i = 0; i < rows; ++i) {
        const double* row = &values[i * 4];
        series.Add(row[0], row[1], row[2], row[3], 1);
        for (int field = 0; field < 4; ++field) finite = finite && std::isfinite(row[field]);
    }
    QString refusal;
    const auto bytes = WriteMeasures({"A", "0", "1", "1", "1", "1"}, series, "date", &refusal);
    if (!finite) {
        if (bytes || refusal.isEmpty()) std::abort();
        return 0;
    }
    if (!bytes) std::abort();
    const MeasuresRead read = ReadMeasures(*bytes);
    if (!read.message.isEmpty() || read.rows.size() != rows) std::abort();
    for (std::size_t i = 0; i < rows; ++i) {
        const double* row = &values[i * 4];
        const MeasuresRow& back = read.rows[i];
        if (FixedField(back.time) != FixedField(row[0]) ||
            FixedField(back.theoretical) != FixedField(row[1]) ||
            FixedField(back.measured) != FixedField(row[2]) ||
            ExponentField(back.error) != ExponentField(row[3])) {
            std::abort();
        }
    }
    return 0;
}
