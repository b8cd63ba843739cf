#include "servotest/steptest.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "ftp/ftpconnection.h"
#include "ftp/ftpservice.h"
#include "motion/motioncommands.h"
#include "platform/delays.h"
#include "platform/dialogs.h"
#include "platform/numbers.h"

namespace quorvel::servotest {

namespace {

constexpr std::int64_t kPollMs = 100;      // ms, the shortest wait for the duration
constexpr double kTicksPerSecond = 10000;  // the divisor counts 100 µs servo cycles
constexpr std::size_t kNameLength = 255;   // the driver's text buffers hold 256 bytes
const char* const kGatheringFile = "Gathering.dat";

std::string DriverText(const QString& text) {
    return text.toLatin1().left(kNameLength).toStdString();
}

std::optional<double> Strict(const QString& text) {
    return platform::ParseStrict(text.toStdString());
}

std::string_view NextLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string GatheringTypes(const std::string& p) {
    return p + ".SetpointPosition " + p + ".CurrentPosition " + p + ".FollowingError";
}

std::string GroupOf(const std::string& positioner) {
    return positioner.substr(0, positioner.find('.'));
}

long long NearestEven(double value) {
    return static_cast<long long>(std::nearbyint(value));
}

GatheringRead ReadGatheringFile(QByteArrayView bytes) {
    GatheringRead read;
    std::string_view rest(bytes.data(), bytes.size());
    read.period = platform::LeadingNumber(NextLine(rest));
    if (rest.empty()) return read;
    NextLine(rest);
    const double period = read.period.value_or(0);
    for (int i = 0; !rest.empty(); ++i) {
        std::string_view line = NextLine(rest);
        const auto s = platform::NextNumber(line);
        const auto c = platform::NextNumber(line);
        const auto e = platform::NextNumber(line);
        if (s && c && e) read.series.Add(i * period, *s, *c, *e, period);
    }
    return read;
}

// The inputs of a run, read and checked once at its start.
struct StepTest::Plan {
    std::string positioner;       // the axis list's text
    std::string group;            // the slot's group, which the moves move
    double duration = 0;          // s
    std::optional<double> speed;  // checked only once the profile has been read
    double start = 0;
    double length = 0;
    bool complex = false;
    std::string count;    // measures
    std::string divisor;  // servo cycles per measure
    int acquisitionDelayMs = 0;
};

// One run: its steps in order, each started by the end of the one before. A failed step ends
// the run; the run reports once none of its tasks is left.
class StepTest::Run : public QObject {
public:
    Run(StepTest& test, Plan plan, std::shared_ptr<core::SocketLease> socket, StepTestHooks hooks)
        : test_(test),
          plan_(std::move(plan)),
          socket_(std::move(socket)),
          hooks_(std::move(hooks)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);  // a coarse one may end the duration 5 % early
        connect(&timer_, &QTimer::timeout, this, [this] {
            const std::function<void()> next = std::move(afterWait_);  // it may set the next one
            next();
            Settle();
        });
    }

    void Begin() { ConfigureGathering(); }
    std::function<void(std::optional<TestSeries>)> TakeDone() { return std::move(hooks_.done); }

private:
    using Failure = std::optional<QString>;  // the text that says why a step failed
    enum class Shown { kLog, kLogAndStrip };

    void ConfigureGathering();
    void SetProfileSpeed();
    void MoveToStart();
    void StartGathering();
    void Step();
    void WaitForTheDuration();
    void StopAndSave();
    void FetchWhenDue();

    // `work` on a task's thread with the run's socket; `next` once it has succeeded.
    void Call(std::function<Failure(int socketId)> work, Shown shown, std::function<void()> next);
    void Wait(std::int64_t ms, std::function<void()> next);
    void Fail(const QString& text, Shown shown);
    // Ends the run once nothing of it is left to come.
    void Settle();
    std::function<Failure(int)> Checked(std::function<int(int)> call) const;
    std::function<Failure(int)> Move(const char* noSocket, const char* prefix,
                                     std::function<int(int)> call) const;

    StepTest& test_;
    const Plan plan_;
    const std::shared_ptr<core::SocketLease> socket_;  // also held by the tasks that use it
    StepTestHooks hooks_;
    QTimer timer_;
    std::function<void()> afterWait_;
    std::uint32_t t0_ = 0;  // the gathering's start
    int outstanding_ = 0;   // tasks started and not ended
    bool failed_ = false;
    bool stepEnded_ = false;  // the step move or the trajectory
    bool fetchDue_ = false;   // the gathering is saved
    std::optional<TestSeries> series_;
};

void StepTest::Run::Call(std::function<Failure(int)> work, Shown shown,
                         std::function<void()> next) {
    if (test_.Closing()) {
        failed_ = true;
        return;
    }
    ++outstanding_;
    core::CurrentTasks().Run<Failure>(
        this, [work = std::move(work), socket = socket_] { return work(socket->Id()); },
        [this, shown, next = std::move(next)](Failure failure) {
            --outstanding_;
            if (failure) {
                Fail(*failure, shown);
            } else if (!failed_) {
                next();
            }
            Settle();
        });
}

void StepTest::Run::Wait(std::int64_t ms, std::function<void()> next) {
    afterWait_ = std::move(next);
    timer_.start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX)));
}

