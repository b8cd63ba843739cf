// The emulated controller's numbers: group status codes, error codes and hardware status bits,
// with the texts that GroupStatusStringGet, ErrorStringGet and PositionerHardwareStatusStringGet
// give for them (docs/emulator.md lists them all).
#pragma once

#include <optional>
#include <string>

namespace quorvel::emulator {

// Group states. Not ready: 0–8 and 20–42; ready: 9–19; the others are motions and jog.
constexpr int kStatusNotInitialized = 0;
constexpr int kStatusNotInitializedAfterKill = 7;
constexpr int kStatusReadyAfterAbort = 10;
constexpr int kStatusReadyFromMotion = 11;
constexpr int kStatusReadyFromHoming = 12;
constexpr int kStatusReadyFromDisable = 13;
constexpr int kStatusReadyFromJog = 14;
constexpr int kStatusDisabled = 20;
constexpr int kStatusNotReferenced = 42;
constexpr int kStatusHoming = 43;
constexpr int kStatusMoving = 44;
constexpr int kStatusTrajectory = 45;
constexpr int kStatusJogging = 47;

bool IsReadyStatus(int status);
// The text of a status code this controller uses; nullopt for any other code.
std::optional<std::string> GroupStatusText(int status);

// Error codes, all in -8001 … -8026 (the driver's own are -9001 … -9007).
constexpr int kErrorUnknownOperation = -8001;
constexpr int kErrorBadArguments = -8002;
constexpr int kErrorMalformedRequest = -8003;
constexpr int kErrorRequestTooLong = -8004;
constexpr int kErrorUnknownGroup = -8005;
constexpr int kErrorUnknownPositioner = -8006;
constexpr int kErrorNotAllowed = -8007;
constexpr int kErrorOutsideTravel = -8008;
constexpr int kErrorMotionAborted = -8009;
constexpr int kErrorMotionKilled = -8010;
constexpr int kErrorJogModeRequired = -8011;
constexpr int kErrorJogModeActive = -8012;
constexpr int kErrorOutOfRange = -8013;
constexpr int kErrorUnknownIo = -8014;
constexpr int kErrorIoNotWritable = -8015;
constexpr int kErrorFileNotFound = -8016;
constexpr int kErrorBadTrajectory = -8017;
constexpr int kErrorUnknownTask = -8018;
constexpr int kErrorTaskInUse = -8019;
constexpr int kErrorWrongCorrectorType = -8020;
constexpr int kErrorUnknownGatheringType = -8021;
constexpr int kErrorGatheringNotConfigured = -8022;
constexpr int kErrorGatheringNotRunning = -8023;
constexpr int kErrorUnknownEvent = -8024;
constexpr int kErrorWriteFailed = -8025;
constexpr int kErrorUnknownCode = -8026;

// The text of 0 or of an error code above; nullopt for any other code.
std::optional<std::string> ErrorText(int code);

// Hardware status bits (PositionerHardwareStatusGet).
constexpr int kHardwareMinusEndOfRun = 0x100;
constexpr int kHardwarePlusEndOfRun = 0x200;

// The texts of the set bits, joined by ", "; a text of its own for no bit set.
std::string HardwareStatusText(int bits);

}  // namespace quorvel::emulator
