// The driver against the in-process emulator: every operation, the emulator's failure controls,
// and ten threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/xps_driver.h"
#include "emulator/codes.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "tests/integration/driver/driver_support.h"

namespace quorvel::driver::test {
namespace {

namespace emu = quorvel::emulator;
using namespace std::chrono_literals;

constexpr const char* kGroup = "GROUP1";
constexpr const char* kPositioner = "GROUP1.POSITIONER";

// A fresh emulator with its default tree, whose GROUP2 … GROUP4 use the other corrector types,
// a journal, and one open socket.
class EmulatorTest : public DriverTest {
protected:
    // The process id in the journal's name keeps test processes running at the same time from
    // writing to one file. The corrector types are changed before the socket opens, so no
    // connection sees the first configuration. That socket is the emulator's first connection, the
    // one it numbers 0.
    void SetUp() override {
        options_.port = 0;
        options_.rebootSeconds = 0.2;
        options_.journal = std::filesystem::temp_directory_path() /
                           ("quorvel-driver-journal-" + std::to_string(getpid()) + ".txt");
        ASSERT_NO_FATAL_FAILURE(StartEmulator());
        UseOtherCorrectorTypes();
        socket_ = std::make_unique<Socket>(emulator_->Port());
        ASSERT_GE(socket_->id(), 0);
    }

    // The order matters: the socket closes while its emulator still exists, and the journal is
    // removed only after the emulator that writes it has gone. The error code overload keeps a
    // missing journal from throwing.
    void TearDown() override {
        socket_.reset();
        emulator_.reset();
        std::error_code ignored;
        std::filesystem::remove(options_.journal, ignored);
        DriverTest::TearDown();
    }

    // A new emulator; after the first one, at the same address and port.
    void StartEmulator() {
        // The assignment destroys an earlier emulator before Start runs, so that one no longer
        // holds the port the new one asks for.
        emulator_ = std::make_unique<emu::Emulator>(options_);
        std::string error;
        ASSERT_TRUE(emulator_->Start(&error)) << error;
        // Replaces the 0 from SetUp by the port really taken, which is how a later call comes to
        // listen at the same one.
        options_.port = emulator_->Port();
    }

