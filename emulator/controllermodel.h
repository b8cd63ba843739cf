// The emulated controller: groups and positioners from system.ini, the group state machine,
// motions computed from the clock, jog, parameters, general I/O, gathering, trajectories and
// script tasks. Every operation returns 0 or an error code of codes.h. Thread-safe: one mutex
// guards the whole state; calls that wait for a motion wait on a condition, not by ticking.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulator/parameters.h"
#include "emulator/systemconfig.h"
#include "emulator/trajectory.h"

namespace quorvel::emulator {

struct MotionRecord;
// A motion started by StartHomeSearch, StartMove or StartTrajectory, to wait for.
using MotionHandle = std::shared_ptr<MotionRecord>;

class ControllerModel {
public:
    using Clock = std::function<double()>;  // monotonic, seconds
    static Clock SteadyClock();

    explicit ControllerModel(std::filesystem::path root, Clock clock = SteadyClock());
    ~ControllerModel();
    ControllerModel(const ControllerModel&) = delete;
    ControllerModel& operator=(const ControllerModel&) = delete;

    // Makes the default tree in an empty root, reads system.ini and resets every state (groups
    // not initialized at their home position, I/O at 0, no tasks, no gathering). Motions in
    // progress end with kErrorMotionKilled. On failure the controller has no groups and
    // ConfigError() says why.
    bool Load(std::string* error);
    std::string ConfigError() const;
    const std::filesystem::path& Root() const { return root_; }
    std::vector<std::string> GroupNames() const;
    struct GroupState {
        std::string name;
        int status = 0;
        std::vector<double> positions;  // units, current, one per positioner
    };
    // Every group at one instant.
    std::vector<GroupState> GroupStates();

    // Ends every motion wait at once with kErrorMotionKilled, and every later one until the
    // next Load.
    void Shutdown();

    // Test control: fault bits ORed into the positioner's hardware status.
    int SetHardwareFault(const std::string& positioner, int bits);
    // Test controls: the level of a digital input (0 … 65535) or the voltage of an analog input,
    // as if wired to outside equipment; kept until the output wired to it is written. Other
    // names, outputs included, are refused with kErrorUnknownIo.
    int SetDigitalInput(const std::string& name, int value);
    int SetAnalogInput(const std::string& name, double volts);

    static std::string FirmwareVersion();
    std::string HardwareList() const;

    int KillAll();
    int GroupStatus(const std::string& group, int* status);
    int HardwareStatus(const std::string& positioner, int* bits);
    int CurrentPositions(const std::string& group, int count, std::vector<double>* positions);

    int GroupKill(const std::string& group);
    int GroupInitialize(const std::string& group);
    int GroupMoveAbort(const std::string& group);
    int GroupMotionEnable(const std::string& group);
    int GroupMotionDisable(const std::string& group);
    int GroupJogModeEnable(const std::string& group);
    // Brakes a jog still in motion first (StartJogStop), and returns once the group is at rest.
    int GroupJogModeDisable(const std::string& group);

    // Motions: on 0, *motion is running; AwaitMotion returns its outcome when it has ended.
    int StartHomeSearch(const std::string& group, MotionHandle* motion);
    int StartMove(const std::string& group, const std::vector<double>& values, bool relative,
                  MotionHandle* motion);
    int StartTrajectory(const std::string& group, const std::string& file, int executions,
                        MotionHandle* motion);
    // A jog mode disable: brakes the jog at its acceleration; the group stays jogging until it
    // is at rest.
    int StartJogStop(const std::string& group, MotionHandle* motion);
    int AwaitMotion(const MotionHandle& motion);

    int JogParameters(const std::string& group, int count, std::vector<double>* velocities,
                      std::vector<double>* accelerations);
    int SetJogParameters(const std::string& group, const std::vector<double>& velocities,
                         const std::vector<double>& accelerations);

    int SGamma(const std::string& positioner, SGammaParameters* values);
    int SetSGamma(const std::string& positioner, const SGammaParameters& values);
    int MotionDone(const std::string& positioner, MotionDoneParameters* values);
    int SetMotionDone(const std::string& positioner, const MotionDoneParameters& values);
    int CorrectorType(const std::string& positioner, std::string* type);
    // The family must be the positioner's corrector type.
    int Corrector(const std::string& positioner, const CorrectorFamily& family,
                  CorrectorParameters* values);
    // Writes the closed-loop status and the family's own fields of `values`.
    int SetCorrector(const std::string& positioner, const CorrectorFamily& family,
                     const CorrectorParameters& values);
    int Notch(const std::string& positioner, NotchFilters* values);
    int SetNotch(const std::string& positioner, const NotchFilters& values);

    int DigitalGet(const std::string& name, int* value);
    int DigitalSet(const std::string& name, int mask, int value);
    int AnalogGet(const std::vector<std::string>& names, std::vector<double>* values);
    int AnalogSet(const std::vector<std::string>& names, const std::vector<double>& values);
    int GainGet(const std::vector<std::string>& names, std::vector<int>* gains);
    int GainSet(const std::vector<std::string>& names, const std::vector<int>& gains);

    int ConfigureGathering(const std::vector<std::string>& types);
    int AddEvent(const std::string& positioner, const std::string& event,
                 const std::string& eventParameter, const std::string& action,
                 const std::string& actionParameter1, const std::string& actionParameter2,
                 const std::string& actionParameter3);
    // Writes <root>/Admin/Public/Gathering.dat from the samples taken so far.
    int StopAndSaveGathering();

    int ExecuteScript(const std::string& file, const std::string& task,
                      const std::string& parameters);
    int KillScript(const std::string& task);

private:
    struct Positioner;
    struct Group;
    struct Gathering;

    Group* FindGroup(const std::string& name);
    // Settles the group's motion if it has ended by now.
    Group* FindSettledGroup(const std::string& name, double now);
    struct Location {
        std::size_t group = 0;
        std::size_t positioner = 0;
    };
    std::optional<Location> Locate(const std::string& fullName) const;
    Positioner* FindPositioner(const std::string& fullName);
    void Settle(Group& group, double now);
    void SetTrajectory(Positioner& positioner, Trajectory trajectory);
    void StopGroup(Group& group, double now, int outcome);
    MotionHandle BeginMotion(Group& group, double now, int status, int endStatus, int abortStatus);
    void EndAllMotions();
    void TrimHistories();
    // The current state of the positioner's servo loop at each of the first `samples` sample
    // times of the gathering.
    std::vector<MotionState> ServoSamples(const Positioner& p, int samples) const;
    int RequireReady(const Group& group) const;

    const std::filesystem::path root_;
    const Clock clock_;

    mutable std::mutex mutex_;               // guards everything below
    std::condition_variable motionChanged_;  // a motion ended, was stopped, or Shutdown ran
    bool shutDown_ = false;
    std::string configError_;
    std::vector<Group> groups_;
    std::vector<int> digital_;           // by the index of the digital I/O table
    std::vector<double> analogOutputs_;  // V, GPIO2.DAC1 … DAC4
    std::vector<double> analogInputs_;   // V, GPIO2.ADC1 … ADC4
    std::vector<int> gains_;             // GPIO2.ADC1 … ADC4
    std::unique_ptr<Gathering> gathering_;
    std::set<std::string> tasks_;
};

}  // namespace quorvel::emulator
