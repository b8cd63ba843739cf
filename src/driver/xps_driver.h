// The controller driver library: every controller command under its published name, C-style
// (socket id first, NUL-terminated texts, values by pointer). Each call is one request and one
// reply over the socket's TCP connection (docs/protocol.md). Different socket ids may be used by
// different threads at the same time; calls on one socket id are served one after the other.
//
// A connection that is lost (the peer hung up, the link failed, a reply did not come within the
// reply limit) is opened again at the next call on its socket id, with the address, port and
// time-out the id was opened with; the id stays. Only TCP_CloseSocket ends an id.
//
// Results: 0 success; a controller error code; or one of the driver's own codes below, whose
// texts ErrorStringGet gives without asking the controller.
//
// Text outputs take the caller's buffer size as a last argument, 256 bytes by default (the
// program's fixed text buffers); a longer text is cut to fit and always ends with a NUL.
#pragma once

#include <cstddef>

constexpr std::size_t kXpsTextSize = 256;

// The driver's own error codes (docs/protocol.md).
constexpr int kDriverErrorBadSocket = -9001;       // no open connection with that socket id
constexpr int kDriverErrorConnectionLost = -9002;  // the connection dropped or could not send
constexpr int kDriverErrorTimeout = -9003;         // no reply within the reply limit
constexpr int kDriverErrorBadReply = -9004;        // a reply that does not parse or match
constexpr int kDriverErrorReplyTooLong = -9005;    // a reply over the frame limit
constexpr int kDriverErrorBadArgument = -9006;     // an argument the request cannot carry
constexpr int kDriverErrorRequestTooLong = -9007;  // a request over the frame limit

// Returns the socket id (0, 1, 2 … the lowest id not in use, at most kXpsMaxSockets at once), or
// -1 when the connection cannot be made or the peer does not answer its greeting. The ip is a
// numeric IPv4 or IPv6 address; the time-out is in milliseconds, for connecting and greeting.
constexpr int kXpsMaxSockets = 100;
int TCP_ConnectToServer(const char* ip, int port, double timeOut);
// Wakes a call blocked on that socket (it returns kDriverErrorConnectionLost) and closes the
// connection once no call is inside. An id that is not open is ignored.
void TCP_CloseSocket(int socketId);
const char* GetLibraryVersion();

// Our own extensions.
// How long a non-motion call waits for its reply, in ms (default 10000, at least 1).
// Motion calls wait for the end of the motion however long it takes.
void DriverSetReplyLimit(int milliseconds);
int DriverReplyLimit();
// Wire log: called with every frame sent (outgoing) and received, without its newline, on the
// calling thread while that socket is busy; it must not call the driver. nullptr turns it off.
using DriverTraceHandler = void (*)(int socketId, bool outgoing, const char* frame);
void DriverSetTraceHandler(DriverTraceHandler handler);

int KillAll(int socketId);
int Reboot(int socketId);
int GatheringStopAndSave(int socketId);

int FirmwareVersionGet(int socketId, char* version, std::size_t size = kXpsTextSize);
int HardwareInternalListGet(int socketId, char* list, std::size_t size = kXpsTextSize);
int ErrorStringGet(int socketId, int errorCode, char* text, std::size_t size = kXpsTextSize);
int GroupStatusStringGet(int socketId, int status, char* text, std::size_t size = kXpsTextSize);
int PositionerHardwareStatusStringGet(int socketId, int status, char* text,
                                      std::size_t size = kXpsTextSize);

int GroupStatusGet(int socketId, const char* group, int* status);
int PositionerHardwareStatusGet(int socketId, const char* positioner, int* status);
int GroupPositionCurrentGet(int socketId, const char* group, int count, double* positions);

int GroupKill(int socketId, const char* group);
int GroupInitialize(int socketId, const char* group);
int GroupHomeSearch(int socketId, const char* group);  // motion: returns when homed
int GroupMoveAbort(int socketId, const char* group);
int GroupMotionEnable(int socketId, const char* group);
int GroupMotionDisable(int socketId, const char* group);
int GroupJogModeEnable(int socketId, const char* group);
int GroupJogModeDisable(int socketId, const char* group);

// Motion: return when the move has ended or was refused.
int GroupMoveAbsolute(int socketId, const char* group, int count, const double* targets);
int GroupMoveRelative(int socketId, const char* group, int count, const double* displacements);

int GroupJogParametersGet(int socketId, const char* group, int count, double* velocities,
                          double* accelerations);
int GroupJogParametersSet(int socketId, const char* group, int count, const double* velocities,
                          const double* accelerations);

int PositionerSGammaParametersGet(int socketId, const char* positioner, double* velocity,
                                  double* acceleration, double* minimumJerkTime,
                                  double* maximumJerkTime);
