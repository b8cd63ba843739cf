#include "thread_jog.h"

#include <xps_driver.h>

#include <cmath>

#include "controllercall.h"

namespace quorvel::motion {

namespace {

// 1/s, jog acceleration over jog velocity: a press reaches its speed in 0.2 s.
constexpr double kAccelerationPerVelocity = 5;

}  // namespace

Jog::Jog(core::AppState& state, core::ConnectionPool& pool, int slot, double velocity,
         JogSlot& shared, std::function<void()> done)
    : MotionWorker(state, pool, slot),
      velocity_(velocity),
      shared_(shared),
      jogModeEnabled_(state.JogModeEnabled[slot]),
      done_(std::move(done)) {}

void Jog::Work() {
    WithSocket(pool_, "No socket usable for jog", [&](int socketId) {
        if (velocity_ != 0) {
            Press(socketId);
        } else {
            Release(socketId);
        }
    });
    shared_.busy.store(false);
    done_();
}

// Without the read nothing is written: the group is left as it was.
void Jog::Press(int socketId) {
    double unused = 0;
    if (!ReadAcceleration(socketId, &unused)) return;
    const double acceleration = std::abs(kAccelerationPerVelocity * velocity_);
    if (Write(socketId, acceleration)) shared_.pressAcceleration.store(acceleration);
}

// A release always brings the group to rest: on the ramp read back, normally the press's; on
// the press's own when the read fails; and when velocity 0 is refused, by leaving jog mode, where
// the controller brakes. The refusal has been shown, so the disable adds no message of its own.
void Jog::Release(int socketId) {
    double acceleration = shared_.pressAcceleration.load();
    ReadAcceleration(socketId, &acceleration);
    if (Write(socketId, acceleration)) return;
    if (GroupJogModeDisable(socketId, group_.c_str()) == 0) jogModeEnabled_.store(false);
}

bool Jog::ReadAcceleration(int socketId, double* acceleration) {
    double velocityRead = 0;  // not used
    double accelerationRead = 0;
    if (!Succeeded(
            pool_,
            GroupJogParametersGet(socketId, group_.c_str(), 1, &velocityRead, &accelerationRead),
            "Get jog parameters : ")) {
        return false;
    }
    *acceleration = accelerationRead;
    return true;
}

bool Jog::Write(int socketId, double acceleration) {
    return Succeeded(pool_,
                     GroupJogParametersSet(socketId, group_.c_str(), 1, &velocity_, &acceleration),
                     "Parameter jog : ");
}

}  // namespace quorvel::motion
