/*
 * Simulates a motion controller's groups, I/O, gathering and script tasks behind one mutex. No
 * thread advances the motion: a start stores a trajectory for each positioner and a MotionRecord
 * with the end time, positions are computed from the clock when asked for, and Settle puts the
 * final status in place once the end has passed. The Start methods return at once with a handle,
 * and AwaitMotion blocks on it until the motion ends or is stopped. Load comes first, as it fills
 * the groups, I/O and gathering state that the other methods work on.
 */
#include "emulator/controllermodel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <system_error>

#include "emulator/codes.h"

namespace quorvel::emulator {
namespace fs = std::filesystem;

// Shared by the group and whoever waits for the motion. The group lets go of it when the motion
// ends or is stopped, while a waiter keeps it alive through its handle and reads the outcome
// there: 0 for a normal end, otherwise an error code. The fields are read and written under the
// model's mutex.
struct MotionRecord {
    std::size_t group = 0;       // index in groups_ of the Load that started it
    double end = 0;              // s, when the motion is over
    int endStatus = 0;           // the group's status once it is over
    int abortStatus = 0;         // the group's status after GroupMoveAbort
    std::optional<int> outcome;  // set once it is over or stopped
};

namespace {

constexpr const char* kFirmwareVersion = "QUORVEL emulator 0.1.0";
constexpr double kMinimumHomingTime = 0.3;          // s
// A divisor of 10 therefore gives a sample period of 0.001 s.
constexpr double kGatheringTicksPerSecond = 10000;  // the gathering divisor's unit is 100 µs
constexpr int kMaximumGatheringPoints = 1000000;
constexpr int kMaximumGatheringDivisor = 10000000;
constexpr long long kMaximumServoCycles = 20000000;        // servo steps of one recording, at most
constexpr std::size_t kMaximumTrajectoryPoints = 1000000;  // per axis, all executions
constexpr double kAnalogRange = 10;                        // V, either side of 0
constexpr std::array kGains = {1, 2, 4, 8};
constexpr int kAnalogChannels = 4;

// loopsTo is a position in kDigitalIo, and digital_ uses the same positions, so moving a row of
// the table means correcting these numbers.
struct DigitalIo {
    const char* name;
    bool output;
    int loopsTo;  // index of the input this output is wired to, or -1
};

// Each output is wired back to the input of its own board.
constexpr std::array<DigitalIo, 7> kDigitalIo = {{
    {"GPIO1.DI", false, -1},
    {"GPIO2.DI", false, -1},
    {"GPIO3.DI", false, -1},
    {"GPIO4.DI", false, -1},
    {"GPIO1.DO", true, 0},
    {"GPIO3.DO", true, 2},
    {"GPIO4.DO", true, 3},
}};

int FindDigital(const std::string& name) {
    for (std::size_t i = 0; i < kDigitalIo.size(); ++i) {
        if (name == kDigitalIo[i].name) return static_cast<int>(i);
    }
    return -1;
}

struct AnalogIo {
    bool output = false;
    int channel = 0;  // 0 … 3
};

// "GPIO2.ADC1" … "GPIO2.ADC4" (inputs) and "GPIO2.DAC1" … "GPIO2.DAC4" (outputs).
std::optional<AnalogIo> FindAnalog(const std::string& name) {
    constexpr std::string_view kBoard = "GPIO2.";
    // The exact length, 10 characters, is checked first, so the kind and the digit read below are
    // there. "GPIO2.ADC10" has 11 and is refused.
    if (name.size() != kBoard.size() + 4 || name.compare(0, kBoard.size(), kBoard) != 0) {
        return std::nullopt;
    }
    const std::string kind = name.substr(kBoard.size(), 3);
    const char digit = name.back();
    // With four channels the upper bound is '5', so '1' to '4' pass and become channels 0 to 3.
    if ((kind != "ADC" && kind != "DAC") || digit < '1' || digit >= '1' + kAnalogChannels) {
        return std::nullopt;
    }
    return AnalogIo{kind == "DAC", digit - '1'};
}

enum class Quantity { kPosition, kVelocity, kAcceleration, kFollowingError };

struct GatheringType {
    const char* name;
    Quantity quantity;
    bool current;  // of the servo loop's current state, not of the setpoint
};

constexpr std::array<GatheringType, 7> kGatheringTypes = {{
    {"SetpointPosition", Quantity::kPosition, false},
    {"CurrentPosition", Quantity::kPosition, true},
    {"FollowingError", Quantity::kFollowingError, true},
    {"SetpointVelocity", Quantity::kVelocity, false},
    {"CurrentVelocity", Quantity::kVelocity, true},
    {"SetpointAcceleration", Quantity::kAcceleration, false},
    {"CurrentAcceleration", Quantity::kAcceleration, true},
}};

const GatheringType* FindGatheringType(std::string_view name) {
    for (const GatheringType& type : kGatheringTypes) {
        if (name == type.name) return &type;
    }
    return nullptr;
}

// For a setpoint column the caller passes the setpoint as current too, so position, velocity and
// acceleration can be read from current in either case. The following error is setpoint minus
// current: 10.000 against 9.998 gives 0.002.
double Value(const MotionState& setpoint, const MotionState& current, Quantity quantity) {
    switch (quantity) {
        case Quantity::kPosition:
            return current.position;
        case Quantity::kVelocity:
            return current.velocity;
        case Quantity::kAcceleration:
            return current.acceleration;
        case Quantity::kFollowingError:
            return setpoint.position - current.position;
    }
    return 0;
}

// Fixed with nine decimals and independent of the locale: 1.5 gives "1.500000000". A number too
// long for the buffer comes out as "0".
std::string FormatSample(double value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

// Without a precision to_chars writes the shortest text that reads back as the same double, so a
// period of 0.5 s is written as "0.5".
std::string FormatShortest(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

// The whole text must be the number: "10" is read, while "", "+10", "10 ", "1.5" and values beyond
// int give nullopt.
std::optional<int> ParseWhole(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A plain file name inside one folder: no way out of it.
bool SafeFileName(const std::string& name) {
    // The length 3 is needed because the set holds a null character, at which a string built from
    // the bare literal would end.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Direction is 1 for an upper limit and -1 for a lower one. The tolerance is 1e-9 for limits up to
// 1 in size and grows with larger ones: at a limit of 200 it is 2e-7, so 199.9999999 counts as
// reached.
bool AtOrBeyond(double position, double limit, double direction) {
    const double tolerance = 1e-9 * std::max(1.0, std::abs(limit));
    return direction * (position - limit) >= -tolerance;
}

}  // namespace

// An axis stores no position of its own; it follows from the history and a time. The history must
// not be empty, since At falls back on its front: Load puts in the first entry, SetTrajectory adds
// one whenever it takes one away, and TrimHistories keeps the last.
struct ControllerModel::Positioner {
    PositionerConfig config;
    std::string fullName;  // group "." positioner
    SGammaParameters profile;
    MotionDoneParameters motionDone;
    std::string correctorType;
    CorrectorParameters corrector;
    NotchFilters notch;
    int faultBits = 0;
    double jogVelocity = 0;      // units/s, as last set
    double jogAcceleration = 0;  // units/s², as last set
    // back() is in force now; the earlier ones are kept while a gathering runs.
    std::vector<Trajectory> history;

    MotionState At(double time) const {
        // Searched from the newest back, so the latest trajectory begun by that time decides. With
        // starts at 0, 5 and 8 s, a time of 6 s uses the one from 5 s. A time before the first
        // start uses the first trajectory.
        auto it = std::find_if(history.rbegin(), history.rend(),
                               [time](const Trajectory& t) { return t.Start() <= time; });
        return (it == history.rend() ? history.front() : *it).At(time);
    }
};

// The status alone does not tell whether something is in progress: a group jogging at its set
// speed has kStatusJogging and no motion, while one that is leaving jog mode has the same status
// and a motion.
struct ControllerModel::Group {
    std::string name;
    int status = kStatusNotInitialized;
    std::vector<Positioner> positioners;
    MotionHandle motion;  // the move, homing, trajectory or jog stop in progress
};

// Columns hold indices into groups_, so they fit just the groups they were configured for; Load
// makes a new Gathering along with new groups. The start, period and count take their values from
// AddEvent.
struct ControllerModel::Gathering {
    struct Column {
        std::size_t group = 0;
        std::size_t positioner = 0;
        Quantity quantity = Quantity::kPosition;
        bool current = false;  // from the servo loop
        std::string name;      // as configured
    };
    std::vector<Column> columns;
    bool running = false;
    double start = 0;   // s
    double period = 0;  // s
    int count = 0;      // samples wanted
};

// A steady clock does not jump when the system time is set, so a motion's end time stays
// comparable. Another clock given to the constructor must count in seconds as well.
ControllerModel::Clock ControllerModel::SteadyClock() {
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

ControllerModel::ControllerModel(fs::path root, Clock clock)
    : root_(std::move(root)), clock_(std::move(clock)) {}

ControllerModel::~ControllerModel() = default;

namespace {

// The problem that keeps the root's system.ini from loading, empty when there is none.
std::string ReadConfig(const fs::path& root, SystemConfig* config) {
    std::string problem;
    std::string text;
    if (!PrepareRoot(root, &problem)) return problem;
    if (!ReadTextFile(SystemIniPath(root), &text))
        return "cannot read " + SystemIniPath(root).string();
    // A failed parse may have filled some groups; they are dropped, so the controller comes up
    // with none instead of with part of a system.
    if (!ParseSystemConfig(text, config, &problem)) config->groups.clear();
    return problem;
}

}  // namespace

// Acts as a reboot, and a failed load replaces the old state too: no groups, I/O back at its
// starting values, and the problem kept for ConfigError and HardwareList. The result is false
// then.
bool ControllerModel::Load(std::string* error) {
    SystemConfig config;
    const std::string problem = ReadConfig(root_, &config);

    // Taken after the files are read, so that calls on other threads do not wait for the disk.
    std::lock_guard lock(mutex_);
    // Must come before groups_ is cleared. A waiter finds its outcome set and returns; without one
    // it would go on to use its group index on the new groups.
    EndAllMotions();
    shutDown_ = false;
    const double now = clock_();
    groups_.clear();
    for (GroupConfig& groupConfig : config.groups) {
        Group group;
        group.name = groupConfig.name;
        for (PositionerConfig& positionerConfig : groupConfig.positioners) {
            Positioner p;
            p.fullName = group.name + "." + positionerConfig.name;
            p.profile = positionerConfig.profile;
            p.motionDone = positionerConfig.motionDone;
            p.correctorType = positionerConfig.correctorType;
            p.corrector = positionerConfig.corrector;
            p.notch = positionerConfig.notch;
            p.jogAcceleration = p.profile.acceleration;
            // An axis stands at its home position from the start, even before any home search, and
            // its history has the entry that At relies on.
            p.history.push_back(Trajectory::Hold(now, positionerConfig.homePosition));
            // Moved last, because the lines above still read from positionerConfig.
            p.config = std::move(positionerConfig);
            group.positioners.push_back(std::move(p));
        }
        groups_.push_back(std::move(group));
    }
    digital_.assign(kDigitalIo.size(), 0);
    analogOutputs_.assign(kAnalogChannels, 0);
    analogInputs_.assign(kAnalogChannels, 0);
    gains_.assign(kAnalogChannels, 1);
    // The old columns index groups that are gone now, so the configuration is dropped along with
    // any recording.
    gathering_ = std::make_unique<Gathering>();
    tasks_.clear();
    configError_ = problem;
    if (error != nullptr) *error = problem;
    return problem.empty();
}

std::string ControllerModel::ConfigError() const {
    std::lock_guard lock(mutex_);
    return configError_;
}

std::vector<std::string> ControllerModel::GroupNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Group& group : groups_) names.push_back(group.name);
    return names;
}

// Each group is settled with the same clock reading that gives its positions, so a finished move
// does not show its final position with a moving status.
std::vector<ControllerModel::GroupState> ControllerModel::GroupStates() {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    std::vector<GroupState> states;
    for (Group& group : groups_) {
        Settle(group, now);
        GroupState& state = states.emplace_back();
        state.name = group.name;
        state.status = group.status;
        for (const Positioner& p : group.positioners) state.positions.push_back(p.At(now).position);
    }
    return states;
}

// Releases threads blocked in AwaitMotion, which then return kErrorMotionKilled unless their
// motion already has an outcome. The flag stays set until the next Load, so a later wait for an
// unfinished motion returns at once too.
void ControllerModel::Shutdown() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    motionChanged_.notify_all();
}

// Replaces the bits set before, so 0 clears them. HardwareStatus adds the end-of-run bits to these
// from the position.
int ControllerModel::SetHardwareFault(const std::string& positioner, int bits) {
    std::lock_guard lock(mutex_);
    Positioner* p = FindPositioner(positioner);
    if (p == nullptr) return kErrorUnknownPositioner;
    p->faultBits = bits;
    return 0;
}

int ControllerModel::SetDigitalInput(const std::string& name, int value) {
    std::lock_guard lock(mutex_);
    const int index = FindDigital(name);
    // The name is judged before the value. The control port's input command relies on that: it may
    // pass -1 for a value that is no whole number, and an unknown name must still be reported as
    // unknown.
    if (index < 0 || kDigitalIo[index].output) return kErrorUnknownIo;
    if (value < 0 || value > 0xFFFF) return kErrorOutOfRange;
    digital_[index] = value;
    return 0;
}

// The voltage is stored as given, without the limit of 10 V that AnalogSet applies to outputs. It
// stays until it is set again, the wired output is set or Load runs.
int ControllerModel::SetAnalogInput(const std::string& name, double volts) {
    std::lock_guard lock(mutex_);
    const auto io = FindAnalog(name);
    if (!io || io->output) return kErrorUnknownIo;
    analogInputs_[io->channel] = volts;
    return 0;
}

std::string ControllerModel::FirmwareVersion() {
    return kFirmwareVersion;
}

std::string ControllerModel::HardwareList() const {
    std::lock_guard lock(mutex_);
    // Pointers into groups_ are enough here, as the lock is held until the text is done. The
    // stable sort keeps axes with equal plug numbers in configuration order.
    std::vector<const Positioner*> axes;
    for (const Group& group : groups_) {
        for (const Positioner& p : group.positioners) axes.push_back(&p);
    }
    std::stable_sort(axes.begin(), axes.end(), [](const Positioner* a, const Positioner* b) {
        return a->config.plugNumber < b->config.plugNumber;
    });
    std::string list = std::string("CPU: ") + kFirmwareVersion;
    for (const Positioner* p : axes) {
        list += "; Plug " + std::to_string(p->config.plugNumber) + ": emulated drive (" +
                p->fullName + ", stage " + p->config.stageName + ")";
    }
    list += "; GPIO1: 8 DI, 8 DO; GPIO2: 8 DI, 4 ADC, 4 DAC; GPIO3: 8 DI, 8 DO; GPIO4: 8 DI, 8 DO";
    if (!configError_.empty()) list += "; " + configError_;
    return list;
}

ControllerModel::Group* ControllerModel::FindGroup(const std::string& name) {
    for (Group& group : groups_) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

// For calls that depend on the status: no thread updates it when a motion ends, so it may be out
// of date until Settle has run.
ControllerModel::Group* ControllerModel::FindSettledGroup(const std::string& name, double now) {
    Group* group = FindGroup(name);
    if (group != nullptr) Settle(*group, now);
    return group;
}

// Gives indices rather than a pointer, so that a gathering column can store the place.
std::optional<ControllerModel::Location> ControllerModel::Locate(
    const std::string& fullName) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const auto& positioners = groups_[g].positioners;
        for (std::size_t p = 0; p < positioners.size(); ++p) {
            if (positioners[p].fullName == fullName) return Location{g, p};
        }
    }
    return std::nullopt;
}

ControllerModel::Positioner* ControllerModel::FindPositioner(const std::string& fullName) {
    auto location = Locate(fullName);
    if (!location) return nullptr;
    return &groups_[location->group].positioners[location->positioner];
}

// Carries out a motion's end when somebody next asks. A move that ends at 12.0 s with a first call
// at 12.5 s turns status 44 into 11 at that call. Before the end, or with no motion, nothing
// changes.
void ControllerModel::Settle(Group& group, double now) {
    if (!group.motion || now < group.motion->end) return;
    // The record is written and read before the reset, which gives up the group's hold on it.
    group.motion->outcome = 0;
    group.status = group.motion->endStatus;
    group.motion.reset();
    motionChanged_.notify_all();
}

// The new trajectory arrives by value, so callers can compute it from the one in force, which may
// be removed here.
void ControllerModel::SetTrajectory(Positioner& positioner, Trajectory trajectory) {
    // Only a trajectory in force before the last sample time is still needed afterwards.
    const Gathering& g = *gathering_;
    // For a recording from 10 s with 101 samples 0.01 s apart, the last sample is at 11 s: a
    // trajectory begun at 10.5 s is kept, one begun at 11.5 s is replaced. With no gathering
    // running the history keeps its length.
    const bool needed =
        g.running && positioner.history.back().Start() <= g.start + (g.count - 1) * g.period;
    if (!needed) positioner.history.pop_back();
    positioner.history.push_back(std::move(trajectory));
}

// Halts the axes on the spot, without a ramp, by holding the position they have at this instant. A
// waiter gets the given outcome. The status is left alone, so the caller must set it where it has
// to change.
void ControllerModel::StopGroup(Group& group, double now, int outcome) {
    for (Positioner& p : group.positioners) {
        SetTrajectory(p, Trajectory::Hold(now, p.At(now).position));
        p.jogVelocity = 0;
    }
    if (group.motion) {
        group.motion->outcome = outcome;
        group.motion.reset();
    }
    motionChanged_.notify_all();
}

// Call this after the new trajectories are set, because the end is taken from them: axes that
// finish at 2.0 and 3.5 s make a motion that ends at 3.5 s.
MotionHandle ControllerModel::BeginMotion(Group& group, double now, int status, int endStatus,
                                          int abortStatus) {
    auto motion = std::make_shared<MotionRecord>();
    // The group must be an element of groups_ for this subtraction to give its index. AwaitMotion
    // uses the index to settle the group.
    motion->group = static_cast<std::size_t>(&group - groups_.data());
    motion->end = now;
    for (const Positioner& p : group.positioners) {
        motion->end = std::max(motion->end, p.history.back().End());
    }
    motion->endStatus = endStatus;
    motion->abortStatus = abortStatus;
    group.motion = motion;
    group.status = status;
    return motion;
}

// Gives waiters their outcome but leaves statuses and trajectories as they are, since Load
// discards the groups right after.
void ControllerModel::EndAllMotions() {
    for (Group& group : groups_) {
        if (group.motion) group.motion->outcome = kErrorMotionKilled;
        group.motion.reset();
    }
    motionChanged_.notify_all();
}

// Leaves each axis the trajectory in force. Earlier ones serve just the samples of a recording, so
// this runs when one is configured, started or saved.
void ControllerModel::TrimHistories() {
    for (Group& group : groups_) {
        for (Positioner& p : group.positioners)
            p.history.erase(p.history.begin(), p.history.end() - 1);
    }
}

// Returns 0 when ready, so callers can pass on any other result directly. The group must be
// settled first, or a finished move would still count as moving.
int ControllerModel::RequireReady(const Group& group) const {
    if (IsReadyStatus(group.status)) return 0;
    return group.status == kStatusJogging ? kErrorJogModeActive : kErrorNotAllowed;
}

// One lock and one clock reading cover the loop, so the groups stop at the same instant and no
// move can start in between. A thread blocked in AwaitMotion does not hold the mutex while it
// waits, so long motions do not delay the kill.
int ControllerModel::KillAll() {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    for (Group& group : groups_) {
        StopGroup(group, now, kErrorMotionKilled);
        group.status = kStatusNotInitializedAfterKill;
    }
    return 0;
}

int ControllerModel::GroupStatus(const std::string& name, int* status) {
    std::lock_guard lock(mutex_);
    Group* group = FindSettledGroup(name, clock_());
    if (group == nullptr) return kErrorUnknownGroup;
    *status = group->status;
    return 0;
}

// The end-of-run bits are not stored but follow from the position and the target limits, and
// reaching a limit counts: at exactly the maximum target, 0x200 is added to the fault bits.
int ControllerModel::HardwareStatus(const std::string& name, int* bits) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    const double position = p->At(clock_()).position;
    *bits = p->faultBits;
    if (AtOrBeyond(position, p->config.minimumTarget, -1)) *bits |= kHardwareMinusEndOfRun;
    if (AtOrBeyond(position, p->config.maximumTarget, 1)) *bits |= kHardwarePlusEndOfRun;
    return 0;
}

int ControllerModel::CurrentPositions(const std::string& name, int count,
                                      std::vector<double>* positions) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    // The negative case is tested first, because the cast would turn -1 into a huge number. The
    // caller's list is untouched when the count is refused.
    if (count < 0 || static_cast<std::size_t>(count) != group->positioners.size()) {
        return kErrorBadArguments;
    }
    positions->clear();
    for (const Positioner& p : group->positioners) positions->push_back(p.At(now).position);
    return 0;
}

