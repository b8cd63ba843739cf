/*
 * Runs a live emulator inside the test process and talks to it over real sockets. Each server test
 * gets its own emulator on ports picked by the system, with a root and a journal in a temporary
 * folder. Requests go in through one or more clients, while the test thread steers the same
 * emulator directly or by control commands to inject errors, silence, delays, refusals and dropped
 * connections. Results are read from the replies, the journal, the connection counts and the way
 * connections end. Two tables drive a test that sends one request per entry; the last tests start
 * emulators by hand, to watch Start fail or clean up.
 */
#include "emulator/emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "emulator/codes.h"
#include "emulator/controllermodel.h"
#include "emulator/systemconfig.h"
#include "tests/unit/emulator/emulator_test_support.h"

namespace quorvel::emulator {
namespace {

using protocol::Value;
using testing_support::ReadFile;
using testing_support::TemporaryFolder;
using testing_support::WaitFor;
using testing_support::WireClient;
using testing_support::WriteFile;

// A passing test waits this long in full, so a larger value slows every run, while a smaller one
// could miss a reply that is merely late.
constexpr auto kAbsence = std::chrono::milliseconds(300);  // how long "no reply" is watched

// googletest builds a new fixture for every test, so group states, injected errors and journal
// lines do not carry over from one test to the next.
class ServerTest : public testing::Test {
protected:
    void SetUp() override {
        EmulatorOptions options;
        // Port 0 lets the system pick a free port, so tests can run side by side; clients must ask
        // Port() for the real number after Start.
        options.port = 0;
        options.root = folder_.Path() / "root";
        options.journal = folder_.Path() / "journal.txt";
        // Short, because the reboot test waits it out, yet long enough for that test to try a
        // connect while the emulator is still away.
        options.rebootSeconds = 0.3;
        options.controlPort = 0;
        emulator_ = std::make_unique<Emulator>(options);
        std::string error;
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // emulator_ without checking it.
        ASSERT_TRUE(emulator_->Start(&error)) << error;
        ASSERT_NE(emulator_->Port(), 0);
    }

    // ASSERT_TRUE returns from this helper only, which must therefore be void; the calling test
    // runs on with the failure recorded.
    void Connect(WireClient& client) { ASSERT_TRUE(client.Connect(emulator_->Port())); }