    // The journal of the emulator running now, one request a line.
    std::vector<std::string> Journal() const {
        // Opens the file anew on each call, so the result is a snapshot; a file that can't be
        // opened gives an empty list.
        std::ifstream file(options_.journal);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    int Id() const { return socket_->id(); }

    // Takes the socket id as a parameter because a running move keeps its own connection busy, and
    // its status must then be read through another one. A failed call is recorded without ending
    // the test.
    int Status(int socketId, const char* group = kGroup) {
        int status = -1;
        EXPECT_EQ(GroupStatusGet(socketId, group, &status), 0);
        return status;
    }

    // Kept for the whole test, since a restart builds the next emulator from the same options,
    // port included.
    emu::EmulatorOptions options_;
    std::unique_ptr<emu::Emulator> emulator_;
    std::unique_ptr<Socket> socket_;

private:
    // Edits the configuration file on disk and has the model load it again, because the emulator
    // is already running by then. Afterwards GROUP2 takes PIPosition, GROUP3 PIDFFAcceleration and
    // GROUP4 PIDDualFFVoltage, and the steps for those correctors address these groups.
    void UseOtherCorrectorTypes() {
        const auto path = emulator_->Root() / "Admin" / "Config" / "system.ini";
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string ini = text.str();
        const std::string from = "CorrectorType = PositionerCorrectorPIDFFVelocity";
        const char* others[] = {"PositionerCorrectorPIPosition",
                                "PositionerCorrectorPIDFFAcceleration",
                                "PositionerCorrectorPIDDualFFVoltage"};
        std::size_t at = ini.find(from);  // GROUP1 keeps its type
        for (const char* type : others) {
            // Starts behind the previous match, so each pass reaches the next entry still on the
            // old type. The searched text has 48 characters and the shortest replacement 45, so
            // the search resumes at most 3 characters beyond the replaced text.
            at = ini.find(from, at + from.size());
            ASSERT_NE(at, std::string::npos);
            ini.replace(at, from.size(), std::string("CorrectorType = ") + type);
        }
        // The temporary stream is flushed and closed at the end of this statement, so Load below
        // reads the complete file.
        std::ofstream(path) << ini;
        std::string error;
        ASSERT_TRUE(emulator_->Model().Load(&error)) << error;
    }
};

// --- every operation ---

struct Step {
    const char* label;
    // Returns the driver's code, which must be 0, and leaves what it read in the Outputs passed to
    // it.
    DriverCall call;
    // Empty, from a nullptr in the table, where the return code is all there is to check.
    std::function<void(const Outputs&)> check;
};

// Copies into a vector so that EXPECT_EQ compares element by element, without a tolerance, and
// prints both lists when they differ.
std::vector<double> Values(const double* values, std::size_t count) {
    return std::vector<double>(values, values + count);
}

void ExpectText(const Outputs& o) {
    EXPECT_GT(std::strlen(o.text), 0u);
}

// Awkward values on purpose: they must come back bit for bit.
const double kSGamma[] = {10.0 / 3.0, 12.345678901234567, 0.006, 0.04};
const double kMotionDone[] = {0.001, 0.1 / 3, 0.5, 0.01, 7.25};
const double kNotch[] = {120.5, 1e-3, 0.1, 0.0, 2.5, 1.0 / 7};
const double kPi[] = {1.0 / 3, 0.1, 2e-5};
// Thirteen values for the dual feed-forward corrector; the other two families take only the first
// eleven.
const double kPid[] = {1.0 / 3, 0.1, 2e-5, 0.0,     1e-3, 5000.5, 0.2,
                       0.3,     0.4, 0.5,  1.0 / 9, 0.7,  0.8};
const double kJogVelocity[] = {2.0};
const double kJogAcceleration[] = {40.5};
const double kStepUp[] = {1.5};
// Differs from where the relative move ends, so the two kinds of move can't be confused: from 1.5,
// a relative move by -2.25 would stop at -0.75 instead.
const double kTarget[] = {-2.25};

// Sends kPid to the corrector chosen by family: 0 for PIDFFVelocity, 1 for PIDFFAcceleration,
// anything else for PIDDualFFVoltage. The positioner must be configured with that same type. The
// integer before the gains is 1, 0 and 1 in that order, so both values make the round trip.
int SetPid(int s, const char* positioner, int family) {
    const double* p = kPid;
    switch (family) {
        case 0:
            return PositionerCorrectorPIDFFVelocitySet(s, positioner, 1, p[0], p[1], p[2], p[3],
                                                       p[4], p[5], p[6], p[7], p[8], p[9], p[10]);
        case 1:
            return PositionerCorrectorPIDFFAccelerationSet(s, positioner, 0, p[0], p[1], p[2], p[3],
                                                           p[4], p[5], p[6], p[7], p[8], p[9],
                                                           p[10]);
        default:
            return PositionerCorrectorPIDDualFFVoltageSet(s, positioner, 1, p[0], p[1], p[2], p[3],
                                                          p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                                                          p[11], p[12]);
    }
}

// The counterpart of SetPid, with the same family numbers. The gains land in o.d in the order they
// were sent, so a step can compare that array with kPid directly, and the integer lands in o.i.
int GetPid(int s, const char* positioner, int family, Outputs& o) {
    double* d = o.d;
    switch (family) {
        case 0:
            return PositionerCorrectorPIDFFVelocityGet(s, positioner, &o.i, d, d + 1, d + 2, d + 3,
                                                       d + 4, d + 5, d + 6, d + 7, d + 8, d + 9,
                                                       d + 10);
        case 1:
            return PositionerCorrectorPIDFFAccelerationGet(s, positioner, &o.i, d, d + 1, d + 2,
                                                           d + 3, d + 4, d + 5, d + 6, d + 7, d + 8,
                                                           d + 9, d + 10);
        default:
            return PositionerCorrectorPIDDualFFVoltageGet(s, positioner, &o.i, d, d + 1, d + 2,
                                                          d + 3, d + 4, d + 5, d + 6, d + 7, d + 8,
                                                          d + 9, d + 10, d + 11, d + 12);
    }
}

// The group's way through its states, touching every operation once; each step must succeed.
const Step kSteps[] = {
    {"FirmwareVersionGet", [](int s, Outputs& o) { return FirmwareVersionGet(s, o.text); },
     ExpectText},
    {"HardwareInternalListGet",
     [](int s, Outputs& o) { return HardwareInternalListGet(s, o.text); }, ExpectText},
    {"ErrorStringGet", [](int s, Outputs& o) { return ErrorStringGet(s, 0, o.text); }, ExpectText},
    {"GroupStatusGet", [](int s, Outputs& o) { return GroupStatusGet(s, kGroup, &o.i); },
     [](const Outputs& o) { EXPECT_EQ(o.i, emu::kStatusNotInitialized); }},
    {"GroupStatusStringGet",
     [](int s, Outputs& o) { return GroupStatusStringGet(s, emu::kStatusNotInitialized, o.text); },
     ExpectText},
    {"PositionerHardwareStatusGet",
     [](int s, Outputs& o) { return PositionerHardwareStatusGet(s, kPositioner, &o.i); }, nullptr},
    {"PositionerHardwareStatusStringGet",
     [](int s, Outputs& o) { return PositionerHardwareStatusStringGet(s, 0, o.text); }, ExpectText},
    {"GroupKill", [](int s, Outputs&) { return GroupKill(s, kGroup); }, nullptr},
    {"GroupInitialize", [](int s, Outputs&) { return GroupInitialize(s, kGroup); }, nullptr},
    {"GroupHomeSearch", [](int s, Outputs&) { return GroupHomeSearch(s, kGroup); }, nullptr},
    {"ReadyAfterHoming", [](int s, Outputs& o) { return GroupStatusGet(s, kGroup, &o.i); },
     [](const Outputs& o) { EXPECT_EQ(o.i, emu::kStatusReadyFromHoming); }},
    {"GroupPositionCurrentGet",
     [](int s, Outputs& o) { return GroupPositionCurrentGet(s, kGroup, 1, o.d); },
     [](const Outputs& o) { EXPECT_NE(o.d[0], Outputs::kMark); }},
    {"PositionerSGammaParametersSet",
     [](int s, Outputs&) {
         return PositionerSGammaParametersSet(s, kPositioner, kSGamma[0], kSGamma[1], kSGamma[2],
                                              kSGamma[3]);
     },
     nullptr},
    {"PositionerSGammaParametersGet",
     [](int s, Outputs& o) {
         return PositionerSGammaParametersGet(s, kPositioner, o.d, o.d + 1, o.d + 2, o.d + 3);
     },
     [](const Outputs& o) { EXPECT_EQ(Values(o.d, 4), Values(kSGamma, 4)); }},
    {"GroupMoveAbsoluteToZero",
     [](int s, Outputs&) {
         // Gives the relative move below a known start, so its end can be checked as 0 + 1.5 = 1.5
         // whatever position homing left.
         const double zero[] = {0.0};
         return GroupMoveAbsolute(s, kGroup, 1, zero);
     },
     nullptr},
    {"GroupMoveRelative", [](int s, Outputs&) { return GroupMoveRelative(s, kGroup, 1, kStepUp); },
     nullptr},
    {"PositionAfterRelativeMove",
     [](int s, Outputs& o) { return GroupPositionCurrentGet(s, kGroup, 1, o.d); },
     [](const Outputs& o) { EXPECT_NEAR(o.d[0], kStepUp[0], 1e-6); }},
    {"GroupMoveAbsolute", [](int s, Outputs&) { return GroupMoveAbsolute(s, kGroup, 1, kTarget); },
     nullptr},
    {"PositionAfterAbsoluteMove",
     [](int s, Outputs& o) { return GroupPositionCurrentGet(s, kGroup, 1, o.d); },
     [](const Outputs& o) { EXPECT_NEAR(o.d[0], kTarget[0], 1e-6); }},
    {"GroupJogModeEnable", [](int s, Outputs&) { return GroupJogModeEnable(s, kGroup); }, nullptr},
    {"GroupJogParametersSet",
     [](int s, Outputs&) {
         // Sets the group jogging, so the abort step has to come before the one that leaves jog
         // mode.
         return GroupJogParametersSet(s, kGroup, 1, kJogVelocity, kJogAcceleration);
     },
     nullptr},
    {"GroupJogParametersGet",
     [](int s, Outputs& o) { return GroupJogParametersGet(s, kGroup, 1, o.d, o.d + 1); },
     [](const Outputs& o) {
         EXPECT_EQ(o.d[0], kJogVelocity[0]);
         EXPECT_EQ(o.d[1], kJogAcceleration[0]);
     }},
    {"GroupMoveAbortStopsTheJog", [](int s, Outputs&) { return GroupMoveAbort(s, kGroup); },
     nullptr},
    {"GroupJogModeDisable", [](int s, Outputs&) { return GroupJogModeDisable(s, kGroup); },
     nullptr},
    {"GroupMotionDisable", [](int s, Outputs&) { return GroupMotionDisable(s, kGroup); }, nullptr},
    {"DisabledStatus", [](int s, Outputs& o) { return GroupStatusGet(s, kGroup, &o.i); },
     [](const Outputs& o) { EXPECT_EQ(o.i, emu::kStatusDisabled); }},
    {"GroupMotionEnable", [](int s, Outputs&) { return GroupMotionEnable(s, kGroup); }, nullptr},
    {"PositionerMotionDoneSet",
     [](int s, Outputs&) {
         const double* m = kMotionDone;
         return PositionerMotionDoneSet(s, kPositioner, m[0], m[1], m[2], m[3], m[4]);
     },
     nullptr},
    {"PositionerMotionDoneGet",
     [](int s, Outputs& o) {
         double* d = o.d;
         return PositionerMotionDoneGet(s, kPositioner, d, d + 1, d + 2, d + 3, d + 4);
     },
     [](const Outputs& o) { EXPECT_EQ(Values(o.d, 5), Values(kMotionDone, 5)); }},
    {"PositionerCorrectorTypeGet",
     [](int s, Outputs& o) { return PositionerCorrectorTypeGet(s, kPositioner, o.text); },
     [](const Outputs& o) { EXPECT_STREQ(o.text, "PositionerCorrectorPIDFFVelocity"); }},
    {"PositionerCorrectorPIDFFVelocitySet",
     [](int s, Outputs&) { return SetPid(s, kPositioner, 0); }, nullptr},
    {"PositionerCorrectorPIDFFVelocityGet",
     [](int s, Outputs& o) { return GetPid(s, kPositioner, 0, o); },
     [](const Outputs& o) {
         EXPECT_EQ(o.i, 1);
         EXPECT_EQ(Values(o.d, 11), Values(kPid, 11));
     }},
    {"PositionerCorrectorPIPositionSet",
     [](int s, Outputs&) {
         return PositionerCorrectorPIPositionSet(s, "GROUP2.POSITIONER", 1, kPi[0], kPi[1], kPi[2]);
     },
     nullptr},
    {"PositionerCorrectorPIPositionGet",
     [](int s, Outputs& o) {
         // Outputs go to consecutive elements, so the check compares three values with kPi in one
         // go.
         return PositionerCorrectorPIPositionGet(s, "GROUP2.POSITIONER", &o.i, o.d, o.d + 1,
                                                 o.d + 2);
     },
     [](const Outputs& o) {
         EXPECT_EQ(o.i, 1);
         EXPECT_EQ(Values(o.d, 3), Values(kPi, 3));
     }},
    {"PositionerCorrectorPIDFFAccelerationSet",
     [](int s, Outputs&) { return SetPid(s, "GROUP3.POSITIONER", 1); }, nullptr},
    {"PositionerCorrectorPIDFFAccelerationGet",
     [](int s, Outputs& o) { return GetPid(s, "GROUP3.POSITIONER", 1, o); },
     [](const Outputs& o) {
         // SetPid sends 0 for this family, unlike the other two.
         EXPECT_EQ(o.i, 0);
         EXPECT_EQ(Values(o.d, 11), Values(kPid, 11));
     }},
    {"PositionerCorrectorPIDDualFFVoltageSet",
     [](int s, Outputs&) { return SetPid(s, "GROUP4.POSITIONER", 2); }, nullptr},
    {"PositionerCorrectorPIDDualFFVoltageGet",
     [](int s, Outputs& o) { return GetPid(s, "GROUP4.POSITIONER", 2, o); },
     [](const Outputs& o) {
         EXPECT_EQ(o.i, 1);
         EXPECT_EQ(Values(o.d, 13), Values(kPid, 13));
     }},
    {"PositionerCorrectorNotchFiltersSet",
     [](int s, Outputs&) {
         const double* n = kNotch;
         return PositionerCorrectorNotchFiltersSet(s, kPositioner, n[0], n[1], n[2], n[3], n[4],
                                                   n[5]);
     },
     nullptr},
    {"PositionerCorrectorNotchFiltersGet",
     [](int s, Outputs& o) {
         double* d = o.d;
         return PositionerCorrectorNotchFiltersGet(s, kPositioner, d, d + 1, d + 2, d + 3, d + 4,
                                                   d + 5);
     },
     [](const Outputs& o) { EXPECT_EQ(Values(o.d, 6), Values(kNotch, 6)); }},
    {"GPIODigitalSet", [](int s, Outputs&) { return GPIODigitalSet(s, "GPIO1.DO", 0xFF, 0x5A); },
     nullptr},
    {"GPIODigitalGet", [](int s, Outputs& o) { return GPIODigitalGet(s, "GPIO1.DO", &o.u); },
     [](const Outputs& o) { EXPECT_EQ(o.u, 0x5A); }},
    {"GPIOAnalogSet",
     [](int s, Outputs&) {
         // 1.25 has an exact binary form, so the read-back can be compared for equality. The next
         // step reads two channels in one call and gets one value per name, in the order of the
         // names.
         const double volts[] = {1.25};
         return GPIOAnalogSet(s, 1, "GPIO2.DAC1", volts);
     },
     nullptr},
    {"GPIOAnalogGet",
     [](int s, Outputs& o) { return GPIOAnalogGet(s, 2, "GPIO2.DAC1 GPIO2.ADC1", o.d); },
     [](const Outputs& o) {
         EXPECT_EQ(o.d[0], 1.25);
         EXPECT_EQ(o.d[1], 1.25);  // the input reads its channel's output, wired back
     }},
    {"GPIOAnalogGainSet",
     [](int s, Outputs&) {
         const int gains[] = {4};
         return GPIOAnalogGainSet(s, 1, "GPIO2.ADC2", gains);
     },
     nullptr},
    {"GPIOAnalogGainGet",
     [](int s, Outputs& o) { return GPIOAnalogGainGet(s, 1, "GPIO2.ADC2", &o.i); },
     [](const Outputs& o) { EXPECT_EQ(o.i, 4); }},
    {"GatheringConfigurationSet",
     [](int s, Outputs&) {
         // First link of a chain: this chooses what is gathered, EventAdd below starts the
         // gathering, and GatheringStopAndSave writes the file whose existence the test checks
         // after its last step.
         return GatheringConfigurationSet(
             s, 2, "GROUP1.POSITIONER.CurrentPosition GROUP1.POSITIONER.FollowingError");
     },
     nullptr},
    {"EventAdd",
     [](int s, Outputs&) {
         return EventAdd(s, kPositioner, "Immediate", "0", "GatheringRun", "100", "10", "0");
     },
     nullptr},
    {"MultipleAxesPVTExecution",
     [](int s, Outputs&) { return MultipleAxesPVTExecution(s, kGroup, "TRAJECTORY.XPS", 1); },
     nullptr},
    {"GatheringStopAndSave", [](int s, Outputs&) { return GatheringStopAndSave(s); }, nullptr},
    {"TCLScriptExecute",
     [](int s, Outputs&) { return TCLScriptExecute(s, "sample.tcl", "task one", "  "); }, nullptr},
    {"TCLScriptKill", [](int s, Outputs&) { return TCLScriptKill(s, "task one"); }, nullptr},
    {"KillAll", [](int s, Outputs&) { return KillAll(s); }, nullptr},
    {"KilledStatus", [](int s, Outputs& o) { return GroupStatusGet(s, kGroup, &o.i); },
     [](const Outputs& o) { EXPECT_EQ(o.i, emu::kStatusNotInitializedAfterKill); }},
};

// Runs the table in order on one connection. A step relies on the state the earlier ones left, so
// the first failing call ends the test, while a failing check is recorded and the run goes on.
TEST_F(EmulatorTest, EveryOperationSucceedsAndGivesPlausibleResults) {
    for (const Step& step : kSteps) {
        // Made anew for each step, so a check can't pass on a value left by an earlier call.
        Outputs out;
        ASSERT_EQ(Bounded(Id(), [&] { return step.call(Id(), out); }), 0) << step.label;
        if (step.check) {
            // Adds the step's label to failures reported inside its check, which doesn't know the
            // label itself.
            SCOPED_TRACE(step.label);
            step.check(out);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(emulator_->Root() / "Admin" / "Public" / "Gathering.dat"));
}

TEST_F(EmulatorTest, RefusalsCarryACodeThatHasAText) {
    // An arbitrary mark: a refused call must leave the caller's variable as it was, so the same
    // number is expected afterwards.
    int status = 12345;
    const int code = GroupStatusGet(Id(), "NO_SUCH_GROUP", &status);
    EXPECT_EQ(code, emu::kErrorUnknownGroup);
    EXPECT_EQ(status, 12345);
    char text[kXpsTextSize] = "";
    ASSERT_EQ(ErrorStringGet(Id(), code, text), 0);
    EXPECT_GT(std::strlen(text), 0u);
}

TEST_F(EmulatorTest, RebootDropsTheConnectionsAndTheControllerComesBack) {
    ASSERT_EQ(Reboot(Id()), 0);
    // The reply comes first; the connection drops right after it.
    int result = 0;
    // A result of 0 means the old connection still answered. The loop stops at the first other
    // code, because the driver can open a lost connection again and a further call might hide the
    // loss.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         result == 0 && std::chrono::steady_clock::now() < until;) {
        int status = 0;
        result = Bounded(Id(), [&] { return GroupStatusGet(Id(), kGroup, &status); });
    }
    EXPECT_EQ(result, kDriverErrorConnectionLost);
    socket_->Close();
    int id = -1;
    // Attempts give a negative id while the controller is still down, so they are repeated until
    // one succeeds or 20 seconds have passed.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         id < 0 && std::chrono::steady_clock::now() < until;) {
        id = TCP_ConnectToServer("127.0.0.1", emulator_->Port(), 200);
    }
    ASSERT_GE(id, 0);
    EXPECT_EQ(Status(id), emu::kStatusNotInitialized);
    // No Socket object owns this id, so it has to be closed by hand.
    TCP_CloseSocket(id);
}

// --- the emulator's failure controls ---

TEST_F(EmulatorTest, ConnectionsBeyondTheLimitFailToConnect) {
    // The limit counts connections made from here on, not the one SetUp opened: second and third
    // use up the two allowed, and fourth is refused.
    emulator_->LimitConnections(2);
    Socket second(emulator_->Port());
    Socket third(emulator_->Port());
    Socket fourth(emulator_->Port());
    EXPECT_GE(second.id(), 0);
    EXPECT_GE(third.id(), 0);
    EXPECT_LT(fourth.id(), 0);
    // A negative number lifts the limit.
    emulator_->LimitConnections(-1);
    Socket again(emulator_->Port());
    EXPECT_GE(again.id(), 0);
}

TEST_F(EmulatorTest, AFailedCallReturnsTheCodeGivenAndTheNextOneWorks) {
    // Applies to one call only, so the same request succeeds right after it.
    emulator_->FailNextCall("GroupStatusGet", emu::kErrorNotAllowed);
    int status = 0;
    EXPECT_EQ(GroupStatusGet(Id(), kGroup, &status), emu::kErrorNotAllowed);
    EXPECT_EQ(GroupStatusGet(Id(), kGroup, &status), 0);
}

TEST_F(EmulatorTest, ASilentControllerTimesOutAndRecovers) {
    DriverSetReplyLimit(300);
    emulator_->SetSilent(true);
    int status = 0;
    EXPECT_EQ(Bounded(Id(), [&] { return GroupStatusGet(Id(), kGroup, &status); }),
              kDriverErrorTimeout);
    emulator_->SetSilent(false);
    // Uses the same id without closing it: recovering after a timeout is the driver's work, not
    // the caller's.
    EXPECT_EQ(Bounded(Id(), [&] { return GroupStatusGet(Id(), kGroup, &status); }), 0);
}

TEST_F(EmulatorTest, DroppedConnectionsEndARunningMoveAtOnce) {
    ASSERT_EQ(GroupInitialize(Id(), kGroup), 0);
    ASSERT_EQ(GroupHomeSearch(Id(), kGroup), 0);
    // The first value, 0.5, is the velocity that makes the move below last far longer than any
    // wait in this test: 90 / 0.5 = 180 seconds.
    ASSERT_EQ(PositionerSGammaParametersSet(Id(), kPositioner, 0.5, 10, 0.005, 0.05), 0);
    // The move blocks its own connection until it ends, so its progress is watched through a
    // second one.
    Socket watcher(emulator_->Port());
    const int id = Id();
    auto move = std::async(std::launch::async, [id] {
        const double far[] = {90.0};  // three minutes at 0.5 per second
        return GroupMoveRelative(id, kGroup, 1, far);
    });
    bool moving = false;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !moving && std::chrono::steady_clock::now() < until;) {
        // The connections may be dropped only once the move is seen running; otherwise the drop
        // could come before the request was sent.
        moving = Status(watcher.id()) == emu::kStatusMoving;
    }
    ASSERT_TRUE(moving);
    emulator_->DropConnections();
    // Thirty seconds is well below the 180 the move would need, so being ready by then shows that
    // the drop ended the call.
    ASSERT_EQ(move.wait_for(30s), std::future_status::ready);
    // The interrupted call reports the loss instead of being sent again; a relative move carried
    // out twice would go twice as far.
    EXPECT_EQ(move.get(), kDriverErrorConnectionLost);
}

// --- the controller goes away and comes back ---

enum class Outage {
    kConnectionsDropped,
    kSilentForAWhile,
    // The emulator object is destroyed and another one started, so its state and its connection
    // numbers begin anew.
    kRestartedAtTheSameAddress,
};

struct OutageCase {
    const char* label;
    Outage outage;
    int meanwhile;     // what a call during the outage returns; 0: no call
    int reconnection;  // the emulator's number of the connection opened again
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the parameter.
void PrintTo(const OutageCase& c, std::ostream* out) {
    *out << c.label;
}

// Begin and End bracket an outage and must be called with the same value, because End undoes only
// what that kind of outage did.
class ControllerOutageTest : public EmulatorTest, public ::testing::WithParamInterface<OutageCase> {
protected:
    void Begin(Outage outage) {
        switch (outage) {
            case Outage::kConnectionsDropped:
                return emulator_->DropConnections();
            case Outage::kSilentForAWhile:
                return emulator_->SetSilent(true);
            case Outage::kRestartedAtTheSameAddress:
                // Closes the listening port too, so calls fail until End starts an emulator on the
                // port kept in options_.
                return emulator_.reset();
        }
    }
    void End(Outage outage) {
        switch (outage) {
            case Outage::kConnectionsDropped:
                // Nothing to undo: the emulator still runs and accepts connections, and only the
                // old ones are gone.
                return;
            case Outage::kSilentForAWhile:
                return emulator_->SetSilent(false);
            case Outage::kRestartedAtTheSameAddress:
                return StartEmulator();
        }
    }
};

// The caller keeps one id throughout and never reconnects. KillAll must succeed at its first
// attempt after the outage, so the driver has to notice the dead connection, open another and send
// the request there.
TEST_P(ControllerOutageTest, KillAllOnTheSameIdReachesTheControllerThatCameBack) {
    const OutageCase& c = GetParam();
    DriverSetReplyLimit(300);
    ASSERT_EQ(Status(Id()), emu::kStatusNotInitialized);
    Begin(c.outage);
    // With dropped connections no call is made here, which leaves KillAll itself to find the
    // connection gone. In the other two cases this call takes the failure first.
    if (c.meanwhile != 0) {
        int status = 0;
        EXPECT_EQ(Bounded(Id(), [&] { return GroupStatusGet(Id(), kGroup, &status); }),
                  c.meanwhile);
    }
    ASSERT_NO_FATAL_FAILURE(End(c.outage));

    ASSERT_EQ(Bounded(Id(), [&] { return KillAll(Id()); }), 0);
    // Read before the calls below add their own lines, so the last two entries belong to KillAll.
    const std::vector<std::string> journal = Journal();
    ASSERT_GE(journal.size(), 2u);
    const std::string connection = std::to_string(c.reconnection);
    // On a connection opened again the driver sends FirmwareVersionGet before the caller's
    // request. After a drop the journal thus ends with "1 FirmwareVersionGet" and "1 KillAll";
    // after a restart both lines begin with 0.
    EXPECT_EQ(journal.end()[-2], connection + " FirmwareVersionGet");
    EXPECT_EQ(journal.back(), connection + " KillAll");
    double position = -1;
    EXPECT_EQ(GroupPositionCurrentGet(Id(), kGroup, 1, &position), 0);
    // The state after a kill differs from the one checked at the start, so this shows that the
    // running controller carried out the request.
    EXPECT_EQ(Status(Id()), emu::kStatusNotInitializedAfterKill);
}

// The last number follows from the emulator counting its connections from 0. SetUp's socket took
// 0, so a reconnection to the same emulator is 1, while a restarted one counts from 0 again. The
// labels become part of the test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Outages, ControllerOutageTest,
    ::testing::Values(OutageCase{"ConnectionsDropped", Outage::kConnectionsDropped, 0, 1},
                      OutageCase{"SilentForAWhile", Outage::kSilentForAWhile, kDriverErrorTimeout,
                                 1},
                      OutageCase{"RestartedAtTheSameAddress", Outage::kRestartedAtTheSameAddress,
                                 kDriverErrorConnectionLost, 0}),
    [](const ::testing::TestParamInfo<OutageCase>& info) { return std::string(info.param.label); });

// --- threads ---

TEST_F(EmulatorTest, TenThreadsOnTenSocketsAtOnce) {
    // Gives back the id SetUp's socket held, so the ten opened below get exactly 0 to 9.
    socket_->Close();
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int n = 0; n < 10; ++n) {
        sockets.push_back(std::make_unique<Socket>(emulator_->Port()));
        ASSERT_EQ(sockets.back()->id(), n);
    }
    std::atomic<int> failures{0};  // calls that did not return 0
    std::vector<std::thread> threads;
    for (int n = 0; n < 10; ++n) {
        // n is captured by value because the loop goes on changing it; the rest may be captured by
        // reference, since the threads are joined before those variables end.
        threads.emplace_back([&, n] {
            const int id = sockets[n]->id();
            // Ten threads share four groups, so several ask about the same one at once: threads 0,
            // 4 and 8 use GROUP1, and thread 9 uses GROUP2.
            const std::string group = "GROUP" + std::to_string(n % 4 + 1);
            const std::string positioner = group + ".POSITIONER";
            for (int k = 0; k < 50; ++k) {
                int status = 0;
                double position = 0;
                double v = 0, a = 0, jmin = 0, jmax = 0;
                if (GroupStatusGet(id, group.c_str(), &status) != 0) ++failures;
                if (GroupPositionCurrentGet(id, group.c_str(), 1, &position) != 0) ++failures;
                if (PositionerSGammaParametersGet(id, positioner.c_str(), &v, &a, &jmin, &jmax) !=
                    0)
                    ++failures;
            }
        });
    }
    // The count is final only when every thread has ended, so the joins come before the check of
    // the 10 * 50 * 3 = 1500 calls.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Every thread polls its own id while the controller drops every connection, three times: each
// id comes back by itself, and the second call after each drop succeeds on every thread.
TEST_F(EmulatorTest, TenThreadsKeepPollingThroughDroppedConnections) {
    socket_->Close();
    constexpr int kThreads = 10;
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int n = 0; n < kThreads; ++n)
        sockets.push_back(std::make_unique<Socket>(emulator_->Port()));
    // Sized once, here: atomics can't be copied or moved, so this vector can't grow later.
    std::vector<std::atomic<int>> successes(kThreads);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            const std::string group = "GROUP" + std::to_string(n % 4 + 1);
            while (!stop) {
                double position = 0;
                // Failures are expected around a drop and simply not counted; the thread tries
                // again with the same id.
                if (GroupPositionCurrentGet(sockets[n]->id(), group.c_str(), 1, &position) == 0)
                    ++successes[n];
            }
        });
    }
    bool recovered = true;
    for (int drop = 1; drop <= 3 && recovered; ++drop) {
        emulator_->DropConnections();
        // Taken after the drop, so that successes from before it don't count as recovery.
        std::vector<int> atDrop;
        for (const auto& count : successes) atDrop.push_back(count.load());
        recovered = WaitUntil([&] {
            for (int n = 0; n < kThreads; ++n) {
                // One success isn't enough: a call answered just before the drop may be counted
                // only after the snapshot. The second must have begun later, so a thread at 40 has
                // to reach 42.
                if (successes[n].load() < atDrop[n] + 2) return false;
            }
            return true;
        });
        // Records the failure without returning, because leaving here would destroy threads that
        // are still running, which ends the whole process.
        EXPECT_TRUE(recovered) << "every thread polling again after drop " << drop;
    }
    // Reached after a failed recovery as well, since the threads poll until they see this flag and
    // the joins would otherwise never return.
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace quorvel::driver::test