// Works in any status and is followed by a new GroupInitialize and home search. A motion whose end
// has passed is settled first and reports 0 to its waiter, not a kill.
int ControllerModel::GroupKill(const std::string& name) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    StopGroup(*group, now, kErrorMotionKilled);
    group->status = kStatusNotInitializedAfterKill;
    return 0;
}

// First step to a usable group: 0 or 7 becomes 42 here, StartHomeSearch takes 42 to 43, and the
// end of homing gives 12, which is ready.
int ControllerModel::GroupInitialize(const std::string& name) {
    std::lock_guard lock(mutex_);
    Group* group = FindSettledGroup(name, clock_());
    if (group == nullptr) return kErrorUnknownGroup;
    if (group->status != kStatusNotInitialized && group->status != kStatusNotInitializedAfterKill) {
        return kErrorNotAllowed;
    }
    group->status = kStatusNotReferenced;
    return 0;
}

int ControllerModel::GroupMoveAbort(const std::string& name) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (group->motion) {
        // Read before StopGroup, which lets go of the record. An aborted home search goes back to
        // 42, a move or trajectory gives 10, and a jog stop stays in jog mode.
        const int status = group->motion->abortStatus;
        StopGroup(*group, now, kErrorMotionAborted);
        group->status = status;
        return 0;
    }
    // Without a motion, just a jogging group has something to abort. StopGroup sets its speed to 0
    // and the group stays in jog mode, so the status needs no change.
    if (group->status != kStatusJogging) return kErrorNotAllowed;
    StopGroup(*group, now, kErrorMotionAborted);
    return 0;
}

