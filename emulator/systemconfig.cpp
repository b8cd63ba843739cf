/*
 * Turns the text of system.ini into a SystemConfig, and fills an empty root folder with a default
 * configuration, trajectories and scripts. ParseSystemConfig goes through the group lists;
 * ReadGroup then reads a group's section and ReadPositioner the section of each positioner in it.
 * The readers are mostly chains of && around a SectionReader: an absent key keeps the default
 * already in the struct, and the first bad value ends the whole parse with one message in *error.
 * PrepareRoot writes its files through WriteTextFile and does not parse them.
 */
#include "emulator/systemconfig.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "emulator/inireader.h"

namespace quorvel::emulator {
namespace fs = std::filesystem;
namespace {

struct GroupList {
    const char* key;
    GroupKind kind;
    std::size_t positioners;  // 0: any number
};

// The order of these rows is the order of the groups in SystemConfig, whatever the order of the
// keys in the text.
constexpr GroupList kGroupLists[] = {
    {"SingleAxisInUse", GroupKind::kSingleAxis, 1},
    {"XYInUse", GroupKind::kXY, 2},
    {"XYZInUse", GroupKind::kXYZ, 3},
    {"MultipleAxesInUse", GroupKind::kMultipleAxes, 0},
};

// Comma-separated names, trimmed; empty entries are skipped.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> names;
    while (true) {
        // When no comma is left, substr(0, npos) takes the whole rest, so "A, ,B" gives A and B,
        // and an empty text gives no names. The names are copies because callers pass a temporary
        // string.
        std::size_t comma = list.find(',');
        std::string_view entry = Trim(list.substr(0, comma));
        if (!entry.empty()) names.emplace_back(entry);
        if (comma == std::string_view::npos) return names;
        list.remove_prefix(comma + 1);
    }
}

bool ValidName(const std::string& name) {
    // The dot is refused because "group.positioner" names a positioner's section. With dots in
    // names, group A.B with positioner C and group A with positioner B.C would share one section.
    return !name.empty() && name.find_first_of(". \t\"") == std::string::npos;
}

// Reads the optional keys of one section, failing on a value that is not what the key needs.
class SectionReader {
public:
    SectionReader(const IniReader& ini, std::string section, std::string* error)
        : ini_(ini), section_(std::move(section)), error_(error) {}

    bool Number(const char* key, double* value) {
        auto text = ini_.Value(section_, key);
        if (!text) return true;
        const char* end = text->data() + text->size();
        auto [ptr, ec] = std::from_chars(text->data(), end, *value);
        // Both tests are needed: from_chars stops at the first character it cannot use, so "12mm"
        // gives no error but leaves ptr at the first m. An empty text or a leading plus sign is an
        // error in itself.
        return (ec == std::errc() && ptr == end) || Fail(key, "not a number");
    }

    bool Integer(const char* key, int* value) {
        auto text = ini_.Value(section_, key);
        if (!text) return true;
        const char* end = text->data() + text->size();
        auto [ptr, ec] = std::from_chars(text->data(), end, *value);
        return (ec == std::errc() && ptr == end) || Fail(key, "not a whole number");
    }

    void Text(const char* key, std::string* value) {
        if (auto text = ini_.Value(section_, key)) *value = *text;
    }

    bool Check(bool condition, const char* key, const char* why) {
        return condition || Fail(key, why);
    }

