#include "thread_jog.h"

#include <xps_driver.h>

#include <cmath>

#include "controllercall.h"

namespace quorvel::motion {

namespace {

constexpr double kAccelerationPerVelocity = 5;  // 1/s, jog acceleration over jog velocity

// Five times the velocity's magnitude, so a press reaches its speed in 0.2 s; a release (0)
// keeps the acceleration read, normally the press's, so the group comes to rest on that ramp.
double JogAcceleration(double velocity, double accelerationRead) {
    return velocity != 0 ? std::abs(kAccelerationPerVelocity * velocity) : accelerationRead;
}

}  // namespace

Jog::Jog(const core::AppState& state, core::ConnectionPool& pool, int slot, double velocity,
         std::atomic<bool>& busy)
    : MotionWorker(state, pool, slot), velocity_(velocity), busy_(busy) {}

void Jog::Work() {
    WithSocket(pool_, "No socket usable for jog", [&](int socketId) {
        double velocityRead = 0;  // not used: only the acceleration is kept
        double acceleration = 0;
        if (!Succeeded(
                pool_,
                GroupJogParametersGet(socketId, group_.c_str(), 1, &velocityRead, &acceleration),
                "Get jog parameters : ")) {
            return;
        }
        acceleration = JogAcceleration(velocity_, acceleration);
        Succeeded(pool_,
                  GroupJogParametersSet(socketId, group_.c_str(), 1, &velocity_, &acceleration),
                  "Parameter jog : ");
    });
    busy_.store(false);
}

}  // namespace quorvel::motion
