/*
 * Checks how system.ini text becomes groups and positioners, and how a root folder gets its
 * default tree. The tests go from the bottom up: first the key lookup of the INI reader, then
 * ParseSystemConfig on good and bad text, then PrepareRoot, whose generated file is fed back
 * through the same parser. The parser tests work on strings and need no files; the PrepareRoot
 * tests each use a temporary folder of their own.
 */
#include "emulator/systemconfig.h"

#include <gtest/gtest.h>

#include "emulator/inireader.h"
#include "tests/unit/emulator/emulator_test_support.h"

namespace quorvel::emulator {
namespace {

using testing_support::ReadFile;
using testing_support::TemporaryFolder;

// The key stands twice in [Groups] and the first one wins. Trimming takes the blanks around a
// value but not those inside it, so "G1 , G2" keeps its inner blank. A key with nothing after the
// equals sign yields an empty value, while a missing key yields none, and section G1 doesn't pick
// up keys of G1.P.
TEST(IniReader, MatchesNamesWithoutCaseAndTrimsValues) {
    IniReader ini(
        "; comment\r\n"
        "[Groups]\r\n"
        "  singleaxisinuse =  G1 , G2  \r\n"
        "# another comment\n"
        "SingleAxisInUse = ignored, the first one counts\n"
        "not a key line\n"
        "[ G1.P ]\n"
        "Empty =\n");
    EXPECT_EQ(ini.Value("GROUPS", "SingleAxisInUse"), "G1 , G2");
    EXPECT_EQ(ini.Value("g1.p", "EMPTY"), "");
    EXPECT_FALSE(ini.Value("GROUPS", "XYInUse"));
    EXPECT_FALSE(ini.Value("G1", "Empty"));
}

// One text for the two tests below. A positioner's keys stand in a section named group.positioner,
// here [s1.p] in lower case to show that it still belongs to P of S1. The other positioners have
// no such section and so show the defaults. The stray commas after M1 must not produce groups
// without a name.
constexpr const char* kFourKinds =
    "[GROUPS]\n"
    "SingleAxisInUse = S1, S2\n"
    "XYInUse = XY1\n"
    "XYZInUse = XYZ1\n"
    "MultipleAxesInUse = M1,,\n"
    "[S1]\nPositionerInUse = P\n"
    "[s1.p]\nplugnumber = 3\nstagename = LIN-A\n"
    "MinimumTargetPosition = -5\nMaximumTargetPosition = 7.5\nHomePosition = 1\n"
    "ProfileVelocity = 4\nProfileAcceleration = 16\nCorrectorType = PositionerCorrectorPIPosition\n"
    "KP = 2.5\nClosedLoopStatus = 0\nNotchFrequency2 = 50\nTimeOut = 2\n"
    "ResonanceFrequency = 60\nResonanceDamping = 0.02\n"
    "[S2]\nPositionerInUse = Q\n"
    "[XY1]\nPositionerInUse = X, Y\n"
    "[XYZ1]\nPositionerInUse = X,Y,Z\n"
    "[M1]\nPositionerInUse = A,B,C,D\n";

TEST(SystemConfig, ReadsTheFourGroupKindsInOrder) {
    SystemConfig config;
    std::string error;
    ASSERT_TRUE(ParseSystemConfig(kFourKinds, &config, &error)) << error;
    struct Expected {
        const char* name;
        GroupKind kind;
        std::vector<std::string> positioners;
    };
    const Expected expected[] = {
        {"S1", GroupKind::kSingleAxis, {"P"}},
        {"S2", GroupKind::kSingleAxis, {"Q"}},
        {"XY1", GroupKind::kXY, {"X", "Y"}},
        {"XYZ1", GroupKind::kXYZ, {"X", "Y", "Z"}},
        {"M1", GroupKind::kMultipleAxes, {"A", "B", "C", "D"}},
    };
    // Has to stop the test on a mismatch, because the loop indexes the expected array by the group
    // count.
    ASSERT_EQ(config.groups.size(), std::size(expected));
    for (std::size_t i = 0; i < config.groups.size(); ++i) {
        const GroupConfig& group = config.groups[i];
        EXPECT_EQ(group.name, expected[i].name);
        EXPECT_EQ(group.kind, expected[i].kind);
        std::vector<std::string> names;
        for (const PositionerConfig& p : group.positioners) names.push_back(p.name);
        EXPECT_EQ(names, expected[i].positioners) << group.name;
    }
}

TEST(SystemConfig, ReadsThePositionerKeysAndDefaultsTheOthers) {
    SystemConfig config;
    std::string error;
    ASSERT_TRUE(ParseSystemConfig(kFourKinds, &config, &error)) << error;
    const PositionerConfig& p = config.groups[0].positioners[0];
    EXPECT_EQ(p.plugNumber, 3);
    EXPECT_EQ(p.stageName, "LIN-A");
    EXPECT_EQ(p.minimumTarget, -5);
    EXPECT_EQ(p.maximumTarget, 7.5);
    EXPECT_EQ(p.homePosition, 1);
    EXPECT_EQ(p.profile.velocity, 4);
    EXPECT_EQ(p.profile.acceleration, 16);
    // Keys absent from the text are compared with a default-constructed struct, not with numbers,
    // so a changed default needs no edit here.
    EXPECT_EQ(p.profile.minimumJerkTime, SGammaParameters().minimumJerkTime);
    EXPECT_EQ(p.correctorType, "PositionerCorrectorPIPosition");
    EXPECT_EQ(p.corrector.kp, 2.5);
    EXPECT_EQ(p.corrector.closedLoopStatus, 0);
    EXPECT_EQ(p.corrector.ki, CorrectorParameters().ki);
    EXPECT_EQ(p.notch.frequency2, 50);
    EXPECT_EQ(p.motionDone.timeOut, 2);
    EXPECT_EQ(p.resonance.frequency, 60);
    // Exact comparison works although 0.02 has no exact binary form: the parsed text and the
    // literal round to the same double.
    EXPECT_EQ(p.resonance.damping, 0.02);

    // Q of S2 is listed but has no [S2.Q] section, which is accepted and leaves every key at its
    // default.
    const PositionerConfig& q = config.groups[1].positioners[0];
    EXPECT_EQ(q.plugNumber, 0);
    EXPECT_EQ(q.correctorType, kDefaultCorrectorType);
    EXPECT_EQ(q.maximumTarget, PositionerConfig().maximumTarget);
    EXPECT_EQ(q.resonance.frequency, 0);
}

TEST(SystemConfig, NoGroupsWhenTheListsAreEmptyOrMissing) {
    SystemConfig config;
    std::string error;
    // A list key without names is a valid configuration with no groups, not an error.
    ASSERT_TRUE(ParseSystemConfig("[GROUPS]\nSingleAxisInUse =\n", &config, &error));
    EXPECT_TRUE(config.groups.empty());
    ASSERT_TRUE(ParseSystemConfig("", &config, &error));
    EXPECT_TRUE(config.groups.empty());
}

struct BadConfig {
    const char* text;
    const char* error;
};

// Adds nothing to the base; it ties the table below to the TEST_P body, so each row runs and fails
// as a test of its own.
class SystemConfigErrors : public testing::TestWithParam<BadConfig> {};

// Each row should break one rule, since the whole message is compared. In the row that lists G
// twice, G has one positioner where XYZInUse would need three, so the duplicate has to be reported
// ahead of the count. Equal limits, 5 and 5, are refused too. The rows for ProfileVelocity 60 and
// HomePosition 101 set no limits themselves and lean on the PositionerConfig defaults: raising
// those past 60 or 101 makes the rows fail. The 1500 Hz row gives a valid damping so that the
// frequency alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemConfigErrors,
    testing::Values(
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n",
                  "system.ini: [G] PositionerInUse: no positioner"},
        BadConfig{"[GROUPS]\nXYInUse = G\n[G]\nPositionerInUse = A,B,C\n",
                  "system.ini: [G] PositionerInUse: a group of XYInUse needs 2 positioners"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\nXYZInUse = G\n[G]\nPositionerInUse = A\n",
                  "system.ini: [GROUPS]: group G listed twice"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G.1\n",
                  "system.ini: [GROUPS] SingleAxisInUse: bad name G.1"},
        BadConfig{"[GROUPS]\nMultipleAxesInUse = G\n[G]\nPositionerInUse = A,A\n",
                  "system.ini: [G] PositionerInUse: positioner A twice"},
        BadConfig{
            "[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\nPlugNumber = 1.5\n",
            "system.ini: [G.A] PlugNumber: not a whole number"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\nKP = fast\n",
                  "system.ini: [G.A] KP: not a number"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\n"
                  "MinimumTargetPosition = 5\nMaximumTargetPosition = 5\n",
                  "system.ini: [G.A] MaximumTargetPosition: not above MinimumTargetPosition"},
        BadConfig{
            "[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\n"
            "ProfileVelocity = 60\n",
            "system.ini: [G.A] ProfileVelocity: not positive, above its maximum, or jerk times "
            "not minimum <= maximum"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\n"
                  "HomePosition = 101\n",
                  "system.ini: [G.A] HomePosition: outside the travel limits"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\n"
                  "ResonanceFrequency = 1500\nResonanceDamping = 0.02\n",
                  "system.ini: [G.A] ResonanceFrequency: not within 0 … 1000 Hz"},
        BadConfig{"[GROUPS]\nSingleAxisInUse = G\n[G]\nPositionerInUse = A\n[G.A]\n"
                  "ResonanceFrequency = 60\n",
                  "system.ini: [G.A] ResonanceDamping: not within (0, 1]"}));

