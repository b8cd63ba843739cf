// The four servo corrector types the "P.I.D." tab handles: the type text the controller gives,
// the caption of the parameter box, and the driver's Get and Set of the type with its values in
// driver order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "servotest/notebook.h"

namespace quorvel::maintenance {

// The values after the positioner name: the closed-loop status (1 closed, 0 open), then the
// type's own values, at most 13.
struct CorrectorValues {
    int closedLoopStatus = 0;
    std::array<double, 13> values{};
};

struct CorrectorType {
    const char* type;     // as PositionerCorrectorTypeGet gives it
    const char* caption;  // of the parameter box after a read
    int count;            // of values after the status
    bool piPosition;      // the values sit in GroupBox18, else in GroupBox19
    int (*get)(int socketId, const char* positioner, CorrectorValues& values);
    int (*set)(int socketId, const char* positioner, const CorrectorValues& values);
};

// The type of the text, compared whole, case included; nullptr for any other text.
const CorrectorType* FindCorrectorType(std::string_view type);

// These two wait on the controller over the caller's socket: they are for callers already off
// the window's thread (the servo test's tasks), which take the socket there. Any thread.

// The corrector type and values, the SGamma profile and the notch filters of a positioner, for
// the notebook; nullopt when a read fails or the type is not one of the four.
std::optional<servotest::RunSettings> ReadRunSettings(int socketId, const std::string& positioner);

// The stored corrector values written back with the type's Set, as "Change" on the "P.I.D." tab
// does; the driver's code, or -1 when the stored type is not one of the four.
int WriteCorrector(int socketId, const std::string& positioner,
                   const servotest::RunSettings& settings);

}  // namespace quorvel::maintenance
