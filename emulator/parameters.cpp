/*
 * Keeps a constant table of corrector types with their parameter fields in driver order, and works
 * out from it which values a type uses. Each field pairs a system.ini key with a pointer to a
 * CorrectorParameters member, so the same rows serve reading by key and copying by member.
 */
#include "emulator/parameters.h"

namespace quorvel::emulator {
namespace {

using P = CorrectorParameters;

constexpr CorrectorField kKp{"KP", &P::kp};
constexpr CorrectorField kKi{"KI", &P::ki};
constexpr CorrectorField kKd{"KD", &P::kd};
constexpr CorrectorField kKs{"KS", &P::ks};
constexpr CorrectorField kIntegrationTime{"IntegrationTime", &P::integrationTime};
constexpr CorrectorField kCutOff{"DerivativeFilterCutOffFrequency",
                                 &P::derivativeFilterCutOffFrequency};
constexpr CorrectorField kGkp{"GKP", &P::gkp};
constexpr CorrectorField kGki{"GKI", &P::gki};
constexpr CorrectorField kGkd{"GKD", &P::gkd};
constexpr CorrectorField kKform{"KForm", &P::kform};
constexpr CorrectorField kFfVelocity{"FeedForwardGainVelocity", &P::feedForwardGainVelocity};
constexpr CorrectorField kFfAcceleration{"FeedForwardGainAcceleration",
                                         &P::feedForwardGainAcceleration};
constexpr CorrectorField kFriction{"Friction", &P::friction};

// Each count must match its list: array entries past it have a null key and a null member pointer,
// so loops over a family stop at count.
constexpr CorrectorFamily kFamilies[] = {
    {"PositionerCorrectorPIPosition", 3, {kKp, kKi, kIntegrationTime}},
    {"PositionerCorrectorPIDFFVelocity",
     11,
     {kKp, kKi, kKd, kKs, kIntegrationTime, kCutOff, kGkp, kGki, kGkd, kKform, kFfVelocity}},
    {"PositionerCorrectorPIDFFAcceleration",
     11,
     {kKp, kKi, kKd, kKs, kIntegrationTime, kCutOff, kGkp, kGki, kGkd, kKform, kFfAcceleration}},
    {"PositionerCorrectorPIDDualFFVoltage",
     13,
     {kKp, kKi, kKd, kKs, kIntegrationTime, kCutOff, kGkp, kGki, kGkd, kKform, kFfVelocity,
      kFfAcceleration, kFriction}},
};

}  // namespace

std::span<const CorrectorFamily> CorrectorFamilies() {
    return kFamilies;
}

const CorrectorFamily& AllCorrectorFields() {
    // The family at index 3 has all 13 fields; moving it or inserting one before it breaks this
    // index.
    return kFamilies[3];
}

CorrectorParameters ValuesInUse(std::string_view type, const CorrectorParameters& values) {
    for (const CorrectorFamily& family : kFamilies) {
        if (type != family.type) continue;
        CorrectorParameters used = values;
        // The 13 values are cleared and the family's own put back: under
        // PositionerCorrectorPIPosition the defaults kp 1.5, ki 0.2 and integrationTime 1 stay,
        // while kd 0.01 becomes 0. closedLoopStatus is not in the table and is kept.
        for (const CorrectorField& field : AllCorrectorFields().fields) used.*field.member = 0;
        for (std::size_t i = 0; i < family.count; ++i) {
            used.*family.fields[i].member = values.*family.fields[i].member;
        }
        return used;
    }
    return values;
}

}  // namespace quorvel::emulator
