/*
 * Prepares a slot for a move: jog mode is left first if its flag is set, then the positioner's
 * profile is read and written back with the new speed, both over one socket. The caller sends the
 * move only if this returns true.
 */
#include "motion/movesetup.h"

#include "core/session.h"
#include "driver/xps_driver.h"
#include "motion/controllercall.h"

namespace quorvel::motion {

namespace {

const char* const kNoSocketForRelative = "No Socket usable for relative moving";

}  // namespace

const MoveTexts kRelativeMoveTexts{kNoSocketForRelative, "Disable Jog : ", kNoSocketForRelative};
const MoveTexts kAbsoluteMoveTexts{nullptr,
                                   "Disable jog : ", "No Socket usable for absolute moving"};

// Keeps the address of `texts`, which must therefore outlive every copy of the setup; the two
// constants above do.
MoveSetup::MoveSetup(core::AppState& state, core::ConnectionPool& pool, int slot, double speed,
                     const MoveTexts& texts)
    : state_(state),
      pool_(pool),
      slot_(slot),
      speed_(speed),
      positioner_(state.PositionerName[slot]),
      texts_(&texts) {}

bool MoveSetup::operator()() const {
    if (state_.JogModeEnabled[slot_].load()) {
        core::LeaveJogMode(state_, pool_, slot_, texts_->noSocketToLeaveJog,
                           texts_->disableJogPrefix);
    }
    // Only a missing socket gives false. A refused profile read or write is reported but still
    // gives true, so the move goes out at the speed the profile already has.
    return WithSocket(pool_, texts_->noSocket, [&](int socketId) { WriteProfileSpeed(socketId); });
}

// The speed becomes the profile's velocity; acceleration and jerk times stay as read. When the
// profile cannot be read nothing is written, since there are no values to keep.
void MoveSetup::WriteProfileSpeed(int socketId) const {
    // With a speed of 2 and a profile read as velocity 5, acceleration 20, the write below sends 2
    // and 20; the velocity read is dropped.
    double velocity = 0;
    double acceleration = 0;
    double minimumJerkTime = 0;
    double maximumJerkTime = 0;
    if (!Succeeded(pool_,
                   PositionerSGammaParametersGet(socketId, positioner_.c_str(), &velocity,
                                                 &acceleration, &minimumJerkTime, &maximumJerkTime),
                   "Get Acc : ")) {
        return;
    }
    Succeeded(pool_,
              PositionerSGammaParametersSet(socketId, positioner_.c_str(), speed_, acceleration,
                                            minimumJerkTime, maximumJerkTime),
              "Set speed : ");
}

}  // namespace quorvel::motion
