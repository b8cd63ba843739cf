/*
 * A timer's own lateness, taken between successive ticks, stands for the time its thread was busy
 * elsewhere.
 */
#include "platform/stallmeter.h"

#include "platform/logging.h"

namespace quorvel::platform {

StallMeter::StallMeter(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StallMeter::Tick);
    timer_.start(kTickMs);
    sinceTick_.start();
}

void StallMeter::Tick() {
    // A tick 62 ms after the last one gives 57, which is logged.
    const qint64 stall = sinceTick_.restart() - kTickMs;
    if (stall < kFloorMs) return;
    if (stall > longestMs_) longestMs_ = stall;
    if (stall >= kReportMs) qCDebug(LogStall) << "window's thread stalled for" << stall << "ms";
}

}  // namespace quorvel::platform
