/*
 * Each sample is compared with the last stored one before being appended, so the first yields no
 * speed and every speed series stays one point shorter.
 */
#include "servotest/testseries.h"

namespace quorvel::servotest {

void TestSeries::Add(double x, double setpoint, double current, double following, double period) {
    if (theoretical.size() > 0) {
        theoreticalSpeed.Add(x, (setpoint - theoretical.y.back()) / period);
        measuredSpeed.Add(x, (current - measured.y.back()) / period);
        errorSpeed.Add(x, (following - error.y.back()) / period);
    }
    theoretical.Add(x, setpoint);
    measured.Add(x, current);
    error.Add(x, following);
}

}  // namespace quorvel::servotest
