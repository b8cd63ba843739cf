#include "move_relative.h"

#include <xps_driver.h>

#include "controllercall.h"

namespace quorvel::motion {

Move_Relative::Move_Relative(const core::AppState& state, core::ConnectionPool& pool, int slot,
                             double displacement, BeforeCommand before)
    : MotionWorker(state, pool, slot, std::move(before)), displacement_(displacement) {}

void Move_Relative::Work() {
    if (!Prepared()) return;
    WithSocket(pool_, "No Socket usable for relative Moving", [&](int socketId) {
        Succeeded(pool_, GroupMoveRelative(socketId, group_.c_str(), 1, &displacement_),
                  "Move relative : ");
    });
}

}  // namespace quorvel::motion