    // Splits the file at each newline and drops whatever follows the last one, so a line still
    // being written is not returned: "a\nb\nc" gives "a" and "b". An empty journal gives no lines.
    std::vector<std::string> JournalLines() {
        const std::string text = ReadFile(folder_.Path() / "journal.txt");
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    // Declared before emulator_ and so destroyed after it: the folder must still exist while the
    // emulator shuts down and lets go of its root and journal.
    TemporaryFolder folder_;
    std::unique_ptr<Emulator> emulator_;
};

// One request and the size of its successful reply. The arguments must match the operation in
// number and type, integers as std::int64_t and reals as double, since the two are told apart on
// the wire.
struct OperationCase {
    const char* name;
    std::vector<Value> args;
    int outputs;  // values in a successful reply
};

// googletest finds this by argument-dependent lookup and prints the operation's name for a failed
// case instead of the raw bytes of the struct.
void PrintTo(const OperationCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes WithParamInterface rather than TestWithParam, because ServerTest already derives from
// testing::Test and a second such base would be ambiguous.
class EveryOperation : public ServerTest, public testing::WithParamInterface<OperationCase> {};

// A std::string rather than a literal, so that the table below can append names to it with +.
const std::string kP = "GROUP1.POSITIONER";

// Every operation of the driver with well-formed arguments, on a controller just started.
INSTANTIATE_TEST_SUITE_P(
    DriverOperations, EveryOperation,
    testing::Values(
        OperationCase{"KillAll", {}, 0}, OperationCase{"GatheringStopAndSave", {}, 0},
        OperationCase{"FirmwareVersionGet", {}, 1}, OperationCase{"HardwareInternalListGet", {}, 1},
        OperationCase{"ErrorStringGet", {std::int64_t{-8001}}, 1},
        OperationCase{"GroupStatusStringGet", {std::int64_t{0}}, 1},
        OperationCase{"PositionerHardwareStatusStringGet", {std::int64_t{0x300}}, 1},
        OperationCase{"GroupStatusGet", {"GROUP1"}, 1},
        OperationCase{"PositionerHardwareStatusGet", {kP}, 1},
        OperationCase{"GroupPositionCurrentGet", {"GROUP1", std::int64_t{1}}, 1},
        OperationCase{"GroupKill", {"GROUP1"}, 0}, OperationCase{"GroupInitialize", {"GROUP1"}, 0},
        OperationCase{"GroupHomeSearch", {"GROUP1"}, 0},
        OperationCase{"GroupMoveAbort", {"GROUP1"}, 0},
        OperationCase{"GroupMotionEnable", {"GROUP1"}, 0},
        OperationCase{"GroupMotionDisable", {"GROUP1"}, 0},
        OperationCase{"GroupJogModeEnable", {"GROUP1"}, 0},
        OperationCase{"GroupJogModeDisable", {"GROUP1"}, 0},
        OperationCase{"GroupMoveAbsolute", {"GROUP1", std::int64_t{1}, 0.5}, 0},
        OperationCase{"GroupMoveRelative", {"GROUP1", std::int64_t{1}, 0.5}, 0},
        OperationCase{"GroupJogParametersGet", {"GROUP1", std::int64_t{1}}, 2},
        OperationCase{"GroupJogParametersSet", {"GROUP1", std::int64_t{1}, 0.3, 1.5}, 0},
        OperationCase{"PositionerSGammaParametersGet", {kP}, 4},
        OperationCase{"PositionerSGammaParametersSet", {kP, 20.0, 80.0, 0.005, 0.05}, 0},
        OperationCase{"PositionerMotionDoneGet", {kP}, 5},
        OperationCase{"PositionerMotionDoneSet", {kP, 0.1, 0.1, 0.1, 0.1, 1.0}, 0},
        OperationCase{"PositionerCorrectorTypeGet", {kP}, 1},
        OperationCase{"PositionerCorrectorPIPositionGet", {kP}, 4},
        OperationCase{"PositionerCorrectorPIPositionSet", {kP, std::int64_t{1}, 1.0, 2.0, 3.0}, 0},
        OperationCase{"PositionerCorrectorPIDFFVelocityGet", {kP}, 12},
        OperationCase{
            "PositionerCorrectorPIDFFVelocitySet",
            {kP, std::int64_t{1}, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0},
            0},
        OperationCase{"PositionerCorrectorPIDFFAccelerationGet", {kP}, 12},
        OperationCase{
            "PositionerCorrectorPIDFFAccelerationSet",
            {kP, std::int64_t{1}, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0},
            0},
        OperationCase{"PositionerCorrectorPIDDualFFVoltageGet", {kP}, 14},
        OperationCase{"PositionerCorrectorPIDDualFFVoltageSet",
                      {kP, std::int64_t{1}, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0,
                       12.0, 13.0},
                      0},
        OperationCase{"PositionerCorrectorNotchFiltersGet", {kP}, 6},
        OperationCase{"PositionerCorrectorNotchFiltersSet", {kP, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, 0},
        OperationCase{"GPIODigitalGet", {"GPIO1.DI"}, 1},
        OperationCase{"GPIODigitalSet", {"GPIO1.DO", std::int64_t{255}, std::int64_t{5}}, 0},
        OperationCase{"GPIOAnalogGet", {std::int64_t{2}, "GPIO2.ADC1 GPIO2.DAC1"}, 2},
        OperationCase{"GPIOAnalogSet", {std::int64_t{1}, "GPIO2.DAC1", 1.5}, 0},
        OperationCase{"GPIOAnalogGainGet", {std::int64_t{1}, "GPIO2.ADC1"}, 1},
        OperationCase{"GPIOAnalogGainSet", {std::int64_t{1}, "GPIO2.ADC1", std::int64_t{2}}, 0},
        OperationCase{"GatheringConfigurationSet",
                      {std::int64_t{2}, kP + ".SetpointPosition " + kP + ".CurrentPosition"},
                      0},
        OperationCase{"EventAdd", {kP, "Immediate", "0", "GatheringRun", "25", "500", "0"}, 0},
        OperationCase{"MultipleAxesPVTExecution", {"GROUP1", "TRAJECTORY.XPS", std::int64_t{1}}, 0},
        OperationCase{"TCLScriptExecute", {"sample.tcl", "T1", ""}, 0},
        OperationCase{"TCLScriptKill", {"T1"}, 0}));

// Many operations need a group that is already initialized or homed, which a new controller does
// not have, so an error code is accepted here. What must hold is that the emulator knows the name
// and takes the arguments.
TEST_P(EveryOperation, IsAnsweredWithItsOutputs) {
    WireClient client;
    Connect(client);
    const OperationCase& c = GetParam();
    auto reply = client.Call(c.name, c.args);
    ASSERT_TRUE(reply);
    // The client is new, so its first Call carries number 1, and the reply has to repeat it.
    EXPECT_EQ(reply->seq, 1u);
    EXPECT_EQ(reply->name, c.name);
    // These two codes would mean that the table and the emulator disagree on the name or on the
    // argument list; other codes depend on the controller's state.
    EXPECT_NE(reply->code, kErrorUnknownOperation);
    EXPECT_NE(reply->code, kErrorBadArguments);
    // An error reply carries no values at all. GroupJogParametersGet, for one, must return two
    // values with code 0 and none with any other code.
    EXPECT_EQ(reply->values.size(), reply->code == 0 ? std::size_t(c.outputs) : 0u)
        << "code " << reply->code;
}

// Unlike OperationCase, this fixes the exact code, so each entry must fail for the same reason
// whatever state the groups are in.
struct RefusedCase {
    const char* name;
    std::vector<Value> args;
    int code;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedRequests : public ServerTest, public testing::WithParamInterface<RefusedCase> {};

// Besides missing, surplus and mistyped arguments, the cases cover counts that disagree with what
// follows: a count of 2 with one displacement or one name, and a count of -1. 70000 does not fit
// 16 bits and 1 << 40 does not fit 32. NaN has the right type, so it is out of range rather than a
// bad argument, and 12345 is a valid integer that merely has no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequests,
    testing::Values(
        RefusedCase{"NoSuchOperation", {}, kErrorUnknownOperation},
        RefusedCase{
            "TCP_ConnectToServer", {"127.0.0.1", std::int64_t{5001}, 1.0}, kErrorUnknownOperation},
        RefusedCase{"GroupStatusGet", {}, kErrorBadArguments},
        RefusedCase{"GroupStatusGet", {std::int64_t{1}}, kErrorBadArguments},
        RefusedCase{"GroupStatusGet", {"GROUP1", std::int64_t{1}}, kErrorBadArguments},
        RefusedCase{"KillAll", {std::int64_t{0}}, kErrorBadArguments},
        RefusedCase{"GroupMoveRelative", {"GROUP1", std::int64_t{2}, 1.0}, kErrorBadArguments},
        RefusedCase{"GroupMoveRelative", {"GROUP1", std::int64_t{-1}}, kErrorBadArguments},
        RefusedCase{"GroupJogParametersSet", {"GROUP1", std::int64_t{1}, 1.0}, kErrorBadArguments},
        RefusedCase{"GPIOAnalogGet", {std::int64_t{2}, "GPIO2.ADC1"}, kErrorBadArguments},
        RefusedCase{"GPIODigitalSet",
                    {"GPIO1.DO", std::int64_t{70000}, std::int64_t{1}},
                    kErrorBadArguments},
        RefusedCase{"ErrorStringGet", {std::int64_t{1} << 40}, kErrorBadArguments},
        RefusedCase{"ErrorStringGet", {1.0}, kErrorBadArguments},
        RefusedCase{"PositionerSGammaParametersSet",
                    {kP, std::numeric_limits<double>::quiet_NaN(), 80.0, 0.005, 0.05},
                    kErrorOutOfRange},
        RefusedCase{"ErrorStringGet", {std::int64_t{12345}}, kErrorUnknownCode},
        RefusedCase{"GroupStatusStringGet", {std::int64_t{99}}, kErrorUnknownCode}));

TEST_P(RefusedRequests, GetTheirCodeAndNoValues) {
    WireClient client;
    Connect(client);
    auto reply = client.Call(GetParam().name, GetParam().args);
    ASSERT_TRUE(reply);
    // The name comes back even when the emulator does not know the operation.
    EXPECT_EQ(reply->name, GetParam().name);
    EXPECT_EQ(reply->code, GetParam().code);
    EXPECT_TRUE(reply->values.empty());
}

// All requests are sent before the first reply is read and all clients stay open, so a server that
// finished one connection before taking the next would leave the second client without an answer.
TEST_F(ServerTest, TwentyConnectionsAreServedAtOnce) {
    constexpr int kCount = 20;
    std::vector<WireClient> clients(kCount);
    for (WireClient& client : clients) Connect(client);
    for (int i = 0; i < kCount; ++i) {
        // Each connection uses its own number, so a reply sent to the wrong one shows: client 7
        // must read 107.
        ASSERT_TRUE(
            clients[i].Send({static_cast<std::uint32_t>(100 + i), "GroupStatusGet", {"GROUP1"}}));
    }
    for (int i = 0; i < kCount; ++i) {
        auto reply = clients[i].Read();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->seq, static_cast<std::uint32_t>(100 + i));
        EXPECT_EQ(reply->code, 0);
    }
    // Needs no waiting, since a connection that has been answered has certainly been accepted.
    EXPECT_EQ(emulator_->ConnectionCount(), kCount);
}

TEST_F(ServerTest, MalformedAndOverlongRequestsGetAnErrorAndTheConnectionLives) {
    WireClient client;
    Connect(client);
    struct Case {
        std::string bytes;
        std::string reply;
    };
    // A reply names the request only if both number and name could be read. "Q 7 GroupStatusGet
    // unquoted" fails in its arguments and is answered as 7, whereas "Q 9" has no name and falls
    // back to number 0 and the name Error. The overlong line also falls back to 0, and has a code
    // of its own.
    const Case cases[] = {
        {"garbage\n", "A 0 Error -8003"},
        {"Q 7 GroupStatusGet unquoted\n", "A 7 GroupStatusGet -8003"},
        {"Q 8 GroupStatusGet \"open\r\n", "A 8 GroupStatusGet -8003"},
        {"Q 9\n", "A 0 Error -8003"},
        {"Q 10 " + std::string(protocol::kMaxFrame, 'x') + "\n", "A 0 Error -8004"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.SendRaw(c.bytes));
        auto reply = client.Read();
        ASSERT_TRUE(reply) << c.reply;
        // Comparing the encoded text checks number, name, code and the absence of values in one
        // go.
        EXPECT_EQ(protocol::EncodeReply(*reply), c.reply + "\n");
    }
    // Also shows that the overlong line was discarded up to its newline; leftovers taken for
    // another request would put an extra error reply ahead of this one.
    auto reply = client.Call("GroupStatusGet", {"GROUP1"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
}

TEST_F(ServerTest, JournalHoldsEachRequestAsReceivedWithItsConnection) {
    WireClient first;
    WireClient second;
    Connect(first);
    Connect(second);
    // Each request waits for its reply before the next is sent, which fixes the order of lines
    // across the two connections.
    ASSERT_TRUE(first.Call("GroupStatusGet", {"GROUP1"}));
    ASSERT_TRUE(second.Call("GPIOAnalogGet", {std::int64_t{1}, "GPIO2.ADC1"}));
    ASSERT_TRUE(first.SendRaw("Q 5 GroupMoveRelative \"GROUP1\" 1 0.5\n"));
    ASSERT_TRUE(first.Read());
    ASSERT_TRUE(second.Call("GroupStatusGet", {"G \"1\""}));
    // Read straight after the last reply, so a line has to reach the file before its reply goes
    // out. Connections are numbered from 0 in the order they came, the leading Q and the request
    // number are left out, and quotes inside a string stay escaped. Requests are recorded whatever
    // code they get.
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                  "0 GroupStatusGet \"GROUP1\"",
                                  "1 GPIOAnalogGet 1 \"GPIO2.ADC1\"",
                                  "0 GroupMoveRelative \"GROUP1\" 1 0.5",
                                  "1 GroupStatusGet \"G \\\"1\\\"\"",
                              }));
}

TEST_F(ServerTest, FailNextCallFailsTheNextRequestsOfThatNameOnly) {
    WireClient client;
    Connect(client);
    // Injected errors for one name queue up: -17 is used twice, then -18 once, as the count
    // defaults to one. The FirmwareVersionGet in between uses up none of them.
    emulator_->FailNextCall("GroupStatusGet", -17, 2);
    emulator_->FailNextCall("GroupStatusGet", -18);
    EXPECT_EQ(client.Call("FirmwareVersionGet")->code, 0);
    EXPECT_EQ(client.Call("GroupStatusGet", {"GROUP1"})->code, -17);
    EXPECT_EQ(client.Call("GroupStatusGet", {"GROUP1"})->code, -17);
    EXPECT_EQ(client.Call("GroupStatusGet", {"GROUP1"})->code, -18);
    EXPECT_EQ(client.Call("GroupStatusGet", {"GROUP1"})->code, 0);
}

TEST_F(ServerTest, FailedCallIsNotCarriedOut) {
    WireClient client;
    Connect(client);
    emulator_->FailNextCall("GroupKill", kErrorNotAllowed);
    EXPECT_EQ(client.Call("GroupKill", {"GROUP1"})->code, kErrorNotAllowed);
    auto status = client.Call("GroupStatusGet", {"GROUP1"});
    ASSERT_TRUE(status);
    // The injected code replaces the operation instead of following it, so the group is still not
    // initialized.
    EXPECT_EQ(status->values, std::vector<Value>{std::int64_t{kStatusNotInitialized}});
}

TEST_F(ServerTest, SilentControllerReadsButNeverAnswers) {
    WireClient client;
    Connect(client);
    emulator_->SetSilent(true);
    ASSERT_TRUE(client.Send({1, "GroupKill", {"GROUP1"}}));
    EXPECT_FALSE(client.Read(kAbsence));
    emulator_->SetSilent(false);
    auto reply = client.Call("GroupStatusGet", {"GROUP1"});
    ASSERT_TRUE(reply);
    // A late answer to the swallowed GroupKill would be read here first and give the wrong name.
    EXPECT_EQ(reply->name, "GroupStatusGet");
    EXPECT_EQ(reply->values, std::vector<Value>{std::int64_t{kStatusNotInitialized}});
    // The silent request was still read and recorded, though the status above shows it was not
    // carried out.
    EXPECT_EQ(JournalLines().front(), "0 GroupKill \"GROUP1\"");
}

TEST_F(ServerTest, DelayedRequestWaitsWhileOthersAreAnsweredAndDoesNotHoldUpStop) {
    WireClient delayed;
    WireClient other;
    Connect(delayed);
    Connect(other);
    // Far longer than any test may run, so Stop can return in time only by interrupting the wait.
    emulator_->SetDelay("GroupStatusGet", std::chrono::hours(1));
    ASSERT_TRUE(delayed.Send({1, "GroupStatusGet", {"GROUP1"}}));
    EXPECT_FALSE(delayed.Read(kAbsence));
    EXPECT_EQ(other.Call("FirmwareVersionGet")->code, 0);
    // Stop runs on another thread so that a hang shows up as a missed deadline. The future from
    // std::async waits in its destructor, so a Stop that never returns would still block the end
    // of the test after the failure is reported.
    auto stopped = std::async(std::launch::async, [&] { emulator_->Stop(); });
    EXPECT_EQ(stopped.wait_for(testing_support::kReplyDeadline), std::future_status::ready);
    EXPECT_TRUE(delayed.ClosedByPeer());
}

// A refusal takes effect before the command returns, and so does its end: connects right after
// see the change.
TEST_F(ServerTest, RefusalLeavesOpenConnectionsEndsEarlyAtZeroAndGivesWayToStop) {
    WireClient open;
    Connect(open);
    ASSERT_TRUE(open.Call("FirmwareVersionGet"));  // accepted, not only queued
    // Has to outlast the checks that follow, so that the end of the refusal can only come from the
    // "refuse 0" below.
    ASSERT_EQ(emulator_->Control("refuse 600"), "OK");
    WireClient refused;
    EXPECT_FALSE(refused.Connect(emulator_->Port()));
    EXPECT_TRUE(emulator_->Refusing());
    EXPECT_EQ(open.Call("FirmwareVersionGet")->code, 0);
    ASSERT_EQ(emulator_->Control("refuse 0"), "OK");
    WireClient again;
    Connect(again);
    EXPECT_EQ(again.Call("FirmwareVersionGet")->code, 0);
    EXPECT_FALSE(emulator_->Refusing());
    // Leaves a refusal in force, so that Stop has to cut it short rather than wait for it to run
    // out.
    ASSERT_EQ(emulator_->Control("refuse 600"), "OK");
    auto stopped = std::async(std::launch::async, [&] { emulator_->Stop(); });
    EXPECT_EQ(stopped.wait_for(testing_support::kReplyDeadline), std::future_status::ready);
}

TEST_F(ServerTest, ControlPortSteersTheRunningEmulatorUntilStop) {
    WireClient control;
    ASSERT_TRUE(control.Connect(emulator_->ControlPort()));
    // Sends one whole command and the start of a second. The emulator must answer the first and
    // keep "st" until the rest of the line arrives in the next write.
    ASSERT_TRUE(control.SendRaw("silent on\nst"));
    EXPECT_EQ(control.ReadLine(), "OK");
    EXPECT_TRUE(emulator_->Silent());
    ASSERT_TRUE(control.SendRaw("ate\n"));
    const std::optional<std::string> state = control.ReadLine();
    ASSERT_TRUE(state);
    // rfind with position 0 tests for a prefix only, leaving the rest of the state line free. The
    // answer comes although silence is on, so silence does not extend to the control port.
    EXPECT_EQ(state->rfind("OK group GROUP1 status 0 position 0.0000;", 0), 0) << *state;
    auto stopped = std::async(std::launch::async, [&] { emulator_->Stop(); });
    EXPECT_EQ(stopped.wait_for(testing_support::kReplyDeadline), std::future_status::ready);
    EXPECT_TRUE(control.ClosedByPeer());
    EXPECT_EQ(emulator_->ControlPort(), 0);
}

TEST_F(ServerTest, LimitConnectionsClosesTheLaterOnesAtOnce) {
    emulator_->LimitConnections(1);
    WireClient accepted;
    WireClient refused;
    Connect(accepted);
    // The reply proves that this connection has been accepted and counted before the next one
    // arrives to exceed the limit.
    ASSERT_TRUE(accepted.Call("FirmwareVersionGet"));
    // The connect itself succeeds and the connection is closed afterwards, unlike a refusal, where
    // connecting already fails.
    Connect(refused);
    EXPECT_TRUE(refused.ClosedByPeer());
    // -1 lifts the limit; the first client is still open, so the later one would otherwise be
    // closed too.
    emulator_->LimitConnections(-1);
    WireClient later;
    Connect(later);
    EXPECT_TRUE(later.Call("FirmwareVersionGet"));
}

TEST_F(ServerTest, DropConnectionsClosesEveryConnection) {
    std::vector<WireClient> clients(3);
    for (WireClient& client : clients) {
        Connect(client);
        ASSERT_TRUE(client.Call("FirmwareVersionGet"));
    }
    EXPECT_EQ(emulator_->ConnectionCount(), 3);
    emulator_->DropConnections();
    for (WireClient& client : clients) EXPECT_TRUE(client.ClosedByPeer());
    // Checked without waiting, so dropped connections must have left the count by the time
    // DropConnections has returned and the clients have seen the close.
    EXPECT_EQ(emulator_->ConnectionCount(), 0);
    WireClient again;
    Connect(again);
    EXPECT_TRUE(again.Call("FirmwareVersionGet"));
    EXPECT_TRUE(WaitFor([&] { return emulator_->ConnectionCount() == 1; }));
}

TEST_F(ServerTest, ClosedClientsAreNoLongerCounted) {
    WireClient client;
    Connect(client);
    ASSERT_TRUE(client.Call("FirmwareVersionGet"));
    client.Close();
    // The emulator learns of the close only through its socket, at a moment the client cannot
    // know, so the count is polled.
    EXPECT_TRUE(WaitFor([&] { return emulator_->ConnectionCount() == 0; }));
}

// Connections that end are joined away from the accept loop, so a flood of short connections
// is accepted throughout. The slowest connect is recorded as a figure, not checked.
TEST_F(ServerTest, AFloodOfShortConnectionsIsAcceptedThroughout) {
    constexpr int kConnections = 2000;
    // The braces set it to zero; a duration left uninitialized would hold an indeterminate value
    // for std::max to compare.
    std::chrono::steady_clock::duration slowest{};
    for (int n = 0; n < kConnections; ++n) {
        // Declared inside the loop so that the connection ends with each turn, before the next one
        // is opened.
        WireClient client;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Connect(emulator_->Port())) << "connection " << n;
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    // The flood's ends are joined first: under a sanitizer that takes longer than a reply.
    EXPECT_TRUE(
        WaitFor([&] { return emulator_->ConnectionCount() == 0; }, std::chrono::seconds(30)))
        << "the flood's connections ended";
    WireClient last;
    Connect(last);
    auto reply = last.Call("FirmwareVersionGet");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    EXPECT_TRUE(WaitFor([&] { return emulator_->ConnectionCount() == 1; }));
    // Goes into the test report as text, in whole microseconds with the fraction cut off.
    RecordProperty(
        "slowest_connect_us",
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
}

TEST_F(ServerTest, MoveRepliesWhenItEndsOrWhenAnotherConnectionAbortsIt) {
    WireClient mover;
    WireClient other;
    Connect(mover);
    Connect(other);
    // The order matters: the group is reset, then initialized, then homed, and only after that
    // does it accept moves.
    for (const char* name : {"GroupKill", "GroupInitialize", "GroupHomeSearch"}) {
        ASSERT_EQ(mover.Call(name, {"GROUP1"})->code, 0) << name;
    }
    EXPECT_EQ(mover.Call("GroupStatusGet", {"GROUP1"})->values,
              std::vector<Value>{std::int64_t{kStatusReadyFromHoming}});
    // Call returns once the move has ended, so the position can be read at once. 0.25 is exact in
    // binary, which lets the values be compared for equality.
    ASSERT_EQ(mover.Call("GroupMoveRelative", {"GROUP1", std::int64_t{1}, 0.25})->code, 0);
    EXPECT_EQ(mover.Call("GroupPositionCurrentGet", {"GROUP1", std::int64_t{1}})->values,
              std::vector<Value>{0.25});

    // A low speed keeps the move of 50 going long enough for the other connection to see it and
    // abort it.
    ASSERT_EQ(mover.Call("PositionerSGammaParametersSet", {kP, 1.0, 80.0, 0.005, 0.05})->code, 0);
    // Send rather than Call, because the reply comes only when the motion ends and Call would
    // block until then.
    ASSERT_TRUE(mover.Send({50, "GroupMoveRelative", {"GROUP1", std::int64_t{1}, 50.0}}));
    // The abort must not overtake the move, which travels on another connection, so it waits until
    // the group reports that it is moving.
    ASSERT_TRUE(WaitFor([&] {
        auto status = other.Call("GroupStatusGet", {"GROUP1"});
        return status && status->values == std::vector<Value>{std::int64_t{kStatusMoving}};
    }));
    EXPECT_EQ(other.Call("GroupMoveAbort", {"GROUP1"})->code, 0);
    auto reply = mover.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->seq, 50u);
    EXPECT_EQ(reply->code, kErrorMotionAborted);
    EXPECT_EQ(other.Call("GroupStatusGet", {"GROUP1"})->values,
              std::vector<Value>{std::int64_t{kStatusReadyAfterAbort}});
}

TEST_F(ServerTest, RebootDropsEverythingRefusesAWhileAndReadsSystemIniAgain) {
    WireClient client;
    WireClient bystander;
    Connect(client);
    Connect(bystander);
    // Replaces the configuration under the running emulator. The file takes effect at the reboot,
    // after which FRESH exists and GROUP1 does not.
    WriteFile(SystemIniPath(emulator_->Root()),
              "[GROUPS]\nSingleAxisInUse = FRESH\n[FRESH]\nPositionerInUse = P\n");
    auto reply = client.Call("Reboot");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(bystander.ClosedByPeer());
    // Must be reached within the 0.3 seconds of the reboot set in SetUp; the loop below then
    // retries until the port accepts again.
    EXPECT_FALSE(client.Connect(emulator_->Port()));

    ASSERT_TRUE(WaitFor([&] { return client.Connect(emulator_->Port()); }));
    auto status = client.Call("GroupStatusGet", {"FRESH"});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(client.Call("GroupStatusGet", {"GROUP1"})->code, kErrorUnknownGroup);
}

TEST_F(ServerTest, StopEndsMotionsInProgress) {
    WireClient client;
    Connect(client);
    for (const char* name : {"GroupKill", "GroupInitialize", "GroupHomeSearch"}) {
        ASSERT_EQ(client.Call(name, {"GROUP1"})->code, 0) << name;
    }
    // At a speed of 0.01 the move to 90 would take about 9000 seconds, so Stop cannot simply wait
    // for it to finish.
    ASSERT_EQ(client.Call("PositionerSGammaParametersSet", {kP, 0.01, 80.0, 0.005, 0.05})->code, 0);
    ASSERT_TRUE(client.Send({9, "GroupMoveAbsolute", {"GROUP1", std::int64_t{1}, 90.0}}));
    ASSERT_TRUE(WaitFor([&] { return emulator_->ConnectionCount() == 1; }));
    auto stopped = std::async(std::launch::async, [&] { emulator_->Stop(); });
    EXPECT_EQ(stopped.wait_for(testing_support::kReplyDeadline), std::future_status::ready);
    EXPECT_TRUE(client.ClosedByPeer());
}

TEST(EmulatorStart, FailsOnAPortInUseAndMakesAPrivateRootWhenNoneIsGiven) {
    EmulatorOptions options;
    options.port = 0;
    // Lives outside the block, so that the path can still be checked after the emulator that made
    // the folder is gone.
    std::filesystem::path root;
    {
        Emulator first(options);
        std::string error;
        ASSERT_TRUE(first.Start(&error)) << error;
        root = first.Root();
        EXPECT_TRUE(std::filesystem::is_regular_file(SystemIniPath(root)));
        // The options are reused with the port the first emulator now holds, so only the port
        // stands in the way of the second.
        options.port = first.Port();
        Emulator second(options);
        EXPECT_FALSE(second.Start(&error));
        EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
    }
    // A root the emulator made for itself is removed with it.
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(EmulatorStart, FailsOnABrokenSystemIni) {
    TemporaryFolder folder;
    // Names group G but gives it no section, so its positioner cannot be found. The file is
    // already in the root, and Start has to read it rather than put a default in its place.
    WriteFile(SystemIniPath(folder.Path()), "[GROUPS]\nSingleAxisInUse = G\n");
    EmulatorOptions options;
    options.port = 0;
    options.root = folder.Path();
    Emulator emulator(options);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    // The message names the file, the section, the key and the reason, enough to find the entry to
    // correct.
    EXPECT_EQ(error, "system.ini: [G] PositionerInUse: no positioner");
}

#ifdef _WIN32
// The FTP server's sessions need POSIX files: on Windows it is refused by name, not half-run.
TEST(EmulatorStart, WithAnFtpPortFailsOnWindowsAndSaysWhy) {
    TemporaryFolder folder;
    EmulatorOptions options;
    options.port = 0;
    options.root = folder.Path();
    // 0 counts as a request for the server, on a port of the system's choosing, and does not
    // switch it off.
    options.ftpPort = 0;
    options.ftpPassword = "secret";
    Emulator emulator(options);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    EXPECT_EQ(error, "the emulator's FTP server is not available on Windows");
}
#endif

}  // namespace
}  // namespace quorvel::emulator
