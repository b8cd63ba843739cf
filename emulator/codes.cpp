/*
 * Turns the emulator's numeric codes into text by a linear search through constant tables of
 * number and text pairs. One template does the lookup for the status, error and hardware tables,
 * and a number without an entry gives nullopt. The status and error lookups pass that nullopt on
 * to their caller, while the hardware lookup walks the bits of a word and makes up a text for a
 * bit without an entry. Nothing here changes at run time, so calls from several threads need no
 * lock.
 */
#include "emulator/codes.h"

#include <array>
#include <cstdint>
#include <utility>

namespace quorvel::emulator {
namespace {

using Entry = std::pair<int, const char*>;

constexpr std::array kStatusTexts = {
    Entry{kStatusNotInitialized, "Not initialized state"},
    Entry{kStatusNotInitializedAfterKill,
          "Not initialized state due to a GroupKill or KillAll command"},
    Entry{kStatusReadyAfterAbort, "Ready state due to an aborted motion"},
    Entry{kStatusReadyFromMotion, "Ready state from motion"},
    Entry{kStatusReadyFromHoming, "Ready state from homing"},
    Entry{kStatusReadyFromDisable, "Ready state from disable"},
    Entry{kStatusReadyFromJog, "Ready state from jogging"},
    Entry{kStatusDisabled, "Disabled state"},
    Entry{kStatusNotReferenced, "Not referenced state"},
    Entry{kStatusHoming, "Homing state"},
    Entry{kStatusMoving, "Moving state"},
    Entry{kStatusTrajectory, "Trajectory state"},
    Entry{kStatusJogging, "Jogging state"},
};

constexpr std::array kErrorTexts = {
    Entry{0, "Success"},
    Entry{kErrorUnknownOperation, "Unknown operation"},
    Entry{kErrorBadArguments, "Wrong number or kind of arguments"},
    Entry{kErrorMalformedRequest, "Malformed request"},
    Entry{kErrorRequestTooLong, "Request too long"},
    Entry{kErrorUnknownGroup, "Unknown group"},
    Entry{kErrorUnknownPositioner, "Unknown positioner"},
    Entry{kErrorNotAllowed, "Not allowed in the current group state"},
    Entry{kErrorOutsideTravel, "Target outside the travel limits"},
    Entry{kErrorMotionAborted, "Motion aborted by GroupMoveAbort"},
    Entry{kErrorMotionKilled, "Motion stopped by a kill or a reboot"},
    Entry{kErrorJogModeRequired, "Group not in jog mode"},
    Entry{kErrorJogModeActive, "Not allowed in jog mode"},
    Entry{kErrorOutOfRange, "Parameter out of range"},
    Entry{kErrorUnknownIo, "Unknown I/O name"},
    Entry{kErrorIoNotWritable, "I/O cannot be written"},
    Entry{kErrorFileNotFound, "File not found"},
    Entry{kErrorBadTrajectory, "Trajectory file not valid"},
    Entry{kErrorUnknownTask, "Unknown task name"},
    Entry{kErrorTaskInUse, "Task name already in use"},
    Entry{kErrorWrongCorrectorType, "Wrong corrector type for this positioner"},
    Entry{kErrorUnknownGatheringType, "Unknown gathering data type"},
    Entry{kErrorGatheringNotConfigured, "Gathering not configured"},
    Entry{kErrorGatheringNotRunning, "No gathering running"},
    Entry{kErrorUnknownEvent, "Unknown event or action"},
    Entry{kErrorWriteFailed, "File could not be written"},
    Entry{kErrorUnknownCode, "Unknown error or status code"},
};

// The key is a bit's position, not its mask: kHardwareMinusEndOfRun is 0x100 and therefore bit 8,
// kHardwarePlusEndOfRun is 0x200 and bit 9.
constexpr std::array kHardwareBitTexts = {
    Entry{0, "General inhibition detected"},
    Entry{1, "Driver fault"},
    Entry{2, "Home switch active"},
    Entry{8, "Minus end of run activated"},
    Entry{9, "Plus end of run activated"},
    Entry{12, "Encoder error"},
    Entry{13, "Encoder quadrature error"},
    Entry{16, "Driver overheat"},
    Entry{17, "Driver overcurrent"},
    Entry{20, "Motor overtemperature"},
    Entry{21, "Brake fault"},
};

// N is deduced from the argument, so tables of different lengths share this search. The first
// match wins, and a second entry with the same key would never be found.
template <std::size_t N>
std::optional<std::string> Find(const std::array<Entry, N>& table, int key) {
    for (const auto& [k, text] : table) {
        if (k == key) return text;
    }
    return std::nullopt;
}

}  // namespace

bool IsReadyStatus(int status) {
    // Both ends count as ready: 10 to 14, the ready codes the model assigns, pass, while 7
    // (killed) and 20 (disabled) do not.
    return status >= 9 && status <= 19;
}

std::optional<std::string> GroupStatusText(int status) {
    return Find(kStatusTexts, status);
}

std::optional<std::string> ErrorText(int code) {
    return Find(kErrorTexts, code);
}

std::string HardwareStatusText(int bits) {
    if (bits == 0) return "No hardware event";
    std::string text;
    // Unsigned, so that testing bit 31 is an ordinary shift and a negative int still reports its
    // top bit.
    const auto word = static_cast<std::uint32_t>(bits);
    for (int bit = 0; bit < 32; ++bit) {
        if ((word & (std::uint32_t{1} << bit)) == 0) continue;
        if (!text.empty()) text.append(", ");
        // Bits come out lowest first: 0x300 gives the texts of bits 8 and 9 in that order, and 0x8
        // has no entry and gives "Reserved bit 3".
        text.append(Find(kHardwareBitTexts, bit).value_or("Reserved bit " + std::to_string(bit)));
    }
    return text;
}

}  // namespace quorvel::emulator
