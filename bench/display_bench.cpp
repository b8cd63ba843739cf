// The cost of one axis display refresh (Timer1Timer) with eight configured rows, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/main.h"
#include "bench/offscreen.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/thread_pos.h"
#include "platform/secretstore.h"

namespace {

using quorvel::core::AppState;

// The polled values are written here by hand, so a pass needs no controller; the stores are timed
// along with the refresh, since the loop never pauses the clock.
void BM_Timer1TimerEightRows(benchmark::State& state) {
    QTemporaryDir folder;
    AppState app;
    app.settingsPath = folder.filePath("XPS.INI");
    app.secrets = std::make_unique<quorvel::platform::SecretStore>(folder.filePath("key"));
    quorvel::core::ConnectionPool pool;
    quorvel::core::PositionPolling polling(app, pool);
    // Declared last, so it is destroyed before the polling, pool and state it was given.
    quorvel::app::TForm1 window(app, pool, polling);
    app.simulationMode = false;
    app.AxisCount = quorvel::core::kSlotCount;
    app.positionPolling.store(true);
    int pass = 0;
    for (auto _ : state) {
        // New values each pass, as a moving controller gives, so every edit really changes.
        for (int slot = 1; slot <= quorvel::core::kSlotCount; ++slot) {
            // Slot 3 on pass 2 gets 3.0002.
            app.PolledPosition[slot].store(slot + pass * 1e-4);
            app.PolledGroupStatus[slot].store(pass % 2 ? 12 : 44);
            // Passes 0, 3 and 6 give 0x100, the two between them 0, while the group status
            // alternates 44 and 12.
            app.PolledHardwareStatus[slot].store(pass % 3 ? 0 : 0x100);
        }
        window.Timer1Timer();
        ++pass;
    }
    app.positionPolling.store(false);
}
BENCHMARK(BM_Timer1TimerEightRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, whose constructor loads the platform plugin.
    quorvel::bench::OffscreenUnlessAsked();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
