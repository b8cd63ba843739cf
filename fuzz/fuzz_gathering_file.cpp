// A gathering file comes from the controller, the reference file from the temporary folder.
// Any bytes read into at most ten series, each in the order of the times, and a table whose
// current column stays within it.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gathering/gatheringfile.h"
#include "platform/inifile.h"

namespace {

void Check(const quorvel::gathering::ChartUpdate& update,
           const quorvel::gathering::ColumnTable& table) {
    using namespace quorvel::gathering;
    if (update.series.size() > static_cast<std::size_t>(kSeriesCount)) std::abort();
    if (table.columnCount < 0 || table.columnCount > kSeriesCount) std::abort();
    for (const SeriesContent& content : update.series) {
        if (content.series < 1 || content.series > kSeriesCount) std::abort();
        const SeriesPoints& points = content.points;
        // The period's sign orders the times: rising, or falling for a negative one, which the
        // chart sorts.
        bool rising = true;
        bool falling = true;
        for (qsizetype i = 1; i < points.size(); ++i) {
            rising = rising && points[i].key >= points[i - 1].key;
            falling = falling && points[i].key <= points[i - 1].key;
        }
        if (!rising && !falling) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::gathering;
    static QTemporaryDir folder;
    // No settings file: every column takes the defaults.
    static const quorvel::platform::IniFile settings(folder.filePath("XPS.INI"),
                                                     quorvel::platform::IniFile::Mode::kSnapshot);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ColumnTable table;
    Check(ReadGathering(text, settings, table), table);
    Check(ReadReference(text, settings, table), table);
    return 0;
}
