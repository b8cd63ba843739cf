/*
 * Reads and writes a positioner's servo corrector through a table that pairs each type text with a
 * Get and a Set of one common signature. Callers look the type up by its text and then go through
 * its function pointers, so they need no branch per type. ReadRunSettings stores the type text and
 * exactly the type's count of values, which is what WriteCorrector checks before it sends them
 * back. The SGamma profile and the notch filters are only read here; WriteCorrector leaves them
 * alone.
 */
#include "maintenance/correctortypes.h"

#include <algorithm>
#include <iterator>

#include "driver/xps_driver.h"

namespace quorvel::maintenance {

namespace {

using V = CorrectorValues;

// The wrappers spread the value array over the driver's separate arguments. Index order is the
// driver's argument order, and the tab's field tables rely on it; the driver's return code is
// passed on unchanged.
int GetPIPosition(int s, const char* p, V& c) {
    auto& v = c.values;
    return PositionerCorrectorPIPositionGet(s, p, &c.closedLoopStatus, &v[0], &v[1], &v[2]);
}

int SetPIPosition(int s, const char* p, const V& c) {
    const auto& v = c.values;
    return PositionerCorrectorPIPositionSet(s, p, c.closedLoopStatus, v[0], v[1], v[2]);
}

int GetFFVelocity(int s, const char* p, V& c) {
    auto& v = c.values;
    return PositionerCorrectorPIDFFVelocityGet(s, p, &c.closedLoopStatus, &v[0], &v[1], &v[2],
                                               &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                                               &v[10]);
}

int SetFFVelocity(int s, const char* p, const V& c) {
    const auto& v = c.values;
    return PositionerCorrectorPIDFFVelocitySet(s, p, c.closedLoopStatus, v[0], v[1], v[2], v[3],
                                               v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
}

int GetFFAcceleration(int s, const char* p, V& c) {
    auto& v = c.values;
    return PositionerCorrectorPIDFFAccelerationGet(s, p, &c.closedLoopStatus, &v[0], &v[1], &v[2],
                                                   &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                                                   &v[10]);
}

int SetFFAcceleration(int s, const char* p, const V& c) {
    const auto& v = c.values;
    return PositionerCorrectorPIDFFAccelerationSet(s, p, c.closedLoopStatus, v[0], v[1], v[2], v[3],
                                                   v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
}

int GetDualFFVoltage(int s, const char* p, V& c) {
    auto& v = c.values;
    return PositionerCorrectorPIDDualFFVoltageGet(s, p, &c.closedLoopStatus, &v[0], &v[1], &v[2],
                                                  &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                                                  &v[10], &v[11], &v[12]);
}

int SetDualFFVoltage(int s, const char* p, const V& c) {
    const auto& v = c.values;
    return PositionerCorrectorPIDDualFFVoltageSet(s, p, c.closedLoopStatus, v[0], v[1], v[2], v[3],
                                                  v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                                  v[12]);
}

// Each count must equal the number of values its wrappers pass, and may not exceed the 13 slots of
// CorrectorValues. With 11, slots 11 and 12 stay 0 after a Get and are not copied into the
// notebook.
constexpr std::array<CorrectorType, 4> kTypes = {{
    {"PositionerCorrectorPIDDualFFVoltage", "PID: PIDDualFFVoltage", 13, false, GetDualFFVoltage,
     SetDualFFVoltage},
    {"PositionerCorrectorPIDFFVelocity", "PID: FFVelocity", 11, false, GetFFVelocity,
     SetFFVelocity},
    {"PositionerCorrectorPIDFFAcceleration", "PID: FFAcceleration", 11, false, GetFFAcceleration,
     SetFFAcceleration},
    {"PositionerCorrectorPIPosition", "PID: PIPosition", 3, true, GetPIPosition, SetPIPosition},
}};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run, may be handed
// from a task to the window, and is not the caller's to delete.
const CorrectorType* FindCorrectorType(std::string_view type) {
    const auto* found = std::find_if(kTypes.begin(), kTypes.end(),
                                     [type](const CorrectorType& t) { return t.type == type; });
    return found != kTypes.end() ? found : nullptr;
}

// Four reads in turn: type, corrector values, profile, notch filters. The first one that returns a
// nonzero code ends the function, so a caller gets a complete set or none.
std::optional<servotest::RunSettings> ReadRunSettings(int socketId, const std::string& positioner) {
    const char* name = positioner.c_str();
    char text[kXpsTextSize] = {};
    if (PositionerCorrectorTypeGet(socketId, name, text, sizeof text) != 0) return std::nullopt;
    const CorrectorType* type = FindCorrectorType(text);
    CorrectorValues values;
    // The null test comes first, so get is not called through a missing type.
    if (type == nullptr || type->get(socketId, name, values) != 0) return std::nullopt;
    servotest::RunSettings settings;
    settings.correctorType = QString::fromLatin1(text);
    settings.closedLoopStatus = values.closedLoopStatus;
    // Copies the used slots only, for example 3 of 13 for PIPosition; unused zeros would make the
    // size check in WriteCorrector fail.
    settings.correctorValues.assign(values.values.begin(), values.values.begin() + type->count);
    auto& p = settings.profile;
    // The elements must exist before their addresses go to the driver, which writes straight into
    // the vector.
    p.resize(4);
    if (PositionerSGammaParametersGet(socketId, name, &p[0], &p[1], &p[2], &p[3]) != 0) {
        return std::nullopt;
    }
    auto& n = settings.notch;
    n.resize(6);
    if (PositionerCorrectorNotchFiltersGet(socketId, name, &n[0], &n[1], &n[2], &n[3], &n[4],
                                           &n[5]) != 0) {
        return std::nullopt;
    }
    return settings;
}

int WriteCorrector(int socketId, const std::string& positioner,
                   const servotest::RunSettings& settings) {
    const CorrectorType* type = FindCorrectorType(settings.correctorType.toStdString());
    // Nothing is sent when the type is unknown or the number of stored values differs from its
    // count. The size test also keeps the copy below within the 13 slots.
    if (type == nullptr ||
        settings.correctorValues.size() != static_cast<std::size_t>(type->count)) {
        return -1;
    }
    CorrectorValues values;
    values.closedLoopStatus = settings.closedLoopStatus;
    std::copy(settings.correctorValues.begin(), settings.correctorValues.end(),
              values.values.begin());
    return type->set(socketId, positioner.c_str(), values);
}

}  // namespace quorvel::maintenance
