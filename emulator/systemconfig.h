// The controller's configuration: groups and positioners read from <root>/Admin/Config/system.ini,
// and the default file tree made in an empty root.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "emulator/parameters.h"

namespace quorvel::emulator {

struct PositionerConfig {
    std::string name;  // without the group
    int plugNumber = 0;
    std::string stageName;
    double minimumTarget = -100;       // units
    double maximumTarget = 100;        // units
    double maximumVelocity = 50;       // units/s
    double maximumAcceleration = 400;  // units/s²
    double homePosition = 0;           // units
    SGammaParameters profile;
    MotionDoneParameters motionDone;
    std::string correctorType = kDefaultCorrectorType;
    CorrectorParameters corrector;
    NotchFilters notch;
    Resonance resonance;
};

// The system.ini key of the first profile value that is not positive or above its maximum
// (the maximum jerk time below the minimum one counts against MaximumJerkTime); nullptr when
// the profile suits the positioner.
const char* ProfileProblem(const SGammaParameters& profile, double maximumVelocity,
                           double maximumAcceleration);

enum class GroupKind { kSingleAxis, kXY, kXYZ, kMultipleAxes };

struct GroupConfig {
    std::string name;
    GroupKind kind = GroupKind::kSingleAxis;
    std::vector<PositionerConfig> positioners;
};

struct SystemConfig {
    std::vector<GroupConfig> groups;
};

// The file's place under the root.
std::filesystem::path SystemIniPath(const std::filesystem::path& root);
std::filesystem::path PublicFolder(const std::filesystem::path& root);
std::filesystem::path ScriptsFolder(const std::filesystem::path& root);
std::filesystem::path TrajectoriesFolder(const std::filesystem::path& root);

// Parses the text of a system.ini. False with *error naming the section and key at fault.
bool ParseSystemConfig(const std::string& text, SystemConfig* config, std::string* error);

// Creates the root when missing and, when it is empty, the default tree: four single-axis groups
// GROUP1 … GROUP4 (positioner POSITIONER, plugs 1 … 4; GROUP4's with a resonance at 60 Hz),
// the Public, Scripts and Trajectories folders, two sample trajectories and two sample scripts.
bool PrepareRoot(const std::filesystem::path& root, std::string* error);

// A whole file as text; false when it cannot be read.
bool ReadTextFile(const std::filesystem::path& file, std::string* text);
// Writes a file through a temporary one renamed over it, so readers never see half a file.
bool WriteTextFile(const std::filesystem::path& file, const std::string& text);

}  // namespace quorvel::emulator