    bool Fail(const char* key, const std::string& why) {
        *error_ = "system.ini: [" + section_ + "] " + key + ": " + why;
        return false;
    }

private:
    const IniReader& ini_;
    std::string section_;
    std::string* error_;
};

bool ReadLimits(SectionReader& r, PositionerConfig* p) {
    // The chain runs left to right and stops at the first false, so every limit, given or default,
    // is in place before the checks compare them. A home position equal to a limit passes; two
    // equal limits do not.
    return r.Number("MinimumTargetPosition", &p->minimumTarget) &&
           r.Number("MaximumTargetPosition", &p->maximumTarget) &&
           r.Number("MaximumVelocity", &p->maximumVelocity) &&
           r.Number("MaximumAcceleration", &p->maximumAcceleration) &&
           r.Number("HomePosition", &p->homePosition) &&
           r.Check(p->minimumTarget < p->maximumTarget, "MaximumTargetPosition",
                   "not above MinimumTargetPosition") &&
           r.Check(p->maximumVelocity > 0, "MaximumVelocity", "not positive") &&
           r.Check(p->maximumAcceleration > 0, "MaximumAcceleration", "not positive") &&
           r.Check(p->homePosition >= p->minimumTarget && p->homePosition <= p->maximumTarget,
                   "HomePosition", "outside the travel limits");
}

bool Valid(SectionReader& r, const char* problem) {
    return problem == nullptr ||
           r.Fail(problem, "not positive, above its maximum, or jerk times not minimum <= maximum");
}

bool ReadProfile(SectionReader& r, PositionerConfig* p) {
    SGammaParameters& s = p->profile;
    MotionDoneParameters& m = p->motionDone;
    // ReadLimits must have run before, because the profile is checked against the maxima it reads.
    // ProfileProblem is called only once all four profile numbers have been read.
    return r.Number("ProfileVelocity", &s.velocity) &&
           r.Number("ProfileAcceleration", &s.acceleration) &&
           r.Number("MinimumJerkTime", &s.minimumJerkTime) &&
           r.Number("MaximumJerkTime", &s.maximumJerkTime) &&
           Valid(r, ProfileProblem(s, p->maximumVelocity, p->maximumAcceleration)) &&
           r.Number("PositionWindow", &m.positionWindow) &&
           r.Number("VelocityWindow", &m.velocityWindow) &&
           r.Number("CheckingTime", &m.checkingTime) && r.Number("MeanPeriod", &m.meanPeriod) &&
           r.Number("TimeOut", &m.timeOut);
}

bool ReadCorrector(SectionReader& r, PositionerConfig* p) {
    r.Text("CorrectorType", &p->correctorType);
    if (!r.Integer("ClosedLoopStatus", &p->corrector.closedLoopStatus)) return false;
    const CorrectorFamily& all = AllCorrectorFields();
    // The fields are read whatever the type is, so a value the type does not use is still stored
    // and still has to be a number. Leaving it out is the work of ValuesInUse.
    for (std::size_t i = 0; i < all.count; ++i) {
        if (!r.Number(all.fields[i].key, &(p->corrector.*all.fields[i].member))) return false;
    }
    NotchFilters& n = p->notch;
    return r.Check(!p->correctorType.empty(), "CorrectorType", "empty") &&
           r.Number("NotchFrequency1", &n.frequency1) &&
           r.Number("NotchBandwidth1", &n.bandwidth1) && r.Number("NotchGain1", &n.gain1) &&
           r.Number("NotchFrequency2", &n.frequency2) &&
           r.Number("NotchBandwidth2", &n.bandwidth2) && r.Number("NotchGain2", &n.gain2);
}

// Well below the servo rate, so that the model's ring is what a controller would record.
constexpr double kMaximumResonance = 1000;  // Hz

bool ReadResonance(SectionReader& r, PositionerConfig* p) {
    Resonance& m = p->resonance;
    // At frequency 0 the mode is off and the damping is not checked; at 60 Hz a damping of 0.02
    // passes and 0 fails. The message for the frequency spells out the value of kMaximumResonance
    // and has to change with it.
    return r.Number("ResonanceFrequency", &m.frequency) &&
           r.Number("ResonanceDamping", &m.damping) &&
           r.Check(m.frequency >= 0 && m.frequency <= kMaximumResonance, "ResonanceFrequency",
                   "not within 0 … 1000 Hz") &&
           r.Check(m.frequency == 0 || (m.damping > 0 && m.damping <= 1), "ResonanceDamping",
                   "not within (0, 1]");
}

bool ReadPositioner(const IniReader& ini, const std::string& group, const std::string& name,
                    PositionerConfig* p, std::string* error) {
    SectionReader r(ini, group + "." + name, error);
    p->name = name;
    r.Text("StageName", &p->stageName);
    return r.Integer("PlugNumber", &p->plugNumber) && ReadLimits(r, p) && ReadProfile(r, p) &&
           ReadCorrector(r, p) && ReadResonance(r, p);
}

bool ReadGroup(const IniReader& ini, const GroupList& list, const std::string& name,
               GroupConfig* group, std::string* error) {
    SectionReader r(ini, name, error);
    group->name = name;
    group->kind = list.kind;
    std::vector<std::string> positioners =
        SplitList(ini.Value(name, "PositionerInUse").value_or(""));
    if (positioners.empty()) return r.Fail("PositionerInUse", "no positioner");
    // A list with 0 takes one positioner or more, while XYInUse takes exactly 2, so an XY group
    // with 1 or 3 is refused.
    if (list.positioners != 0 && positioners.size() != list.positioners) {
        return r.Fail("PositionerInUse", std::string("a group of ") + list.key + " needs " +
                                             std::to_string(list.positioners) + " positioners");
    }
    // The set belongs to one group, so a positioner name may recur in other groups, as POSITIONER
    // does in the default file.
    std::set<std::string> seen;
    for (const std::string& positioner : positioners) {
        if (!ValidName(positioner)) return r.Fail("PositionerInUse", "bad name " + positioner);
        if (!seen.insert(positioner).second) {
            return r.Fail("PositionerInUse", "positioner " + positioner + " twice");
        }
        PositionerConfig config;
        if (!ReadPositioner(ini, name, positioner, &config, error)) return false;
        group->positioners.push_back(std::move(config));
    }
    return true;
}

std::string DefaultSystemIni() {
    std::ostringstream out;
    out << "; Emulated controller configuration. Besides the controller's own keys, each\n"
           "; positioner section may hold the emulator's keys (docs/emulator.md).\n"
           "[GROUPS]\n"
           "SingleAxisInUse = GROUP1,GROUP2,GROUP3,GROUP4\n"
           "XYInUse =\n"
           "XYZInUse =\n"
           "MultipleAxesInUse =\n";
    // Plug 1 makes [GROUP1] and [GROUP1.POSITIONER] with the stage QV-LIN200-1. The group names
    // must match the SingleAxisInUse line above, and the numbers must pass the checks of
    // ReadLimits and ReadProfile: velocity 20 is within 50, acceleration 80 within 400, and jerk
    // time 0.005 is not above 0.05.
    for (int plug = 1; plug <= 4; ++plug) {
        const std::string group = "GROUP" + std::to_string(plug);
        out << "\n[" << group << "]\nPositionerInUse = POSITIONER\n"
            << "\n[" << group << ".POSITIONER]\n"
            << "PlugNumber = " << plug << "\n"
            << "StageName = QV-LIN200-" << plug << "\n"
            << "MinimumTargetPosition = -100\n"
            << "MaximumTargetPosition = 100\n"
            << "MaximumVelocity = 50\n"
            << "MaximumAcceleration = 400\n"
            << "ProfileVelocity = 20\n"
            << "ProfileAcceleration = 80\n"
            << "MinimumJerkTime = 0.005\n"
            << "MaximumJerkTime = 0.05\n"
            << "CorrectorType = " << kDefaultCorrectorType << "\n";
        // One axis to tune: a short step (0.01) rings its mode, and a notch damps it.
        if (plug == 4) out << "ResonanceFrequency = 60\nResonanceDamping = 0.02\n";
    }
    return out.str();
}

// One back-and-forth of 1 unit in 1.5 s: duration, displacement, end velocity per line.
constexpr const char* kSampleTrajectory =
    "0.5, 0.25, 1.0\n"
    "0.5, 0.5, 1.0\n"
    "0.5, 0.25, 0.0\n";
// The same unit at half the speed, in 3 s.
constexpr const char* kSlowTrajectory =
    "1.0, 0.25, 0.5\n"
    "1.0, 0.5, 0.5\n"
    "1.0, 0.25, 0.0\n";

constexpr const char* kSampleScript = "# A sample script: the emulator runs it as a named task.\n";
constexpr const char* kInitScript = "# Run at start-up on a real controller; a task here.\n";

}  // namespace

