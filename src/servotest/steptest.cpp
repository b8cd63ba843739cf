#include "steptest.h"

#include <appstate.h>
#include <connectionpool.h>
#include <delays.h>
#include <dialogs.h>
#include <ftpconnection.h>
#include <motioncommands.h>
#include <move_absolut.h>
#include <move_relative.h>
#include <nclientftp.h>
#include <numbers.h>
#include <xps_driver.h>

#include <QFile>
#include <cmath>

namespace quorvel::servotest {

namespace {

constexpr std::uint32_t kPollMs = 100;     // ms, each pumping delay of the waits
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

StepTest::StepTest(core::AppState& state, core::ConnectionPool& pool, Console console,
                   TestData& data)
    : state_(state), pool_(pool), console_(std::move(console)), data_(data) {}

void StepTest::Connect(motion::MotionCommands* motion, ftp::TFNClientFTP* ftp) {
    motion_ = motion;
    ftp_ = ftp;
}

bool StepTest::Check(int result) {
    if (result != 0) console_.log(console_.describeError(result));
    return result == 0;
}

// The worker clears the flag when the move has ended; one that cannot start clears it here.
void StepTest::StartMoveAndWait(int slot, double target) {
    motion_->AbsoluteMoveRunning = true;
    if (!motion_->Workers().Start(std::make_unique<motion::Move_absolut>(
            state_, pool_, slot, target, motion_->AbsoluteMoveRunning))) {
        motion_->AbsoluteMoveRunning = false;
    }
    while (motion_->AbsoluteMoveRunning) platform::PumpingDelay(kPollMs);
}

std::optional<TestSeries> StepTest::Run(const StepTestInputs& in,
                                        const std::function<void()>& emptyCharts) {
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
    const std::string positioner = DriverText(in.axis);
    const core::SocketLease socket(pool_);
    if (!socket) return console_.log(console_.noSocket("Test")), std::nullopt;
    const int id = socket.Id();
    if (!Check(GatheringConfigurationSet(id, 3, GatheringTypes(positioner).c_str()))) {
        return std::nullopt;
    }
    const std::string divisor = std::to_string(NearestEven(*period * kTicksPerSecond));
    const std::string count = std::to_string(data_.MeasureCount);
    double velocity = 0, acceleration = 0, minJerk = 0, maxJerk = 0;
    if (!Check(PositionerSGammaParametersGet(id, positioner.c_str(), &velocity, &acceleration,
                                             &minJerk, &maxJerk))) {
        return std::nullopt;
    }
    const auto speed = Strict(in.speed);
    if (!speed) return console_.log("Speed not usable"), std::nullopt;
    if (!Check(PositionerSGammaParametersSet(id, positioner.c_str(), *speed, acceleration, minJerk,
                                             maxJerk))) {
        return std::nullopt;
    }
    StartMoveAndWait(in.slot, platform::ParseLax(in.start.toStdString()));
    if (!Check(EventAdd(id, positioner.c_str(), "Immediate", "0", "GatheringRun", count.c_str(),
                        divisor.c_str(), "0"))) {
        return std::nullopt;
    }
    const std::uint32_t t0 = platform::MonotonicMs();
    platform::PumpingDelay(static_cast<std::uint32_t>(std::max(0, data_.AcquisitionDelay)));
    if (in.complex) {
        if (!Check(
                MultipleAxesPVTExecution(id, GroupOf(positioner).c_str(), "TRAJECTORY.XPS", 1))) {
            return std::nullopt;
        }
    } else {
        motion_->Workers().Start(std::make_unique<motion::Move_Relative>(
            state_, pool_, in.slot, platform::ParseLax(in.length.toStdString())));
    }
    do {
        platform::PumpingDelay(kPollMs);
    } while (platform::ElapsedMs(t0, platform::MonotonicMs()) <= *duration * 1000);
    if (!Check(GatheringStopAndSave(id))) return std::nullopt;
    emptyCharts();
    return FetchGathering();
}

// The FTP component's text in a box when a step fails; the charts then stay empty.
std::optional<TestSeries> StepTest::FetchGathering() {
    const QString localPath = state_.TempFolder + kGatheringFile + "PID";
    if (!ftp_->ShowRemoteFolder("/Admin") || !ftp_->ShowRemoteFolder("Public")) {
        platform::CurrentDialogs().Message(ftp_->errorString());
        return std::nullopt;
    }
    if (!ftp_->Connection().Download(kGatheringFile, localPath)) {
        platform::CurrentDialogs().Message(ftp_->Connection().errorString());
        return std::nullopt;
    }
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