TEST_P(SystemConfigErrors, NameTheSectionAndKeyAtFault) {
    SystemConfig config;
    std::string error;
    EXPECT_FALSE(ParseSystemConfig(GetParam().text, &config, &error));
    EXPECT_EQ(error, GetParam().error);
}

TEST(PrepareRoot, FillsAnEmptyRootWithTheDefaultTree) {
    TemporaryFolder folder;
    // A child that doesn't exist yet, so PrepareRoot has to create the root itself as well as its
    // contents.
    const auto root = folder.Path() / "new";
    std::string error;
    ASSERT_TRUE(PrepareRoot(root, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(ScriptsFolder(root)));
    EXPECT_TRUE(std::filesystem::is_directory(TrajectoriesFolder(root)));
    EXPECT_TRUE(std::filesystem::is_regular_file(TrajectoriesFolder(root) / "TRAJECTORY.XPS"));

    SystemConfig config;
    // Reads the generated file back through the parser, so a default that breaks the parser's own
    // rules fails here.
    ASSERT_TRUE(ParseSystemConfig(ReadFile(SystemIniPath(root)), &config, &error)) << error;
    ASSERT_EQ(config.groups.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const GroupConfig& group = config.groups[i];
        EXPECT_EQ(group.name, "GROUP" + std::to_string(i + 1));
        EXPECT_EQ(group.kind, GroupKind::kSingleAxis);
        ASSERT_EQ(group.positioners.size(), 1u);
        EXPECT_EQ(group.positioners[0].name, "POSITIONER");
        EXPECT_EQ(group.positioners[0].plugNumber, i + 1);
        EXPECT_FALSE(group.positioners[0].stageName.empty());
        // Only the last group, GROUP4 on plug 4, has a resonance, at 60; the first three stay at
        // 0, meaning none is configured.
        EXPECT_EQ(group.positioners[0].resonance.frequency, i == 3 ? 60 : 0) << group.name;
    }
}

TEST(PrepareRoot, LeavesARootThatHoldsFilesAlone) {
    TemporaryFolder folder;
    // One unrelated file is enough to make the root count as in use. PrepareRoot still reports
    // success but adds no system.ini.
    testing_support::WriteFile(folder.Path() / "keep.txt", "x");
    std::string error;
    ASSERT_TRUE(PrepareRoot(folder.Path(), &error));
    EXPECT_FALSE(std::filesystem::exists(SystemIniPath(folder.Path())));
}

}  // namespace
}  // namespace quorvel::emulator
