// system.ini comes from the controller. Any bytes give an analysis whose names fit the driver's
// buffers, and a rewritten file holds single-axis groups only, so reading it again asks for no
// second rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/systemini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::core;
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SystemIniAnalysis analysis = AnalyseSystemIni(file);
    for (const QByteArrayList* names : {&analysis.groups, &analysis.positioners}) {
        for (const QByteArray& name : *names) {
            if (static_cast<std::size_t>(name.size()) >= kXpsTextSize) std::abort();
        }
    }
    if (analysis.rewriteNeeded && AnalyseSystemIni(analysis.rewrittenFile).rewriteNeeded) {
        std::abort();
    }
    return 0;
}
