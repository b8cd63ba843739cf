// Each operation states its inputs and outputs in the order of its declaration; the operation's
// name on the wire is the function's own name.
#include "driver/xps_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/call.h"
#include "driver/link.h"
#include "driver/socket_table.h"

using namespace quorvel::driver;

namespace {

// 24 * 3600 * 1000 is 86,400,000 ms. TCP_ConnectToServer applies this cap while the time-out is
// still a double, so an infinite or huge value such as 1e300 becomes a day before the cast to
// int64_t, which would be undefined for a double out of its range.
constexpr double kMaxConnectMs = 24.0 * 3600 * 1000;  // a day; keeps the deadline from overflowing

// An operation whose one argument is a name (a group, a task).
int OnObject(int socketId, const char* name, const char* object) {
    // The operation name has to come from the caller: __func__ written here would give "OnObject"
    // and send that as the command. Neither outputs nor a wait kind are given, so Call's defaults
    // hold for both.
    return Call(socketId, name, {Text(object)});
}

// For commands whose reply comes only when the motion is over. The braced list a caller writes
// lives until that caller's full expression ends, so handing it on by value is enough, but it must
// not be kept beyond the call.
int Motion(int socketId, const char* name, std::initializer_list<Input> inputs) {
    // The empty output list is spelled out only to reach the wait argument after it.
    // Wait::kMotionEnd frees the call from the reply limit; without it a move longer than the
    // default 10000 ms would be reported as a time-out.
    return Call(socketId, name, inputs, {}, Wait::kMotionEnd);
}

}  // namespace

// The id is taken first, so that the wire log shows the greeting under it.
int TCP_ConnectToServer(const char* ip, int port, double timeOut) {
    // Written as !(timeOut > 0) so that NaN is refused along with zero and negative values;
    // timeOut <= 0 would let NaN through to the cast. No id has been taken yet, so there is
    // nothing to undo.
    if (ip == nullptr || !(timeOut > 0)) return -1;
    // Rounded up, so that a small positive time-out never becomes zero: 0.4 gives 1 ms and 1500.2
    // gives 1501 ms.
    const auto wait = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::ceil(std::min(timeOut, kMaxConnectMs))));
    // The link carries the address, port and wait, which a later reconnect on the same id needs
    // again. It is shared because the table and a running operation may both need it at the same
    // time.
    auto link = std::make_shared<Link>(Link::Endpoint{ip, port, wait});
    SocketTable& table = SocketTable::Instance();
    const int id = table.Add(link);
    // A negative id means the table took no entry, so this return has nothing to discard, unlike
    // the one after a failed Connect.
    if (id < 0) return -1;
    if (!link->Connect(id)) {
        // Undoes the Add above; otherwise each failed attempt would use up one of the
        // kXpsMaxSockets ids. The link is passed with the id because a bare number can be given to
        // another connection once it is free.
        table.Discard(id, link);
        return -1;
    }
    return id;
}

void TCP_CloseSocket(int socketId) {
    // The id leaves the table before the link is closed, so later look-ups no longer find it. The
    // local shared_ptr keeps the link alive through Close() even when it is the last owner. An id
    // that is not open gives a null pointer, which makes a second close harmless.
    if (std::shared_ptr<Link> link = SocketTable::Instance().Remove(socketId)) link->Close();
}

const char* GetLibraryVersion() {
    // The two literals are joined at compile time, so QUORVEL_VERSION must expand to a string
    // literal. The result has static storage: the caller must not free it, and it stays valid for
    // the whole run.
    return "QUORVEL driver " QUORVEL_VERSION;
}

void DriverSetReplyLimit(int milliseconds) {
    // No socket id is involved: the limit is one setting for the whole library, not one for each
    // connection.
    SetReplyLimit(milliseconds);
}
int DriverReplyLimit() {
    return ReplyLimit();
}
void DriverSetTraceHandler(DriverTraceHandler handler) {
    // One handler serves all connections; it tells them apart by the socket id it is called with.
    Connection::SetTraceHandler(handler);
}

int KillAll(int socketId) {
    // __func__ makes the C++ name part of the protocol: renaming this function, or moving the call
    // into a lambda, would change the command that is sent.
    return Call(socketId, __func__, {});
}
int Reboot(int socketId) {
    return Call(socketId, __func__, {});
}
int GatheringStopAndSave(int socketId) {
    return Call(socketId, __func__, {});
}

