/*
 * Sends one relative move and waits for it; the worker and the raster scan's task share
 * MoveRelative, so both report refusals alike.
 */
#include "motion/move_relative.h"

#include "driver/xps_driver.h"
#include "motion/controllercall.h"

namespace quorvel::motion {

Move_Relative::Move_Relative(const core::AppState& state, core::ConnectionPool& pool, int slot,
                             double displacement, BeforeCommand before)
    : MotionWorker(state, pool, slot, std::move(before)), displacement_(displacement) {}

bool MoveRelative(core::ConnectionPool& pool, const char* group, double displacement) {
    // Stays false when no socket is free, since the lambda that sets it is then not run.
    bool moved = false;
    WithSocket(pool, "No Socket usable for relative Moving", [&](int socketId) {
        moved = Succeeded(pool, GroupMoveRelative(socketId, group, 1, &displacement),
                          "Move relative : ");
    });
    return moved;
}

void Move_Relative::Work() {
    if (Prepared()) MoveRelative(pool_, group_.c_str(), displacement_);
}

}  // namespace quorvel::motion