int ControllerModel::GroupMotionEnable(const std::string& name) {
    std::lock_guard lock(mutex_);
    Group* group = FindSettledGroup(name, clock_());
    if (group == nullptr) return kErrorUnknownGroup;
    if (group->status != kStatusDisabled) return kErrorNotAllowed;
    group->status = kStatusReadyFromDisable;
    return 0;
}

// Asks for a ready group, so a moving one must finish or be aborted first; GroupMotionEnable leads
// back to ready with status 13.
int ControllerModel::GroupMotionDisable(const std::string& name) {
    std::lock_guard lock(mutex_);
    Group* group = FindSettledGroup(name, clock_());
    if (group == nullptr) return kErrorUnknownGroup;
    if (int code = RequireReady(*group)) return code;
    group->status = kStatusDisabled;
    return 0;
}

int ControllerModel::GroupJogModeEnable(const std::string& name) {
    std::lock_guard lock(mutex_);
    Group* group = FindSettledGroup(name, clock_());
    if (group == nullptr) return kErrorUnknownGroup;
    if (int code = RequireReady(*group)) return code;
    // The group enters jog mode standing still, so the trajectories in force stay. Speeds or
    // accelerations left from an earlier jog are not carried over.
    for (Positioner& p : group->positioners) {
        p.jogVelocity = 0;
        p.jogAcceleration = p.profile.acceleration;
    }
    group->status = kStatusJogging;
    return 0;
}

