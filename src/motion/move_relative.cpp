#include "move_relative.h"

#include <xps_driver.h>

#include "controllercall.h"

namespace quorvel::motion {

Move_Relative::Move_Relative(const core::AppState& state, core::ConnectionPool& pool, int slot,
                             double displacement)
    : MotionWorker(state, pool, slot), displacement_(displacement) {}

void Move_Relative::Work() {
    WithSocket(pool_, "No Socket usable for relative Moving", [&](int socketId) {
        Succeeded(pool_, GroupMoveRelative(socketId, group_.c_str(), 1, &displacement_),
                  "Move relative : ");
    });
}

}  // namespace quorvel::motion
