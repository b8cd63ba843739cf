// A notebook sidecar is a file on the operator's disk. Any bytes give either a run whose
// numbers are all finite or a damaged entry with its reason, never both, never neither.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "servotest/notebook.h"

namespace {

// NaN and both infinities fail here; an empty list passes.
bool Finite(const std::vector<double>& values) {
    for (double value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// An absent settling time is checked as 0, so it passes, while one that is present must be finite
// like the rest.
bool Finite(const quorvel::servotest::NotebookRun& run) {
    const quorvel::servotest::RunSummary& s = run.summary;
    return Finite({run.samplePeriod, s.peakError, s.rmsError, s.overshoot, s.peakFrequency,
                   s.peakMagnitude, s.settlingTime.value_or(0), run.loop.bandLow,
                   run.loop.bandHigh}) &&
           Finite(run.settings.correctorValues) && Finite(run.settings.profile) &&
           Finite(run.settings.notch);
}

// A short write counts as failure. The file closes on return, which flushes it before the notebook
// is listed.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::servotest;
    // The statics are built once per process, in this order because the notebook needs the
    // folder's path and the last step needs the notebook's folder.
    static QTemporaryDir root;
    static const Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    static const bool made =
        QDir().mkpath(notebook.folder()) && WriteFile(notebook.folder() + "/run.MES", "measures");
    if (!made) std::abort();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Truncating replaces the previous input's sidecar, so the folder still holds a single run.
    if (!WriteFile(notebook.folder() + "/run.ini", bytes)) std::abort();
    std::vector<DamagedEntry> damaged;
    const std::vector<NotebookRun> runs = notebook.List(nullptr, &damaged);
    // With one run in the folder, a sum of 0 means it was lost and 2 that it was reported both
    // ways.
    if (runs.size() + damaged.size() != 1) std::abort();
    if (!damaged.empty() && (damaged[0].id != "run" || damaged[0].reason.isEmpty())) std::abort();
    if (!runs.empty() && (runs[0].id != "run" || !Finite(runs[0]))) std::abort();
    return 0;
}