// Blocks until the axes have stopped. The two steps lock separately: StartJogStop must have
// released the mutex before AwaitMotion takes it.
int ControllerModel::GroupJogModeDisable(const std::string& name) {
    MotionHandle stop;
    if (int code = StartJogStop(name, &stop)) return code;
    return AwaitMotion(stop);
}

int ControllerModel::StartJogStop(const std::string& name, MotionHandle* motion) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (group->status != kStatusJogging) return kErrorJogModeRequired;
    // A stop in progress keeps kStatusJogging and passes the check above, so the motion is what
    // tells that the group is already leaving jog mode.
    if (group->motion) return kErrorNotAllowed;
    for (Positioner& p : group->positioners) {
        const PositionerConfig& c = p.config;
        // Starts from the full present state, not just the position, and aims at velocity 0, so
        // the axis brakes with its jog acceleration.
        SetTrajectory(p, Trajectory::Jog(now, p.At(now), 0, p.jogAcceleration, c.minimumTarget,
                                         c.maximumTarget));
        p.jogVelocity = 0;
    }
    *motion = BeginMotion(*group, now, kStatusJogging, kStatusReadyFromJog, kStatusJogging);
    return 0;
}

int ControllerModel::StartHomeSearch(const std::string& name, MotionHandle* motion) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (group->status != kStatusNotReferenced) return kErrorNotAllowed;
    for (Positioner& p : group->positioners) {
        Trajectory homing = Trajectory::Move(now, p.At(now).position, p.config.homePosition,
                                             p.profile.velocity, p.profile.acceleration);
        // Keeps homing in progress for at least 0.3 s, even for an axis that is already at home,
        // so that a client polling the status has time to see it.
        homing.HoldUntil(now + kMinimumHomingTime);
        SetTrajectory(p, std::move(homing));
    }
    *motion = BeginMotion(*group, now, kStatusHoming, kStatusReadyFromHoming, kStatusNotReferenced);
    return 0;
}