int FirmwareVersionGet(int socketId, char* version, std::size_t size) {
    return Call(socketId, __func__, {}, {TextOut(version, size)});
}
int HardwareInternalListGet(int socketId, char* list, std::size_t size) {
    return Call(socketId, __func__, {}, {TextOut(list, size)});
}

// The driver's own codes are answered here: the controller does not know them, and they often
// come from a connection that cannot ask anything any more.
int ErrorStringGet(int socketId, int errorCode, char* text, std::size_t size) {
    // For one of the driver's own codes, such as -9002, socketId is not looked at, so the text can
    // be had even after the connection has been closed.
    const char* own = DriverErrorText(errorCode);
    // Null means the code is not the driver's, so the controller is asked. That needs a working
    // connection, and the result may then itself be a driver code.
    if (own == nullptr) return Call(socketId, __func__, {Int(errorCode)}, {TextOut(text, size)});
    // This path writes the buffer itself, so it checks it itself. A size of zero must stop here,
    // because size - 1 would wrap round to the largest size_t and the copy would run past the
    // buffer.
    if (text == nullptr || size == 0) return kDriverErrorBadArgument;
    // One byte is kept for the NUL, which memcpy does not bring along. With size 8 and a text of
    // 20 characters, 7 are copied and the NUL goes to text[7].
    std::size_t length = std::min(std::strlen(own), size - 1);
    std::memcpy(text, own, length);
    text[length] = '\0';
    return 0;
}
int GroupStatusStringGet(int socketId, int status, char* text, std::size_t size) {
    // Unlike ErrorStringGet, nothing is answered locally: each status number goes to the
    // controller.
    return Call(socketId, __func__, {Int(status)}, {TextOut(text, size)});
}
int PositionerHardwareStatusStringGet(int socketId, int status, char* text, std::size_t size) {
    return Call(socketId, __func__, {Int(status)}, {TextOut(text, size)});
}

int GroupStatusGet(int socketId, const char* group, int* status) {
    return Call(socketId, __func__, {Text(group)}, {IntOut(status)});
}
int PositionerHardwareStatusGet(int socketId, const char* positioner, int* status) {
    return Call(socketId, __func__, {Text(positioner)}, {IntOut(status)});
}
int GroupPositionCurrentGet(int socketId, const char* group, int count, double* positions) {
    // The count serves twice: it is sent in the request and it sizes the output. With count 3 the
    // caller's array must have room for three doubles, positions[0] to positions[2].
    return Call(socketId, __func__, {Text(group), Count(count)}, {FloatsOut(positions, count)});
}

int GroupKill(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}
int GroupInitialize(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}
int GroupHomeSearch(int socketId, const char* group) {
    // Uses Motion although it takes only a name, since OnObject would put the search under the
    // reply limit.
    return Motion(socketId, __func__, {Text(group)});
}
int GroupMoveAbort(int socketId, const char* group) {
    // An ordinary call, not a motion. Calls on one socket id are served in turn and a move holds
    // its id until it ends, so stopping a move under way takes a second socket id; on the same id
    // the abort would wait for the move to finish.
    return OnObject(socketId, __func__, group);
}
int GroupMotionEnable(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}
int GroupMotionDisable(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}
int GroupJogModeEnable(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}
int GroupJogModeDisable(int socketId, const char* group) {
    return OnObject(socketId, __func__, group);
}

int GroupMoveAbsolute(int socketId, const char* group, int count, const double* targets) {
    // The same count is sent and tells how many targets are read, so the array must hold at least
    // that many.
    return Motion(socketId, __func__, {Text(group), Count(count), Floats(targets, count)});
}
int GroupMoveRelative(int socketId, const char* group, int count, const double* displacements) {
    return Motion(socketId, __func__, {Text(group), Count(count), Floats(displacements, count)});
}

