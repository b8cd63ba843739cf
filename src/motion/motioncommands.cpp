#include "motion/motioncommands.h"

#include <cstdint>
#include <memory>

#include "motion/move_absolut.h"
#include "motion/move_relative.h"
#include "motion/movesetup.h"
#include "platform/dialogs.h"

namespace quorvel::motion {

namespace {

constexpr std::int32_t kStatusNotInitialized = 0;  // what "STOP ALL" leaves in simulation mode

}  // namespace

MotionCommands::MotionCommands(core::AppState& state, core::ConnectionPool& pool)
    : state_(state),
      pool_(pool),
      stopLine_([](const QString& text) { platform::CurrentDialogs().Notify(text); }) {}

MotionCommands::~MotionCommands() {
    closing_ = true;
    reinit_.Close();
}

void MotionCommands::StartRelativeMove(int slot, double displacement, double speed) {
    if (closing_) return;
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(state_.SimulatedPosition[slot].load() + displacement);
        return;
    }
    workers_.Start(
        std::make_unique<Move_Relative>(state_, pool_, slot, displacement,
                                        MoveSetup(state_, pool_, slot, speed, kRelativeMoveTexts)));
}

void MotionCommands::StartAbsoluteMove(int slot, double target, double speed) {
    if (closing_) return;
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(target);
        return;
    }
    workers_.Start(
        std::make_unique<Move_absolut>(state_, pool_, slot, target, AbsoluteMoveRunning,
                                       MoveSetup(state_, pool_, slot, speed, kAbsoluteMoveTexts)));
}

// The re-initialisation's end comes first, so that nothing of it starts once the KillAll is on
// its way.
void MotionCommands::KillAllGroups() {
    reinit_.Stop();
    if (state_.simulationMode) {
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            state_.SimulatedStatus[slot].store(kStatusNotInitialized);
        }
    } else {
        stopLine_.Stop();
    }
    std::erase_if(stopListeners_, [](const StopListener& listener) { return !listener.context; });
    for (const StopListener& listener : std::vector(stopListeners_)) {
        if (listener.context) listener.run();
    }
}

void MotionCommands::OnStop(QObject* context, std::function<void()> listener) {
    stopListeners_.push_back({context, std::move(listener)});
}

// Not once closing has begun: a home search is a motion, which closing would then wait for.
void MotionCommands::ReinitAxes(const std::vector<int>& slotNumbers) {
    if (closing_) return;
    reinit_.Start(slotNumbers);
}

// The re-initialisation is closed first so that it starts no call while the jog releases go
// out; the jog releases need workers of their own, so they go before the set closes.
void MotionCommands::EndAll(QObject* context, std::function<void()> then) {
    closing_ = true;
    reinit_.Close();
    QPointer<QObject> alive(context);
    jog_.EndAll([this, alive, context, then = std::move(then)]() mutable {
        if (!alive) return;
        reinit_.EndAll([this, alive, context, then = std::move(then)]() mutable {
            if (alive) workers_.EndAll(context, std::move(then));
        });
    });
}

}  // namespace quorvel::motion