int ControllerModel::StartMove(const std::string& name, const std::vector<double>& values,
                               bool relative, MotionHandle* motion) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (values.size() != group->positioners.size()) return kErrorBadArguments;
    if (int code = RequireReady(*group)) return code;
    // Targets are collected and checked before any trajectory is set, so a move refused for one
    // axis leaves the others where they are.
    std::vector<double> targets;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Positioner& p = group->positioners[i];
        const double target = relative ? p.At(now).position + values[i] : values[i];
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(target >= p.config.minimumTarget && target <= p.config.maximumTarget)) {
            return kErrorOutsideTravel;
        }
        targets.push_back(target);
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Positioner& p = group->positioners[i];
        // Each axis runs with its own profile and they may arrive at different times; the group's
        // motion lasts until the last one is there.
        SetTrajectory(p, Trajectory::Move(now, p.At(now).position, targets[i], p.profile.velocity,
                                          p.profile.acceleration));
    }
    *motion =
        BeginMotion(*group, now, kStatusMoving, kStatusReadyFromMotion, kStatusReadyAfterAbort);
    return 0;
}

int ControllerModel::StartTrajectory(const std::string& name, const std::string& file,
                                     int executions, MotionHandle* motion) {
    std::string text;
    // The file is read before the lock is taken, so a missing file is reported ahead of an unknown
    // group or a wrong status.
    if (!SafeFileName(file) || !ReadTextFile(TrajectoriesFolder(root_) / file, &text)) {
        return kErrorFileNotFound;
    }
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (int code = RequireReady(*group)) return code;
    // Parsed under the lock because the number of axes is needed, which is known once the group is
    // found.
    auto points = ParsePvt(text, group->positioners.size());
    if (!points) return kErrorBadTrajectory;
    // Dividing the limit avoids a product that could overflow: with 2000 points per execution, 500
    // executions pass and 501 do not. Testing for less than 1 first keeps negative numbers out of
    // the cast.
    if (executions < 1 ||
        static_cast<std::size_t>(executions) > kMaximumTrajectoryPoints / points->front().size()) {
        return kErrorOutOfRange;
    }
    // The paths are built and range-checked here before any is put in force, so a refusal leaves
    // the whole group unmoved. The points of all executions form one list, so the check covers the
    // last execution as well as the first.
    std::vector<Trajectory> runs;
    for (std::size_t i = 0; i < group->positioners.size(); ++i) {
        const Positioner& p = group->positioners[i];
        std::vector<PvtPoint> all;
        for (int n = 0; n < executions; ++n)
            all.insert(all.end(), (*points)[i].begin(), (*points)[i].end());
        runs.push_back(Trajectory::Pvt(now, p.At(now).position, all));
        auto [low, high] = runs.back().Range();
        if (low < p.config.minimumTarget || high > p.config.maximumTarget)
            return kErrorOutsideTravel;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) SetTrajectory(group->positioners[i], runs[i]);
    *motion =
        BeginMotion(*group, now, kStatusTrajectory, kStatusReadyFromMotion, kStatusReadyAfterAbort);
    return 0;
}