int GroupJogParametersGet(int socketId, const char* group, int count, double* velocities,
                          double* accelerations) {
    // Two whole arrays are stated, all velocities and then all accelerations, not pairs for each
    // axis. Both have the one count, so each must have room for that many values.
    return Call(socketId, __func__, {Text(group), Count(count)},
                {FloatsOut(velocities, count), FloatsOut(accelerations, count)});
}
int GroupJogParametersSet(int socketId, const char* group, int count, const double* velocities,
                          const double* accelerations) {
    // Same order as in the Get, so arrays read there can be changed and handed back here.
    return Call(
        socketId, __func__,
        {Text(group), Count(count), Floats(velocities, count), Floats(accelerations, count)});
}

int PositionerSGammaParametersGet(int socketId, const char* positioner, double* velocity,
                                  double* acceleration, double* minimumJerkTime,
                                  double* maximumJerkTime) {
    // The position in this list alone decides which value goes where. All four are double
    // pointers, so the compiler would not notice if the two jerk times were swapped.
    return Call(socketId, __func__, {Text(positioner)},
                {FloatOut(velocity), FloatOut(acceleration), FloatOut(minimumJerkTime),
                 FloatOut(maximumJerkTime)});
}
int PositionerSGammaParametersSet(int socketId, const char* positioner, double velocity,
                                  double acceleration, double minimumJerkTime,
                                  double maximumJerkTime) {
    return Call(socketId, __func__,
                {Text(positioner), Float(velocity), Float(acceleration), Float(minimumJerkTime),
                 Float(maximumJerkTime)});
}

int PositionerMotionDoneGet(int socketId, const char* positioner, double* positionWindow,
                            double* velocityWindow, double* checkingTime, double* meanPeriod,
                            double* timeOut) {
    // timeOut is a controller setting read like the other values; it has no bearing on how long
    // this call waits, which the reply limit decides.
    return Call(socketId, __func__, {Text(positioner)},
                {FloatOut(positionWindow), FloatOut(velocityWindow), FloatOut(checkingTime),
                 FloatOut(meanPeriod), FloatOut(timeOut)});
}
int PositionerMotionDoneSet(int socketId, const char* positioner, double positionWindow,
                            double velocityWindow, double checkingTime, double meanPeriod,
                            double timeOut) {
    // All five settings are written together. To change one, read the others with
    // PositionerMotionDoneGet first and send them back unchanged.
    return Call(socketId, __func__,
                {Text(positioner), Float(positionWindow), Float(velocityWindow),
                 Float(checkingTime), Float(meanPeriod), Float(timeOut)});
}

int PositionerCorrectorTypeGet(int socketId, const char* positioner, char* type, std::size_t size) {
    return Call(socketId, __func__, {Text(positioner)}, {TextOut(type, size)});
}

int PositionerCorrectorPIPositionGet(int socketId, const char* positioner, int* closedLoopStatus,
                                     double* kp, double* ki, double* integrationTime) {
    // closedLoopStatus is the one integer here, and the helper must match the pointer's type.
    return Call(socketId, __func__, {Text(positioner)},
                {IntOut(closedLoopStatus), FloatOut(kp), FloatOut(ki), FloatOut(integrationTime)});
}
int PositionerCorrectorPIPositionSet(int socketId, const char* positioner, int closedLoopStatus,
                                     double kp, double ki, double integrationTime) {
    return Call(
        socketId, __func__,
        {Text(positioner), Int(closedLoopStatus), Float(kp), Float(ki), Float(integrationTime)});
}

int PositionerCorrectorPIDFFVelocityGet(int socketId, const char* positioner, int* closedLoopStatus,
                                        double* kp, double* ki, double* kd, double* ks,
                                        double* integrationTime,
                                        double* derivativeFilterCutOffFrequency, double* gkp,
                                        double* gki, double* gkd, double* kform,
                                        double* feedForwardGainVelocity) {
    // Twelve outputs, one integer and eleven doubles, in the order of the parameters. A value
    // added or moved here must be added or moved in the Set as well.
    return Call(
        socketId, __func__, {Text(positioner)},
        {IntOut(closedLoopStatus), FloatOut(kp), FloatOut(ki), FloatOut(kd), FloatOut(ks),
         FloatOut(integrationTime), FloatOut(derivativeFilterCutOffFrequency), FloatOut(gkp),
         FloatOut(gki), FloatOut(gkd), FloatOut(kform), FloatOut(feedForwardGainVelocity)});
}
int PositionerCorrectorPIDFFVelocitySet(int socketId, const char* positioner, int closedLoopStatus,
                                        double kp, double ki, double kd, double ks,
                                        double integrationTime,
                                        double derivativeFilterCutOffFrequency, double gkp,
                                        double gki, double gkd, double kform,
                                        double feedForwardGainVelocity) {
    // The positioner comes first, then the twelve values in the order the Get returns them.
    return Call(socketId, __func__,
                {Text(positioner), Int(closedLoopStatus), Float(kp), Float(ki), Float(kd),
                 Float(ks), Float(integrationTime), Float(derivativeFilterCutOffFrequency),
                 Float(gkp), Float(gki), Float(gkd), Float(kform), Float(feedForwardGainVelocity)});
}

