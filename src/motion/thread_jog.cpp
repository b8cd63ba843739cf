#include "motion/thread_jog.h"

#include <cmath>

#include "driver/xps_driver.h"
#include "motion/controllercall.h"

namespace quorvel::motion {

namespace {

// 1/s, jog acceleration over jog velocity: a press reaches its speed in 0.2 s.
constexpr double kAccelerationPerVelocity = 5;

}  // namespace

Jog::Jog(core::AppState& state, core::ConnectionPool& pool, int slot, double velocity, Kind kind,
         JogSlot& shared, BeforeCommand before, Done done)
    : MotionWorker(state, pool, slot, std::move(before)),
      velocity_(velocity),
      kind_(kind),
      shared_(shared),
      jogModeEnabled_(state.JogModeEnabled[slot]),
      done_(std::move(done)) {}

// The command goes out even when entering jog mode failed.
void Jog::Work() {
    Prepared();
    bool reached = false;
    WithSocket(pool_, kind_ == Kind::kRetry ? nullptr : "No socket usable for jog",
               [&](int socketId) {
                   if (velocity_ != 0) {
                       Press(socketId);
                       reached = true;
                   } else {
                       reached = Release(socketId);
                   }
               });
    const bool releaseLost = velocity_ == 0 && !reached && jogModeEnabled_.load();
    shared_.busy.store(false);
    done_(releaseLost);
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
// A disable the controller refuses means the group is not in jog mode: nothing jogs then.
bool Jog::Release(int socketId) {
    double acceleration = shared_.pressAcceleration.load();
    ReadAcceleration(socketId, &acceleration);
    if (Write(socketId, acceleration)) return true;
    const int result = GroupJogModeDisable(socketId, group_.c_str());
    if (result == 0) jogModeEnabled_.store(false);
    return Answered(result);
}

bool Jog::ReadAcceleration(int socketId, double* acceleration) {
    double velocityRead = 0;  // not used
    double accelerationRead = 0;
    if (!Check(GroupJogParametersGet(socketId, group_.c_str(), 1, &velocityRead, &accelerationRead),
               "Get jog parameters : ")) {
        return false;
    }
    *acceleration = accelerationRead;
    return true;
}

bool Jog::Write(int socketId, double acceleration) {
    return Check(GroupJogParametersSet(socketId, group_.c_str(), 1, &velocity_, &acceleration),
                 "Parameter jog : ");
}

bool Jog::Check(int result, const char* prefix) const {
    if (kind_ == Kind::kRetry) return result == 0;
    return Succeeded(pool_, result, prefix);
}

}  // namespace quorvel::motion