// A motion's failure also goes on the strip: it says that the axis did not move as asked.
void StepTest::Run::Fail(const QString& text, Shown shown) {
    if (failed_) return;
    failed_ = true;
    timer_.stop();
    test_.console_.log(text);
    if (shown == Shown::kLogAndStrip) platform::CurrentDialogs().Notify(text);
}

void StepTest::Run::Settle() {
    if (outstanding_ > 0 || timer_.isActive()) return;
    if (failed_) return test_.End(std::nullopt);
    if (series_) test_.End(std::move(series_));
}

std::function<StepTest::Run::Failure(int)> StepTest::Run::Checked(
    std::function<int(int)> call) const {
    return [call = std::move(call), describe = test_.console_.describeError](int id) -> Failure {
        const int result = call(id);
        if (result != 0) return describe(result);
        return std::nullopt;
    };
}

// A move on a socket of its own, with the texts of the move's worker.
std::function<StepTest::Run::Failure(int)> StepTest::Run::Move(const char* noSocket,
                                                               const char* prefix,
                                                               std::function<int(int)> call) const {
    return [&pool = test_.pool_, noSocket, prefix, call = std::move(call)](int) -> Failure {
        const core::SocketLease socket(pool);
        if (!socket) return QString::fromLatin1(noSocket);
        const int result = call(socket.Id());
        if (result != 0) return QString::fromLatin1(prefix) + pool.ErrorText(result);
        return std::nullopt;
    };
}

void StepTest::Run::ConfigureGathering() {
    Call(
        [before = hooks_.beforeCalls,
         configure = Checked([types = GatheringTypes(plan_.positioner)](int id) {
             return GatheringConfigurationSet(id, 3, types.c_str());
         })](int id) {
            if (before) before(id);
            return configure(id);
        },
        Shown::kLog, [this] { SetProfileSpeed(); });
}

// The speed is checked once the profile has been read, as the run always did.
void StepTest::Run::SetProfileSpeed() {
    Call(
        [positioner = plan_.positioner, speed = plan_.speed,
         describe = test_.console_.describeError](int id) -> Failure {
            double velocity = 0, acceleration = 0, minJerk = 0, maxJerk = 0;
            int result = PositionerSGammaParametersGet(id, positioner.c_str(), &velocity,
                                                       &acceleration, &minJerk, &maxJerk);
            if (result != 0) return describe(result);
            if (!speed) return QStringLiteral("Speed not usable");
            result = PositionerSGammaParametersSet(id, positioner.c_str(), *speed, acceleration,
                                                   minJerk, maxJerk);
            if (result != 0) return describe(result);
            return std::nullopt;
        },
        Shown::kLog, [this] { MoveToStart(); });
}

void StepTest::Run::MoveToStart() {
    Call(Move("No Socket usable for absolute moving", "Move absolute : ",
              [group = plan_.group, target = plan_.start](int id) {
                  return GroupMoveAbsolute(id, group.c_str(), 1, &target);
              }),
         Shown::kLogAndStrip, [this] { StartGathering(); });
}

void StepTest::Run::StartGathering() {
    Call(Checked(
             [positioner = plan_.positioner, count = plan_.count, divisor = plan_.divisor](int id) {
                 return EventAdd(id, positioner.c_str(), "Immediate", "0", "GatheringRun",
                                 count.c_str(), divisor.c_str(), "0");
             }),
         Shown::kLog, [this] {
             t0_ = platform::MonotonicMs();
             Wait(plan_.acquisitionDelayMs, [this] { Step(); });
         });
}

// The trajectory returns once it has run; the step move runs while the duration passes.
void StepTest::Run::Step() {
    const auto ended = [this] {
        stepEnded_ = true;
        FetchWhenDue();
    };
    if (plan_.complex) {
        Call(Checked([group = GroupOf(plan_.positioner)](int id) {
                 return MultipleAxesPVTExecution(id, group.c_str(), "TRAJECTORY.XPS", 1);
             }),
             Shown::kLogAndStrip, [this, ended] {
                 ended();
                 WaitForTheDuration();
             });
        return;
    }
    Call(Move("No Socket usable for relative Moving", "Move relative : ",
              [group = plan_.group, length = plan_.length](int id) {
                  return GroupMoveRelative(id, group.c_str(), 1, &length);
              }),
         Shown::kLogAndStrip, ended);
    WaitForTheDuration();
}

// Until the clock has passed the duration from the gathering's start, and one look at least.
void StepTest::Run::WaitForTheDuration() {
    if (failed_) return;
    const std::int64_t remaining =
        std::llround(plan_.duration * 1000) - platform::ElapsedMs(t0_, platform::MonotonicMs());
    Wait(std::max<std::int64_t>(kPollMs, remaining + 1), [this] { StopAndSave(); });
}