int PositionerCorrectorPIDFFAccelerationGet(int socketId, const char* positioner,
                                            int* closedLoopStatus, double* kp, double* ki,
                                            double* kd, double* ks, double* integrationTime,
                                            double* derivativeFilterCutOffFrequency, double* gkp,
                                            double* gki, double* gkd, double* kform,
                                            double* feedForwardGainAcceleration) {
    // Differs from the velocity variant only in the last value, the acceleration feed-forward
    // gain, and in the name sent.
    return Call(
        socketId, __func__, {Text(positioner)},
        {IntOut(closedLoopStatus), FloatOut(kp), FloatOut(ki), FloatOut(kd), FloatOut(ks),
         FloatOut(integrationTime), FloatOut(derivativeFilterCutOffFrequency), FloatOut(gkp),
         FloatOut(gki), FloatOut(gkd), FloatOut(kform), FloatOut(feedForwardGainAcceleration)});
}
int PositionerCorrectorPIDFFAccelerationSet(int socketId, const char* positioner,
                                            int closedLoopStatus, double kp, double ki, double kd,
                                            double ks, double integrationTime,
                                            double derivativeFilterCutOffFrequency, double gkp,
                                            double gki, double gkd, double kform,
                                            double feedForwardGainAcceleration) {
    return Call(
        socketId, __func__,
        {Text(positioner), Int(closedLoopStatus), Float(kp), Float(ki), Float(kd), Float(ks),
         Float(integrationTime), Float(derivativeFilterCutOffFrequency), Float(gkp), Float(gki),
         Float(gkd), Float(kform), Float(feedForwardGainAcceleration)});
}

int PositionerCorrectorPIDDualFFVoltageGet(int socketId, const char* positioner,
                                           int* closedLoopStatus, double* kp, double* ki,
                                           double* kd, double* ks, double* integrationTime,
                                           double* derivativeFilterCutOffFrequency, double* gkp,
                                           double* gki, double* gkd, double* kform,
                                           double* feedForwardGainVelocity,
                                           double* feedForwardGainAcceleration, double* friction) {
    // Fourteen outputs: the status and ten doubles as in the two PIDFF variants, then both
    // feed-forward gains, velocity before acceleration, and friction last.
    return Call(
        socketId, __func__, {Text(positioner)},
        {IntOut(closedLoopStatus), FloatOut(kp), FloatOut(ki), FloatOut(kd), FloatOut(ks),
         FloatOut(integrationTime), FloatOut(derivativeFilterCutOffFrequency), FloatOut(gkp),
         FloatOut(gki), FloatOut(gkd), FloatOut(kform), FloatOut(feedForwardGainVelocity),
         FloatOut(feedForwardGainAcceleration), FloatOut(friction)});
}
int PositionerCorrectorPIDDualFFVoltageSet(int socketId, const char* positioner,
                                           int closedLoopStatus, double kp, double ki, double kd,
                                           double ks, double integrationTime,
                                           double derivativeFilterCutOffFrequency, double gkp,
                                           double gki, double gkd, double kform,
                                           double feedForwardGainVelocity,
                                           double feedForwardGainAcceleration, double friction) {
    // Fifteen inputs, all required: there is no way to leave a gain out and keep its present
    // value, so read them first when only one is to change.
    return Call(socketId, __func__,
                {Text(positioner), Int(closedLoopStatus), Float(kp), Float(ki), Float(kd),
                 Float(ks), Float(integrationTime), Float(derivativeFilterCutOffFrequency),
                 Float(gkp), Float(gki), Float(gkd), Float(kform), Float(feedForwardGainVelocity),
                 Float(feedForwardGainAcceleration), Float(friction)});
}

