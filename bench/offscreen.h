// The benchmarks draw windows but need no display: offscreen unless QT_QPA_PLATFORM says
// otherwise, so they run as they are on a machine without one. Before the QApplication.
#pragma once

#include <QtGlobal>

namespace quorvel::bench {

inline void OffscreenUnlessAsked() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace quorvel::bench