// Several threads may wait on one motion. After each wake the loop checks everything again, since
// a notification may concern another group or come without cause.
int ControllerModel::AwaitMotion(const MotionHandle& motion) {
    std::unique_lock lock(mutex_);
    while (true) {
        // Comes before the shutdown test, so that a motion which has already ended reports its own
        // result.
        if (motion->outcome) return *motion->outcome;
        if (shutDown_) return kErrorMotionKilled;
        const double now = clock_();
        if (now >= motion->end) {
            // With no other call to notice the end, the waiter settles the group itself. The same
            // clock reading is passed on, so Settle acts and the next pass finds the outcome.
            Settle(groups_[motion->group], now);
            continue;
        }
        // Releases the mutex while waiting, so kills and status queries get through. If the
        // model's clock has not reached the end after this time, the loop waits again.
        motionChanged_.wait_for(lock, std::chrono::duration<double>(motion->end - now));
    }
}

// Gives the values as last set, not the present speed: during a jog stop the velocity already
// reads 0 while the axis still brakes. The status is not used, so the group needs no settling.
int ControllerModel::JogParameters(const std::string& name, int count,
                                   std::vector<double>* velocities,
                                   std::vector<double>* accelerations) {
    std::lock_guard lock(mutex_);
    Group* group = FindGroup(name);
    if (group == nullptr) return kErrorUnknownGroup;
    if (count < 0 || static_cast<std::size_t>(count) != group->positioners.size()) {
        return kErrorBadArguments;
    }
    velocities->clear();
    accelerations->clear();
    for (const Positioner& p : group->positioners) {
        velocities->push_back(p.jogVelocity);
        accelerations->push_back(p.jogAcceleration);
    }
    return 0;
}

int ControllerModel::SetJogParameters(const std::string& name,
                                      const std::vector<double>& velocities,
                                      const std::vector<double>& accelerations) {
    std::lock_guard lock(mutex_);
    const double now = clock_();
    Group* group = FindSettledGroup(name, now);
    if (group == nullptr) return kErrorUnknownGroup;
    if (velocities.size() != group->positioners.size() ||
        accelerations.size() != velocities.size()) {
        return kErrorBadArguments;
    }
    if (group->status != kStatusJogging) return kErrorJogModeRequired;
    if (group->motion) return kErrorNotAllowed;
    for (std::size_t i = 0; i < velocities.size(); ++i) {
        const PositionerConfig& c = group->positioners[i].config;
        // Velocity may be negative for the other direction and is limited by size: with a maximum
        // of 20, -20 passes and 20.5 does not. Acceleration must be above 0. The negation also
        // refuses NaN.
        if (!(std::abs(velocities[i]) <= c.maximumVelocity && accelerations[i] > 0 &&
              accelerations[i] <= c.maximumAcceleration)) {
            return kErrorOutOfRange;
        }
    }
    // Runs after the values of all axes have passed, so a refusal changes nothing. No motion is
    // begun, as a jog has no end to wait for; a new speed is reached by a ramp from the present
    // state.
    for (std::size_t i = 0; i < velocities.size(); ++i) {
        Positioner& p = group->positioners[i];
        SetTrajectory(p, Trajectory::Jog(now, p.At(now), velocities[i], accelerations[i],
                                         p.config.minimumTarget, p.config.maximumTarget));
        p.jogVelocity = velocities[i];
        p.jogAcceleration = accelerations[i];
    }
    return 0;
}

int ControllerModel::SGamma(const std::string& name, SGammaParameters* values) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    *values = p->profile;
    return 0;
}

int ControllerModel::SetSGamma(const std::string& name, const SGammaParameters& values) {
    std::lock_guard lock(mutex_);
    Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    if (ProfileProblem(values, p->config.maximumVelocity, p->config.maximumAcceleration)) {
        return kErrorOutOfRange;
    }
    // Counts from the next move or home search on; a motion in progress keeps the trajectory it
    // was started with.
    p->profile = values;
    return 0;
}

int ControllerModel::MotionDone(const std::string& name, MotionDoneParameters* values) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    *values = p->motionDone;
    return 0;
}

int ControllerModel::SetMotionDone(const std::string& name, const MotionDoneParameters& values) {
    std::lock_guard lock(mutex_);
    Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    const double all[] = {values.positionWindow, values.velocityWindow, values.checkingTime,
                          values.meanPeriod, values.timeOut};
    // Zero is allowed, and NaN fails the comparison and is refused with the negative values.
    if (!std::all_of(std::begin(all), std::end(all), [](double v) { return v >= 0; })) {
        return kErrorOutOfRange;
    }
    p->motionDone = values;
    return 0;
}

int ControllerModel::CorrectorType(const std::string& name, std::string* type) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    *type = p->correctorType;
    return 0;
}

// The family is the kind of corrector the caller asks about; it must be the axis' own type, so
// parameters are not handed out under another type's name.
int ControllerModel::Corrector(const std::string& name, const CorrectorFamily& family,
                               CorrectorParameters* values) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    if (p->correctorType != family.type) return kErrorWrongCorrectorType;
    *values = p->corrector;
    return 0;
}

int ControllerModel::SetCorrector(const std::string& name, const CorrectorFamily& family,
                                  const CorrectorParameters& values) {
    std::lock_guard lock(mutex_);
    Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    if (p->correctorType != family.type) return kErrorWrongCorrectorType;
    if (values.closedLoopStatus != 0 && values.closedLoopStatus != 1) return kErrorOutOfRange;
    p->corrector.closedLoopStatus = values.closedLoopStatus;
    // Copies just the fields the family lists, through pointers to members. Other members keep
    // their values, whatever the caller left in them.
    for (std::size_t i = 0; i < family.count; ++i) {
        const auto member = family.fields[i].member;
        p->corrector.*member = values.*member;
    }
    return 0;
}

