/*
 * Sends one absolute move over a pool socket, provided the steps before it return true, and clears
 * the shared running flag last.
 */
#include "motion/move_absolut.h"

#include "driver/xps_driver.h"
#include "motion/controllercall.h"

namespace quorvel::motion {

Move_absolut::Move_absolut(const core::AppState& state, core::ConnectionPool& pool, int slot,
                           double target, std::atomic<bool>& running, BeforeCommand before)
    : MotionWorker(state, pool, slot, std::move(before)), target_(target), running_(running) {}

void Move_absolut::Work() {
    if (Prepared()) {
        WithSocket(pool_, "No Socket usable for absolute moving", [&](int socketId) {
            Succeeded(pool_, GroupMoveAbsolute(socketId, group_.c_str(), 1, &target_),
                      "Move absolute : ");
        });
    }
    // Outside the condition, so the flag also falls when the preparation failed or no socket was
    // free.
    running_.store(false);
}

}  // namespace quorvel::motion
