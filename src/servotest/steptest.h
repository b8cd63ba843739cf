// The servo step test without widgets: the gathering of the axis' setpoint, current position
// and following error during a start move and a step (or the controller's trajectory), the
// gathering file fetched over FTP, read into the six test series. The window's thread never
// waits on the controller meanwhile.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QObject;

#include "servotest/testseries.h"

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core
namespace quorvel::motion {
class MotionCommands;
}
namespace quorvel::ftp {
class FtpService;
}

namespace quorvel::servotest {

// How the test reaches the maintenance window's error log. Window's thread, except
// describeError and noSocket, which tasks call on their threads.
struct Console {
    std::function<void(const QString&)> log;            // one line (or lines) at the end
    std::function<void()> clear;                        // empties the log
    std::function<QString(int)> describeError;          // decripte_erreur; any thread
    std::function<QString(std::string_view)> noSocket;  // the line of an empty pool; any thread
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

// What a run hands back to the one who started it.
struct StepTestHooks {
    // On a task's thread, with the run's socket, before the run's first call: what must be read
    // before the run changes the profile.
    std::function<void(int socketId)> beforeCalls;
    // Window's thread, just before the download.
    std::function<void()> emptyCharts;
    // Window's thread, once the run and every call of it have ended: the series of the file,
    // or nullopt when the run stopped (the reason was logged, and put on the strip for motion).
    std::function<void(std::optional<TestSeries>)> done;
};

// A run is a state machine on the window's thread: each controller step a task, the waits
// timers, the download an operation of the FTP service.
class StepTest {
public:
    StepTest(core::AppState& state, core::ConnectionPool& pool, Console console, TestData& data);
    ~StepTest();
    StepTest(const StepTest&) = delete;
    StepTest& operator=(const StepTest&) = delete;

    // The moves' owner (no step starts once it closes) and the FTP connection.
    void Connect(motion::MotionCommands* motion, ftp::FtpService* ftp);

    // Window's thread. Reads the inputs once, checks them and takes the run's socket; false
    // when the run is refused (the reason logged) or one is already running. Otherwise the run
    // goes on by itself and ends in `hooks.done`, unless this object is destroyed first.
    bool Start(const StepTestInputs& inputs, StepTestHooks hooks);

private:
    class Run;
    struct Plan;

    std::optional<Plan> Check(const StepTestInputs& inputs);
    bool Closing() const;
    // The gathering file over FTP, read; `fetched` on the window's thread unless `context` is
    // gone by then.
    void FetchGathering(QObject* context, std::function<void(std::optional<TestSeries>)> fetched);
    std::optional<TestSeries> ReadFetched(const QString& localPath);
    void End(std::optional<TestSeries> series);

    core::AppState& state_;
    core::ConnectionPool& pool_;
    Console console_;
    TestData& data_;
    motion::MotionCommands* motion_ = nullptr;
    ftp::FtpService* ftp_ = nullptr;
    std::unique_ptr<Run> run_;  // the run in progress
};

}  // namespace quorvel::servotest