int PositionerCorrectorNotchFiltersGet(int socketId, const char* positioner, double* frequency1,
                                       double* bandwidth1, double* gain1, double* frequency2,
                                       double* bandwidth2, double* gain2) {
    // The values are grouped by filter, not by kind: frequency, bandwidth and gain of the first,
    // then the same three of the second.
    return Call(socketId, __func__, {Text(positioner)},
                {FloatOut(frequency1), FloatOut(bandwidth1), FloatOut(gain1), FloatOut(frequency2),
                 FloatOut(bandwidth2), FloatOut(gain2)});
}
int PositionerCorrectorNotchFiltersSet(int socketId, const char* positioner, double frequency1,
                                       double bandwidth1, double gain1, double frequency2,
                                       double bandwidth2, double gain2) {
    // Both filters are written at once, so changing one means sending the other's present values
    // along.
    return Call(socketId, __func__,
                {Text(positioner), Float(frequency1), Float(bandwidth1), Float(gain1),
                 Float(frequency2), Float(bandwidth2), Float(gain2)});
}

int GPIODigitalGet(int socketId, const char* name, unsigned short* value) {
    // The target is an unsigned short, so it needs its own helper; an int written through this
    // pointer would overrun it.
    return Call(socketId, __func__, {Text(name)}, {UShortOut(value)});
}
int GPIODigitalSet(int socketId, const char* name, unsigned short mask, unsigned short value) {
    // Both widen to int with their value kept, so a 16-bit 0xFFFF is sent as 65535 and not as -1.
    return Call(socketId, __func__, {Text(name), Int(mask), Int(value)});
}
int GPIOAnalogGet(int socketId, int count, const char* names, double* values) {
    // Here the count comes before the names, unlike in the group commands. All names travel as one
    // text that is not split or counted here, so the caller must keep count equal to the number of
    // names; values needs room for that many doubles.
    return Call(socketId, __func__, {Count(count), Text(names)}, {FloatsOut(values, count)});
}
int GPIOAnalogSet(int socketId, int count, const char* names, const double* values) {
    return Call(socketId, __func__, {Count(count), Text(names), Floats(values, count)});
}
int GPIOAnalogGainGet(int socketId, int count, const char* names, int* gains) {
    // Gains are integers, unlike the analog values, hence IntsOut.
    return Call(socketId, __func__, {Count(count), Text(names)}, {IntsOut(gains, count)});
}
int GPIOAnalogGainSet(int socketId, int count, const char* names, const int* gains) {
    return Call(socketId, __func__, {Count(count), Text(names), Ints(gains, count)});
}

int GatheringConfigurationSet(int socketId, int count, const char* typeNames) {
    // The count goes as a plain Int: no array of the caller's is sized by it, since the type names
    // are a single text.
    return Call(socketId, __func__, {Int(count), Text(typeNames)});
}
int EventAdd(int socketId, const char* positioner, const char* event, const char* eventParameter,
             const char* action, const char* actionParameter1, const char* actionParameter2,
             const char* actionParameter3) {
    // All seven arguments are texts, the parameters too, so a numeric parameter must be formatted
    // by the caller. A wrong order would compile, which makes the order of this list worth
    // checking on each change.
    return Call(socketId, __func__,
                {Text(positioner), Text(event), Text(eventParameter), Text(action),
                 Text(actionParameter1), Text(actionParameter2), Text(actionParameter3)});
}
int MultipleAxesPVTExecution(int socketId, const char* group, const char* trajectoryFile,
                             int executionNumber) {
    // The wait covers all runs together: three runs of 20 s each take about 60 s, far beyond the
    // default reply limit, so this must stay a Motion call.
    return Motion(socketId, __func__, {Text(group), Text(trajectoryFile), Int(executionNumber)});
}
int TCLScriptExecute(int socketId, const char* fileName, const char* taskName,
                     const char* parameters) {
    // Unlike the trajectory above, this is an ordinary call: its reply has to come within the
    // reply limit.
    return Call(socketId, __func__, {Text(fileName), Text(taskName), Text(parameters)});
}
int TCLScriptKill(int socketId, const char* taskName) {
    // Takes the task's name, not the file's: the second text given to TCLScriptExecute.
    return OnObject(socketId, __func__, taskName);
}