const char* ProfileProblem(const SGammaParameters& profile, double maximumVelocity,
                           double maximumAcceleration) {
    // The test is negated as a whole so that NaN, which fails these comparisons, counts as a
    // problem. The result is the key to blame, which Valid passes on to Fail; a problem with
    // either jerk time comes back as MaximumJerkTime.
    if (!(profile.velocity > 0 && profile.velocity <= maximumVelocity)) {
        return "ProfileVelocity";
    }
    if (!(profile.acceleration > 0 && profile.acceleration <= maximumAcceleration)) {
        return "ProfileAcceleration";
    }
    if (!(profile.minimumJerkTime > 0 && profile.minimumJerkTime <= profile.maximumJerkTime)) {
        return "MaximumJerkTime";
    }
    return nullptr;
}

fs::path SystemIniPath(const fs::path& root) {
    return root / "Admin" / "Config" / "system.ini";
}
fs::path PublicFolder(const fs::path& root) {
    return root / "Admin" / "Public";
}
fs::path ScriptsFolder(const fs::path& root) {
    return PublicFolder(root) / "Scripts";
}
fs::path TrajectoriesFolder(const fs::path& root) {
    return PublicFolder(root) / "Trajectories";
}

bool ParseSystemConfig(const std::string& text, SystemConfig* config, std::string* error) {
    IniReader ini(text);
    // The groups are added as parsing goes on, so after a failure config holds those read before
    // the bad one.
    config->groups.clear();
    // One set serves all the lists, so a name in SingleAxisInUse cannot come back in XYInUse.
    std::set<std::string> seen;
    for (const GroupList& list : kGroupLists) {
        for (const std::string& name : SplitList(ini.Value("GROUPS", list.key).value_or(""))) {
            if (!ValidName(name)) {
                *error = std::string("system.ini: [GROUPS] ") + list.key + ": bad name " + name;
                return false;
            }
            if (!seen.insert(name).second) {
                *error = "system.ini: [GROUPS]: group " + name + " listed twice";
                return false;
            }
            GroupConfig group;
            if (!ReadGroup(ini, list, name, &group, error)) return false;
            config->groups.push_back(std::move(group));
        }
    }
    return true;
}