int PositionerSGammaParametersSet(int socketId, const char* positioner, double velocity,
                                  double acceleration, double minimumJerkTime,
                                  double maximumJerkTime);

int PositionerMotionDoneGet(int socketId, const char* positioner, double* positionWindow,
                            double* velocityWindow, double* checkingTime, double* meanPeriod,
                            double* timeOut);
int PositionerMotionDoneSet(int socketId, const char* positioner, double positionWindow,
                            double velocityWindow, double checkingTime, double meanPeriod,
                            double timeOut);

int PositionerCorrectorTypeGet(int socketId, const char* positioner, char* type,
                               std::size_t size = kXpsTextSize);

int PositionerCorrectorPIPositionGet(int socketId, const char* positioner, int* closedLoopStatus,
                                     double* kp, double* ki, double* integrationTime);
int PositionerCorrectorPIPositionSet(int socketId, const char* positioner, int closedLoopStatus,
                                     double kp, double ki, double integrationTime);

int PositionerCorrectorPIDFFVelocityGet(int socketId, const char* positioner, int* closedLoopStatus,
                                        double* kp, double* ki, double* kd, double* ks,
                                        double* integrationTime,
                                        double* derivativeFilterCutOffFrequency, double* gkp,
                                        double* gki, double* gkd, double* kform,
                                        double* feedForwardGainVelocity);
int PositionerCorrectorPIDFFVelocitySet(int socketId, const char* positioner, int closedLoopStatus,
                                        double kp, double ki, double kd, double ks,
                                        double integrationTime,
                                        double derivativeFilterCutOffFrequency, double gkp,
                                        double gki, double gkd, double kform,
                                        double feedForwardGainVelocity);

int PositionerCorrectorPIDFFAccelerationGet(int socketId, const char* positioner,
                                            int* closedLoopStatus, double* kp, double* ki,
                                            double* kd, double* ks, double* integrationTime,
                                            double* derivativeFilterCutOffFrequency, double* gkp,
                                            double* gki, double* gkd, double* kform,
                                            double* feedForwardGainAcceleration);
int PositionerCorrectorPIDFFAccelerationSet(int socketId, const char* positioner,
                                            int closedLoopStatus, double kp, double ki, double kd,
                                            double ks, double integrationTime,
                                            double derivativeFilterCutOffFrequency, double gkp,
                                            double gki, double gkd, double kform,
                                            double feedForwardGainAcceleration);

int PositionerCorrectorPIDDualFFVoltageGet(int socketId, const char* positioner,
                                           int* closedLoopStatus, double* kp, double* ki,
                                           double* kd, double* ks, double* integrationTime,
                                           double* derivativeFilterCutOffFrequency, double* gkp,
                                           double* gki, double* gkd, double* kform,
                                           double* feedForwardGainVelocity,
                                           double* feedForwardGainAcceleration, double* friction);
int PositionerCorrectorPIDDualFFVoltageSet(int socketId, const char* positioner,
                                           int closedLoopStatus, double kp, double ki, double kd,
                                           double ks, double integrationTime,
                                           double derivativeFilterCutOffFrequency, double gkp,
                                           double gki, double gkd, double kform,
                                           double feedForwardGainVelocity,
                                           double feedForwardGainAcceleration, double friction);

int PositionerCorrectorNotchFiltersGet(int socketId, const char* positioner, double* frequency1,
                                       double* bandwidth1, double* gain1, double* frequency2,
                                       double* bandwidth2, double* gain2);
int PositionerCorrectorNotchFiltersSet(int socketId, const char* positioner, double frequency1,
                                       double bandwidth1, double gain1, double frequency2,
                                       double bandwidth2, double gain2);

int GPIODigitalGet(int socketId, const char* name, unsigned short* value);
int GPIODigitalSet(int socketId, const char* name, unsigned short mask, unsigned short value);
// The names of several analog I/O are joined by blanks; count says how many.
int GPIOAnalogGet(int socketId, int count, const char* names, double* values);
int GPIOAnalogSet(int socketId, int count, const char* names, const double* values);
int GPIOAnalogGainGet(int socketId, int count, const char* names, int* gains);
int GPIOAnalogGainSet(int socketId, int count, const char* names, const int* gains);

// The type names are joined by blanks; count says how many.
int GatheringConfigurationSet(int socketId, int count, const char* typeNames);
int EventAdd(int socketId, const char* positioner, const char* event, const char* eventParameter,
             const char* action, const char* actionParameter1, const char* actionParameter2,
             const char* actionParameter3);
// Motion: returns when the trajectory has run the given number of times, or was refused.
int MultipleAxesPVTExecution(int socketId, const char* group, const char* trajectoryFile,
                             int executionNumber);
int TCLScriptExecute(int socketId, const char* fileName, const char* taskName,
                     const char* parameters);
int TCLScriptKill(int socketId, const char* taskName);
