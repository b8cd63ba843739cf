/*
 * Re-homes motion groups one at a time from a queue kept on the window's thread. Start fills the
 * queue and sets RunNext going; RunNext hands one slot's controller calls to a task, whose end
 * calls RunNext again until nothing is left and Ended goes out. The stop counter and the closing
 * flag are atomics because Send reads them between calls on the task's thread.
 */
#include "motion/reinitialisation.h"

#include <cstdint>

#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "motion/controllercall.h"

namespace quorvel::motion {

namespace {

constexpr std::int32_t kStatusReadyFromHoming = 12;

struct Step {
    int (*call)(int socketId, const char* group);
    const char* failurePrefix;
};
// In this order, each only once the one before has succeeded, with no pause between them.
constexpr Step kSteps[] = {
    {GroupKill, "Kill Group Error : "},
    {GroupInitialize, "Initialisation Error : "},
    {GroupHomeSearch, "Home Search Error : "},
};

}  // namespace

Reinitialisation::Reinitialisation(core::AppState& state, core::ConnectionPool& pool)
    : state_(state), pool_(pool) {}

Reinitialisation::~Reinitialisation() {
    Close();
    // The task's calls use this object and pool_, so destruction blocks until calling_ is false.
    calling_.wait(true);
}

void Reinitialisation::Start(const std::vector<int>& slotNumbers) {
    if (closing_.load()) return;
    for (const int slot : slotNumbers) {
        if (state_.simulationMode) {
            Simulate(slot);
        } else {
            // Stamped with the current count: a request made at 3 is dropped once a Stop makes it
            // 4, while one made afterwards carries 4 and runs.
            queue_.push_back({slot, stops_.load()});
        }
    }
    // While a slot is under way its task's end picks up the new entries; starting here too would
    // run two slots at once.
    if (!running_ && !queue_.empty()) RunNext();
}

void Reinitialisation::Stop() {
    stops_.fetch_add(1);
}

void Reinitialisation::EndAll(std::function<void()> ended) {
    Close();
    if (!running_) {
        ended();
        return;
    }
    // Closing makes every queued request count as dropped, so the next RunNext empties the queue
    // and emits Ended.
    connect(this, &Reinitialisation::Ended, this, std::move(ended), Qt::SingleShotConnection);
}

void Reinitialisation::Simulate(int slot) {
    state_.JogModeEnabled[slot].store(false);
    state_.SimulatedPosition[slot].store(0);
    state_.SimulatedStatus[slot].store(kStatusReadyFromHoming);
}

void Reinitialisation::RunNext() {
    while (!queue_.empty() && Dropped(queue_.front().stopsWhenAsked)) queue_.pop_front();
    if (queue_.empty()) {
        running_ = false;
        emit Ended();
        return;
    }
    const Request request = queue_.front();
    queue_.pop_front();
    running_ = true;
    state_.JogModeEnabled[request.slot].store(false);
    const std::string group = state_.GroupName[request.slot].c_str();
    emit Progress(request.slot, QString::fromStdString(group));
    // Set before the hand-over, so the destructor also waits for a task that has not begun.
    calling_.store(true);
    core::CurrentTasks().Run(
        this,
        [this, group, request] {
            Send(group, request.stopsWhenAsked);
            calling_.store(false);
            calling_.notify_all();
        },
        [this] { RunNext(); });
}

void Reinitialisation::Send(const std::string& group, int stopsWhenAsked) {
    WithSocket(pool_, "No Socket usable for re-init", [&](int socketId) {
        for (const Step& step : kSteps) {
            if (Dropped(stopsWhenAsked)) return;
            if (!Succeeded(pool_, step.call(socketId, group.c_str()), step.failurePrefix)) return;
        }
    });
}

bool Reinitialisation::Dropped(int stopsWhenAsked) const {
    return closing_.load() || stops_.load() != stopsWhenAsked;
}

}  // namespace quorvel::motion