void StepTest::Run::StopAndSave() {
    Call(Checked([](int id) { return GatheringStopAndSave(id); }), Shown::kLog, [this] {
        fetchDue_ = true;
        FetchWhenDue();
    });
}

// Only once the step has ended: a run whose motion failed is not charted.
void StepTest::Run::FetchWhenDue() {
    if (!fetchDue_ || !stepEnded_ || failed_) return;
    if (hooks_.emptyCharts) hooks_.emptyCharts();
    ++outstanding_;
    test_.FetchGathering(this, [this](std::optional<TestSeries> series) {
        --outstanding_;
        series_ = std::move(series);
        if (!series_) failed_ = true;
        Settle();
    });
}

StepTest::StepTest(core::AppState& state, core::ConnectionPool& pool, Console console,
                   TestData& data)
    : state_(state), pool_(pool), console_(std::move(console)), data_(data) {}

StepTest::~StepTest() = default;

void StepTest::Connect(motion::MotionCommands* motion, ftp::FtpService* ftp) {
    motion_ = motion;
    ftp_ = ftp;
}

bool StepTest::Closing() const {
    return motion_ != nullptr && motion_->Closing();
}

std::optional<StepTest::Plan> StepTest::Check(const StepTestInputs& in) {
    const auto duration = Strict(in.duration);
    if (!duration) return console_.log("duration value not valide"), std::nullopt;
    const auto period = Strict(in.period);
    data_.SamplePeriod = period.value_or(data_.SamplePeriod);
    if (!period) return console_.log("periodicity value not valide"), std::nullopt;
    if (*period <= 0) {
        return console_.log("periodicity value not valide: it must be above 0"), std::nullopt;
    }
    const double measures = std::nearbyint(*duration / *period) + 1;
    data_.MeasureCount = static_cast<int>(std::clamp(measures, -1e9, 1e9));
    if (measures > kMaximumTestMeasures) {
        return console_.log("Too much mesures(>4000 )"), std::nullopt;
    }
    if (in.slot < 1 || in.slot > state_.AxisCount) {
        console_.log(
            QStringLiteral("No axis selected: \"%1\" is not an entry of the list").arg(in.axis));
        return std::nullopt;
    }
    Plan plan;
    plan.positioner = DriverText(in.axis);
    plan.group = state_.GroupName[in.slot].c_str();
    plan.duration = *duration;
    plan.speed = Strict(in.speed);
    plan.start = platform::ParseLax(in.start.toStdString());
    plan.length = platform::ParseLax(in.length.toStdString());
    plan.complex = in.complex;
    plan.count = std::to_string(data_.MeasureCount);
    plan.divisor = std::to_string(NearestEven(*period * kTicksPerSecond));
    plan.acquisitionDelayMs = std::max(0, data_.AcquisitionDelay);
    return plan;
}

bool StepTest::Start(const StepTestInputs& inputs, StepTestHooks hooks) {
    if (run_ || Closing()) return false;
    std::optional<Plan> plan = Check(inputs);
    if (!plan) return false;
    auto socket = std::make_shared<core::SocketLease>(pool_);
    if (!*socket) return console_.log(console_.noSocket("Test")), false;
    run_ = std::make_unique<Run>(*this, std::move(*plan), std::move(socket), std::move(hooks));
    run_->Begin();
    return true;
}

// The run is deleted later: this may be called from within one of its own steps.
void StepTest::End(std::optional<TestSeries> series) {
    const auto done = run_->TakeDone();
    run_.release()->deleteLater();
    if (done) done(std::move(series));
}

// The FTP component's text in a box when a step fails; the charts then stay empty.
void StepTest::FetchGathering(QObject* context,
                              std::function<void(std::optional<TestSeries>)> fetched) {
    const QString localPath = state_.TempFolder + kGatheringFile + "PID";
    if (ftp_ == nullptr) return fetched(std::nullopt);
    ftp_->Run<ftp::FtpOutcome>(
        context,
        [localPath](ftp::FtpSession& session) {
            const ftp::FtpOutcome shown = session.ShowRemoteFolders({"/Admin", "Public"});
            if (!shown.done) return shown;
            return session.Outcome(session.Connection().Download(kGatheringFile, localPath,
                                                                 ftp::kGatheringFileMaxBytes));
        },
        [this, localPath, fetched = std::move(fetched)](const ftp::FtpOutcome& downloaded) {
            if (!downloaded.done) {
                platform::CurrentDialogs().Message(downloaded.error);
                return fetched(std::nullopt);
            }
            fetched(ReadFetched(localPath));
        });
}

std::optional<TestSeries> StepTest::ReadFetched(const QString& localPath) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::CurrentDialogs().Message(localPath + ": " + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    console_.clear();
    QByteArray text = bytes;
    if (text.endsWith('\n')) text.chop(1);
    console_.log(QString::fromLatin1(text));
    GatheringRead read = ReadGatheringFile(bytes);
    if (!read.period) {
        console_.log("Gathering file: no period at the start of line 1");
        return std::nullopt;
    }
    data_.SamplePeriod = *read.period;
    return std::move(read.series);
}

}  // namespace quorvel::servotest
