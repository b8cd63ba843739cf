#include "motioncommands.h"

#include <session.h>
#include <xps_driver.h>

#include <memory>

#include "controllercall.h"
#include "move_absolut.h"
#include "move_relative.h"

namespace quorvel::motion {

namespace {

constexpr std::int32_t kStatusNotInitialized = 0;  // what "STOP ALL" leaves in simulation mode
constexpr std::int32_t kStatusReadyFromHoming = 12;
const char* const kNoSocketForRelative = "No Socket usable for relative moving";

}  // namespace

// The texts in which the two kinds of move differ.
struct MotionCommands::MoveTexts {
    const char* noSocketToLeaveJog;  // nullptr: nothing is shown
    const char* disableJogPrefix;
    const char* noSocket;
};

MotionCommands::MotionCommands(core::AppState& state, core::ConnectionPool& pool)
    : state_(state),
      pool_(pool),
      stopLine_([](const QString& text) { platform::CurrentDialogs().Notify(text); }) {}

MotionCommands::~MotionCommands() {
    EndAll();
}

void MotionCommands::StartRelativeMove(int slot, double displacement, double speed) {
    if (closing_) return;
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(state_.SimulatedPosition[slot].load() + displacement);
        return;
    }
    static const MoveTexts kTexts{kNoSocketForRelative, "Disable Jog : ", kNoSocketForRelative};
    if (!PrepareMove(slot, speed, kTexts)) return;
    workers_.Start(std::make_unique<Move_Relative>(state_, pool_, slot, displacement));
}

void MotionCommands::StartAbsoluteMove(int slot, double target, double speed) {
    if (closing_) return;
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(target);
        return;
    }
    static const MoveTexts kTexts{nullptr,
                                  "Disable jog : ", "No Socket usable for absolute moving"};
    if (!PrepareMove(slot, speed, kTexts)) return;
    workers_.Start(
        std::make_unique<Move_absolut>(state_, pool_, slot, target, AbsoluteMoveRunning));
}

bool MotionCommands::PrepareMove(int slot, double speed, const MoveTexts& texts) {
    if (state_.JogModeEnabled[slot].load()) LeaveJogMode(slot, texts);
    return WithSocket(pool_, texts.noSocket,
                      [&](int socketId) { WriteProfileSpeed(socketId, slot, speed); });
}

// A failure leaves the flag set; the move is still sent.
void MotionCommands::LeaveJogMode(int slot, const MoveTexts& texts) {
    core::LeaveJogMode(state_, pool_, slot, texts.noSocketToLeaveJog, texts.disableJogPrefix);
}

// The speed becomes the profile's velocity; acceleration and jerk times stay as read. When the
// profile cannot be read nothing is written, since there are no values to keep.
void MotionCommands::WriteProfileSpeed(int socketId, int slot, double speed) {
    const char* positioner = state_.PositionerName[slot].c_str();
    double velocity = 0;
    double acceleration = 0;
    double minimumJerkTime = 0;
    double maximumJerkTime = 0;
    if (!Succeeded(pool_,
                   PositionerSGammaParametersGet(socketId, positioner, &velocity, &acceleration,
                                                 &minimumJerkTime, &maximumJerkTime),
                   "Get Acc : ")) {
        return;
    }
    Succeeded(pool_,
              PositionerSGammaParametersSet(socketId, positioner, speed, acceleration,
                                            minimumJerkTime, maximumJerkTime),
              "Set speed : ");
}

void MotionCommands::KillAllGroups() {
    if (state_.simulationMode) {
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            state_.SimulatedStatus[slot].store(kStatusNotInitialized);
        }
        return;
    }
    stopLine_.Stop();
}

// Not once closing has begun: a home search is a motion, which closing would then wait for.
void MotionCommands::ReinitAxis(int slot) {
    if (closing_) return;
    state_.JogModeEnabled[slot].store(false);
    if (state_.simulationMode) {
        state_.SimulatedPosition[slot].store(0);
        state_.SimulatedStatus[slot].store(kStatusReadyFromHoming);
        return;
    }
    const char* group = state_.GroupName[slot].c_str();
    // Each call only once the one before has succeeded.
    WithSocket(pool_, "No Socket usable for re-init", [&](int socketId) {
        if (Succeeded(pool_, GroupKill(socketId, group), "Kill Group Error : ") &&
            Succeeded(pool_, GroupInitialize(socketId, group), "Initialisation Error : ")) {
            Succeeded(pool_, GroupHomeSearch(socketId, group), "Home Search Error : ");
        }
    });
}

// The jog releases go out before the set closes: they need workers of their own.
void MotionCommands::EndAll() {
    closing_ = true;
    jog_.EndAll();
    workers_.EndAll();
}

}  // namespace quorvel::motion
