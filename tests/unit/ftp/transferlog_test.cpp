// The speed and time-remaining line of the FTP window's server-state log.
#include "ftp/transferlog.h"

#include <gtest/gtest.h>

namespace quorvel::ftp::test {
namespace {

TEST(SpeedLine, GivesSpeedAndTimeRemaining) {
    const struct {
        TransferDirection direction;
        qint64 bytes;
        qint64 maximum;
        double elapsed;      // s
        double speedBefore;  // KB/s
        const char* line;
        double speedAfter;
    } cases[] = {
        {TransferDirection::Download, 2048, 4096, 2.0, 0,
         "Download speed 1.00 KB/s; Time remaining  0: 0: 2", 1.0},
        {TransferDirection::Upload, 2048, 4096, 2.0, 0,
         "Uploade speed 1.00 KB/s; Time remaining  0: 0: 2", 1.0},
        // 1 KB/s with 3661 KB to go: an hour, a minute and a second.
        {TransferDirection::Download, 1024, 1024 + 3661 * 1024, 1.0, 0,
         "Download speed 1.00 KB/s; Time remaining  1: 1: 1", 1.0},
        // No time elapsed: the speed stays as it was.
        {TransferDirection::Download, 10, 4096, 0.0, 2.5,
         "Download speed 2.50 KB/s; Time remaining  0: 0: 1", 2.5},
        {TransferDirection::Download, 0, 4096, 0.0, 0, "Download speed 0.00 KB/s; ", 0},
        // No size known, the bar showing activity: no time remaining.
        {TransferDirection::Download, 3072, 0, 1.0, 0, "Download speed 3.00 KB/s; ", 3.0},
        {TransferDirection::Download, 1536, 4096, 0.75, 0,
         "Download speed 2.00 KB/s; Time remaining  0: 0: 1", 2.0},
    };
    for (const auto& c : cases) {
        double speed = c.speedBefore;
        EXPECT_EQ(SpeedLine(c.direction, c.bytes, c.maximum, c.elapsed, &speed).toStdString(),
                  c.line);
        EXPECT_DOUBLE_EQ(speed, c.speedAfter) << c.line;
    }
}

}  // namespace
}  // namespace quorvel::ftp::test