bool PrepareRoot(const fs::path& root, std::string* error) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        *error = "cannot make the root folder " + root.string();
        return false;
    }
    // A root with anything in it is left as it is, so a user's own files are not replaced by the
    // defaults.
    if (!fs::is_empty(root, ec)) return true;
    fs::create_directories(SystemIniPath(root).parent_path(), ec);
    fs::create_directories(ScriptsFolder(root), ec);
    fs::create_directories(TrajectoriesFolder(root), ec);
    if (ec || !WriteTextFile(SystemIniPath(root), DefaultSystemIni()) ||
        !WriteTextFile(TrajectoriesFolder(root) / "TRAJECTORY.XPS", kSampleTrajectory) ||
        !WriteTextFile(TrajectoriesFolder(root) / "SLOW.XPS", kSlowTrajectory) ||
        !WriteTextFile(ScriptsFolder(root) / "sample.tcl", kSampleScript) ||
        !WriteTextFile(ScriptsFolder(root) / "init.tcl", kInitScript)) {
        *error = "cannot make the default tree in " + root.string();
        return false;
    }
    return true;
}

bool ReadTextFile(const fs::path& file, std::string* text) {
    // Binary mode keeps the bytes as stored, CR LF included. *text is replaced only once the file
    // is open; an empty file gives an empty text and true.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteTextFile(const fs::path& file, const std::string& text) {
    // For system.ini the text goes to system.ini.part beside it, which is then renamed over it, so
    // a reader finds the old text or the new one and not a half-written file. The shared folder
    // keeps both names on one file system, which rename needs.
    fs::path temporary = file;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush brings out a write error, such as a full disk, while it can still be returned.
        // The end of the block then closes the stream before the rename.
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())).flush())
            return false;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (!ec) return true;
    fs::remove(temporary, ec);
    return false;
}

}  // namespace quorvel::emulator
