/*
 * Judges a driver call's result code: whether it succeeded, and whether the controller replied at
 * all.
 */
#include "motion/controllercall.h"

#include "driver/xps_driver.h"

namespace quorvel::motion {

bool Succeeded(core::ConnectionPool& pool, int result, const char* prefix) {
    if (result == 0) return true;
    platform::CurrentDialogs().Notify(QString::fromLatin1(prefix) + pool.ErrorText(result));
    return false;
}

bool Answered(int result) {
    // A refusal is nonzero yet counts as answered.
    return result != kDriverErrorConnectionLost && result != kDriverErrorTimeout;
}

}  // namespace quorvel::motion