int ControllerModel::Notch(const std::string& name, NotchFilters* values) {
    std::lock_guard lock(mutex_);
    const Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    *values = p->notch;
    return 0;
}

int ControllerModel::SetNotch(const std::string& name, const NotchFilters& values) {
    std::lock_guard lock(mutex_);
    Positioner* p = FindPositioner(name);
    if (p == nullptr) return kErrorUnknownPositioner;
    if (!(values.frequency1 >= 0 && values.bandwidth1 >= 0 && values.frequency2 >= 0 &&
          values.bandwidth2 >= 0)) {
        return kErrorOutOfRange;
    }
    p->notch = values;
    return 0;
}

int ControllerModel::DigitalGet(const std::string& name, int* value) {
    std::lock_guard lock(mutex_);
    const int index = FindDigital(name);
    if (index < 0) return kErrorUnknownIo;
    *value = digital_[index];
    return 0;
}

int ControllerModel::DigitalSet(const std::string& name, int mask, int value) {
    std::lock_guard lock(mutex_);
    const int index = FindDigital(name);
    if (index < 0) return kErrorUnknownIo;
    if (!kDigitalIo[index].output) return kErrorIoNotWritable;
    int& output = digital_[index];
    // Bits outside the mask keep their state: output 1010 with mask 0110 and value 0100 gives 1000
    // | 0100 = 1100 in binary.
    output = (output & ~mask) | (value & mask);
    // Overwrites a value that SetDigitalInput gave this input. The index is valid because each
    // output in kDigitalIo has one, and inputs have been refused above.
    digital_[kDigitalIo[index].loopsTo] = output;
    return 0;
}

// Reads outputs as well as inputs. After an unknown name the list holds the values read before it.
int ControllerModel::AnalogGet(const std::vector<std::string>& names, std::vector<double>* values) {
    std::lock_guard lock(mutex_);
    values->clear();
    for (const std::string& name : names) {
        auto io = FindAnalog(name);
        if (!io) return kErrorUnknownIo;
        values->push_back(io->output ? analogOutputs_[io->channel] : analogInputs_[io->channel]);
    }
    return 0;
}

int ControllerModel::AnalogSet(const std::vector<std::string>& names,
                               const std::vector<double>& values) {
    std::lock_guard lock(mutex_);
    if (values.size() != names.size()) return kErrorBadArguments;
    // Names and values are checked to the end before the first one is written, so a bad entry
    // leaves the outputs as they were. If a name appears twice, the later value stays.
    std::vector<int> channels;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto io = FindAnalog(names[i]);
        if (!io) return kErrorUnknownIo;
        if (!io->output) return kErrorIoNotWritable;
        if (!(std::abs(values[i]) <= kAnalogRange)) return kErrorOutOfRange;
        channels.push_back(io->channel);
    }
    // Each output is wired back to the input of its own channel.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        analogOutputs_[channels[i]] = values[i];
        analogInputs_[channels[i]] = values[i];
    }
    return 0;
}

// Gains belong to the inputs, so an output name counts as unknown here. They are stored and given
// back but do not scale what AnalogGet returns.
int ControllerModel::GainGet(const std::vector<std::string>& names, std::vector<int>* gains) {
    std::lock_guard lock(mutex_);
    gains->clear();
    for (const std::string& name : names) {
        auto io = FindAnalog(name);
        if (!io || io->output) return kErrorUnknownIo;
        gains->push_back(gains_[io->channel]);
    }
    return 0;
}

int ControllerModel::GainSet(const std::vector<std::string>& names, const std::vector<int>& gains) {
    std::lock_guard lock(mutex_);
    if (gains.size() != names.size()) return kErrorBadArguments;
    std::vector<int> channels;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto io = FindAnalog(names[i]);
        if (!io || io->output) return kErrorUnknownIo;
        // Takes just the listed steps, so 3 is refused although it lies between two of them.
        if (std::find(kGains.begin(), kGains.end(), gains[i]) == kGains.end()) {
            return kErrorOutOfRange;
        }
        channels.push_back(io->channel);
    }
    for (std::size_t i = 0; i < channels.size(); ++i) gains_[channels[i]] = gains[i];
    return 0;
}

int ControllerModel::ConfigureGathering(const std::vector<std::string>& types) {
    std::lock_guard lock(mutex_);
    if (types.empty()) return kErrorOutOfRange;
    std::vector<Gathering::Column> columns;
    for (const std::string& type : types) {
        // Split at the last dot, because a positioner's full name has one itself:
        // "XY.X.CurrentVelocity" gives the axis "XY.X" and the type "CurrentVelocity".
        const std::size_t dot = type.rfind('.');
        if (dot == std::string::npos) return kErrorUnknownGatheringType;
        const GatheringType* kind = FindGatheringType(std::string_view(type).substr(dot + 1));
        if (kind == nullptr) return kErrorUnknownGatheringType;
        auto location = Locate(type.substr(0, dot));
        if (!location) return kErrorUnknownPositioner;
        columns.push_back(
            {location->group, location->positioner, kind->quantity, kind->current, type});
    }
    // Reached when every type was valid; a bad one leaves the former configuration and a running
    // gathering alone. A valid one ends the recording in progress without saving it.
    gathering_->columns = std::move(columns);
    gathering_->running = false;
    TrimHistories();
    return 0;
}

