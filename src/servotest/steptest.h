// The servo step test without widgets: the gathering of the axis' setpoint, current position
// and following error during a start move and a step (or the controller's trajectory), the
// gathering file fetched over FTP, read into the six test series.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "testseries.h"

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core
namespace quorvel::motion {
class MotionCommands;
}
namespace quorvel::ftp {
class TFNClientFTP;
}

namespace quorvel::servotest {

// How the test reaches the maintenance window's error log.
struct Console {
    std::function<void(const QString&)> log;            // one line (or lines) at the end
    std::function<void()> clear;                        // empties the log
    std::function<QString(int)> describeError;          // decripte_erreur
    std::function<QString(std::string_view)> noSocket;  // the line of an empty pool
};

constexpr int kMaximumTestMeasures = 4000;

// The tab's texts a run reads.
struct StepTestInputs {
    QString axis;      // the axis list's text: the positioner's full name
    int slot = 0;      // the selected index + 1
    QString start;     // Edit_startposition
    QString period;    // Edit_period, s
    QString speed;     // Edit_speed
    QString duration;  // Edit_duration, s
    QString length;    // Edit_lenght
    bool complex = false;
};

// "P.SetpointPosition P.CurrentPosition P.FollowingError".
std::string GatheringTypes(const std::string& positioner);
// The group of a positioner's full name: up to its first ".".
std::string GroupOf(const std::string& positioner);
// The integer nearest to the value, an exact half going to the even neighbour.
long long NearestEven(double value);

// The gathering file read as the test reads it: the period from line 1, then one point per line
// from line 3 on. A line without its three numbers gives no point.
struct GatheringRead {
    std::optional<double> period;  // s
    TestSeries series;
};
GatheringRead ReadGatheringFile(QByteArrayView bytes);

class StepTest {
public:
    StepTest(core::AppState& state, core::ConnectionPool& pool, Console console, TestData& data);

    // The moves' workers and the FTP connection; a run needs both.
    void Connect(motion::MotionCommands* motion, ftp::TFNClientFTP* ftp);

    // The whole run on the window's thread; the series of the file, or nullopt when the run
    // stopped (the reason is logged or shown). `emptyCharts` runs before the download.
    std::optional<TestSeries> Run(const StepTestInputs& inputs,
                                  const std::function<void()>& emptyCharts);

private:
    bool Check(int result);
    void StartMoveAndWait(int slot, double target);
    std::optional<TestSeries> FetchGathering();

    core::AppState& state_;
    core::ConnectionPool& pool_;
    Console console_;
    TestData& data_;
    motion::MotionCommands* motion_ = nullptr;
    ftp::TFNClientFTP* ftp_ = nullptr;
};

}  // namespace quorvel::servotest
