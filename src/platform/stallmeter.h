// The stall meter: how long the window's thread went without handling events. A short timer
// ticks on that thread; a tick that comes late by more than its period is a stall. The longest
// is kept, and each stall over the reporting bound is logged under quorvel.stall (debug, on with
// QT_LOGGING_RULES="quorvel.stall.debug=true").
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace quorvel::platform {

class StallMeter : public QObject {
public:
    static constexpr int kTickMs = 5;         // the timer's period
    static constexpr int kReportMs = 50;      // stalls of at least this are logged
    static constexpr int kFloorMs = kTickMs;  // lateness below this is the timer's own jitter

    // Starts ticking on the calling thread.
    explicit StallMeter(QObject* parent = nullptr);

    // Milliseconds of the longest stall since the start or the last Reset.
    qint64 LongestMs() const { return longestMs_; }
    void Reset() { longestMs_ = 0; }

private:
    void Tick();

    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestMs_ = 0;
};

}  // namespace quorvel::platform