int ControllerModel::AddEvent(const std::string& positioner, const std::string& event,
                              const std::string& /*eventParameter*/, const std::string& action,
                              const std::string& actionParameter1,
                              const std::string& actionParameter2,
                              const std::string& /*actionParameter3*/) {
    std::lock_guard lock(mutex_);
    if (FindPositioner(positioner) == nullptr) return kErrorUnknownPositioner;
    // "Immediate" with "GatheringRun" is the one pair supported. It acts at once, and the
    // positioner just has to exist: what is recorded depends on the configured columns.
    if (event != "Immediate" || action != "GatheringRun") return kErrorUnknownEvent;
    if (gathering_->columns.empty()) return kErrorGatheringNotConfigured;
    auto count = ParseWhole(actionParameter1);
    auto divisor = ParseWhole(actionParameter2);
    if (!count || *count < 1 || *count > kMaximumGatheringPoints || !divisor || *divisor < 1 ||
        *divisor > kMaximumGatheringDivisor) {
        return kErrorOutOfRange;
    }
    // Trajectories from before the start are of no use to the new recording. The one in force
    // stays and covers the first sample. Starting again during a recording begins it anew.
    TrimHistories();
    gathering_->running = true;
    gathering_->start = clock_();
    // A divisor of 25 gives 0.0025 s; with 1000 samples the last is due 2.4975 s after the start.
    gathering_->period = *divisor / kGatheringTicksPerSecond;
    gathering_->count = *count;
    return 0;
}

// The loop runs from the gathering's start at the servo rate; a recording longer than
// kMaximumServoCycles cycles takes fewer, longer steps, the same number per sample.
std::vector<MotionState> ControllerModel::ServoSamples(const Positioner& p, int samples) const {
    const Gathering& g = *gathering_;
    // At least one step per sample, and no more than the limit allows: with 1000000 samples that
    // is at most 20 steps each. The maximum of samples and 1 avoids a division by zero when no
    // sample is due.
    const long long perSample =
        std::max<long long>(1, std::min<long long>(std::llround(g.period / ServoLoop::kCycle),
                                                   kMaximumServoCycles / std::max(samples, 1)));
    const double dt = g.period / perSample;
    ServoLoop loop(ValuesInUse(p.correctorType, p.corrector), p.notch, p.config.resonance,
                   p.At(g.start));
    std::vector<MotionState> out;
    out.reserve(samples);
    MotionState current = p.At(g.start);
    for (int i = 0; i < samples; ++i) {
        // Stored before stepping, so the first sample is the state at the start, where the current
        // state equals the setpoint and the following error is 0.
        out.push_back(current);
        const double time = g.start + i * g.period;
        // Each step gets the setpoint at its own end, so after the last step the loop stands at
        // the time of the next sample.
        for (long long k = 1; k <= perSample; ++k) current = loop.Step(p.At(time + k * dt), dt);
    }
    return out;
}

int ControllerModel::StopAndSaveGathering() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        const Gathering& g = *gathering_;
        if (g.columns.empty()) return kErrorGatheringNotConfigured;
        if (!g.running) return kErrorGatheringNotRunning;
        const double now = clock_();
        std::string header;
        for (const Gathering::Column& column : g.columns) header += column.name + "\t";
        // Counts the samples due by now, up to the number wanted: from 10 s with a period of 0.1
        // s, a call at 10.35 s gives four. The small tolerance keeps rounding from losing a sample
        // due at this moment.
        int samples = 0;
        while (samples < g.count && g.start + samples * g.period <= now + 1e-9) ++samples;
        // Addresses serve as keys because the groups cannot change under the lock. An axis with
        // both CurrentPosition and FollowingError columns is simulated once and shares the result.
        std::map<const Positioner*, std::vector<MotionState>> servo;  // each axis' loop once
        for (const Gathering::Column& column : g.columns) {
            const Positioner& p = groups_[column.group].positioners[column.positioner];
            if (column.current && !servo.contains(&p)) servo[&p] = ServoSamples(p, samples);
        }
        std::string rows;
        for (int i = 0; i < samples; ++i) {
            const double time = g.start + i * g.period;
            for (const Gathering::Column& column : g.columns) {
                const Positioner& p = groups_[column.group].positioners[column.positioner];
                const MotionState setpoint = p.At(time);
                const MotionState current = column.current ? servo[&p][i] : setpoint;
                rows += FormatSample(Value(setpoint, current, column.quantity)) + "\t";
            }
            rows += "\n";
        }
        // First line: the period and the number of samples. Second line: the column names. Then
        // one row per sample, with a tab after each value, the last one included.
        text =
            FormatShortest(g.period) + "\t" + std::to_string(samples) + "\n" + header + "\n" + rows;
        // The recording is over even if the file cannot be written afterwards. The columns stay,
        // so AddEvent can start another one.
        gathering_->running = false;
        TrimHistories();
    }
    std::error_code ec;
    // Files are written after the lock is released, so that other calls do not wait for the disk.
    // An error here is not looked at; without the folder the write below fails and gives the error
    // code.
    fs::create_directories(PublicFolder(root_), ec);
    return WriteTextFile(PublicFolder(root_) / "Gathering.dat", text) ? 0 : kErrorWriteFailed;
}

// Runs nothing: the file must exist, and the task name then counts as in use until KillScript or
// Load removes it.
int ControllerModel::ExecuteScript(const std::string& file, const std::string& task,
                                   const std::string& /*parameters*/) {
    std::error_code ec;
    if (!SafeFileName(file) || !fs::is_regular_file(ScriptsFolder(root_) / file, ec)) {
        return kErrorFileNotFound;
    }
    if (task.empty()) return kErrorOutOfRange;
    std::lock_guard lock(mutex_);
    // insert reports false for a name that is already there, so the test and the entry are one
    // step.
    return tasks_.insert(task).second ? 0 : kErrorTaskInUse;
}

int ControllerModel::KillScript(const std::string& task) {
    std::lock_guard lock(mutex_);
    // erase gives the number of names removed, 0 when no such task was started.
    return tasks_.erase(task) == 1 ? 0 : kErrorUnknownTask;
}

}  // namespace quorvel::emulator
