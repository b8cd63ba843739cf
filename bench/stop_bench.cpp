// STOP ALL's latency: from the click on the stop button to the controller's answer to KillAll
// (an upper bound for KillAll leaving the program), against the in-process emulator. Idle, and
// with every lendable socket held by a call the controller is slow to answer (a busy, slow
// controller). Prints `stop latency ms:` with the median and the worst of the clicks.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/offscreen.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "emulator/emulator.h"
#include "motion/motioncommands.h"

namespace {

constexpr int kClicks = 40;
constexpr auto kSlowCall = std::chrono::milliseconds(3000);

// Clicks the button and handles events until the stop's answer came; the milliseconds taken.
double TimeOneStop(QPushButton& button, const quorvel::motion::MotionCommands& motion) {
    const int before = motion.Stops().Sent();
    QElapsedTimer timer;
    timer.start();
    button.click();
    while (motion.Stops().Sent() == before) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > 10000) return -1;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("stop latency ms: %-18s median %.3f  worst %.3f  (%zu clicks)\n", what,
                times[times.size() / 2], times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::OffscreenUnlessAsked();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    quorvel::emulator::EmulatorOptions options;
    options.port = 0;
    options.root = dir.filePath("xps").toStdString();
    quorvel::emulator::Emulator emulator(options);
    std::string error;
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    quorvel::core::ConnectionPool pool;
    pool.Configure("127.0.0.1", emulator.Port(), 1000);
    if (!pool.OpenControllerSockets()) return 1;
    quorvel::core::AppState state;
    state.simulationMode = false;
    auto motion = std::make_unique<quorvel::motion::MotionCommands>(state, pool);
    QPushButton stop("STOP ALL");
    QObject::connect(&stop, &QPushButton::clicked, [&] { motion->KillAllGroups(); });

    std::vector<double> idle;
    for (int i = 0; i < kClicks; ++i) idle.push_back(TimeOneStop(stop, *motion));
    Report("idle", idle);

    emulator.SetDelay("GroupStatusGet", kSlowCall);
    auto& tasks = quorvel::core::CurrentTasks();
    for (int socket = 0; socket < quorvel::core::ConnectionPool::kStopSocket; ++socket) {
        tasks.Run(nullptr, [&pool] {
            const int id = pool.AcquireSocket();
            int status = 0;
            GroupStatusGet(id, "GROUP1", &status);
            pool.ReleaseSocket(id);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool allLent = pool.AcquireSocket() < 0;
    std::vector<double> busy;
    for (int i = 0; i < kClicks; ++i) busy.push_back(TimeOneStop(stop, *motion));
    Report(allLent ? "all sockets busy" : "(sockets not all busy!)", busy);
    bool ended = false;
    tasks.WhenAllEnded(nullptr, [&ended] { ended = true; });
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    motion.reset();
    pool.CloseControllerSockets();
    emulator.Stop();
    return 0;
}
