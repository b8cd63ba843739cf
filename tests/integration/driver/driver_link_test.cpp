// The driver against a scripted raw peer: connecting, ids, wire bytes, and every way a reply can
// go wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/protocol.h"
#include "driver/xps_driver.h"
#include "tests/integration/driver/driver_support.h"
#include "tests/integration/driver/fake_controller.h"

namespace quorvel::driver::test {
namespace {

using protocol::Request;
using protocol::Value;
using namespace std::chrono_literals;

// The handler keeps its own copy of the values, so the session does not depend on the argument's
// lifetime. It gives the same reply whatever is asked, so a test has to pick values that suit the
// operation it calls.
FakeController::Session AnswerWith(std::vector<Value> values) {
    return FakeController::Answering([values](const Request&) { return values; });
}

// Asks for one position, so a correct reply carries code 0 and exactly one float; the malformed
// frames in the reply table are measured against that.
int GetPosition(int socketId, Outputs& out) {
    return GroupPositionCurrentGet(socketId, "G1", 1, out.d);
}

// --- connecting and ids ---

TEST_F(DriverTest, ConnectFailsForUnreachableOrInvalidPeers) {
    FakeController controller(FakeController::Silent());
    const int closed = ClosedPort();
    struct Case {
        const char* label;
        // One row starts with a valid address and then adds other characters, so accepting a valid
        // prefix is not enough; the whole text has to be an address.
        const char* ip;
        // Adding 65536 to the live port catches silent narrowing: cut to 16 bits, 65536 + 5000
        // would become 5000 and reach the listening peer.
        int port;
        // NaN compares false with everything, so a plain "not above zero is an error" test written
        // as timeOut <= 0 would let it through; the row demands that it is refused like zero.
        double timeOut;
    } cases[] = {
        {"closed port", "127.0.0.1", closed, 200},
        {"null address", nullptr, controller.Port(), 200},
        {"host name", "localhost", controller.Port(), 200},
        {"not an address", "127.0.0.1; rm", controller.Port(), 200},
        {"port 0", "127.0.0.1", 0, 200},
        {"port above 65535", "127.0.0.1", 65536 + controller.Port(), 200},
        {"zero time-out", "127.0.0.1", controller.Port(), 0},
        {"NaN time-out", "127.0.0.1", controller.Port(), std::nan("")},
    };
    for (const Case& c : cases) {
        int id = TCP_ConnectToServer(c.ip, c.port, c.timeOut);
        EXPECT_LT(id, 0) << c.label;
        // An unexpected success holds an id, which is given back so that the failure does not
        // disturb the ids seen by later rows and tests.
        if (id >= 0) TCP_CloseSocket(id);
    }
}

TEST_F(DriverTest, ConnectNeedsAPeerThatAnswersTheGreeting) {
    struct Case {
        const char* label;
        FakeController::Session session;
        // Any well-formed reply counts as an answer, even a refusal; silence, a hang-up and an
        // unreadable line do not.
        bool connects;
    } cases[] = {
        {"answers", AnswerWith({std::string("1.0")}), true},
        {"refuses the greeting",
         [](FakeLink& link) {
             // A negative code with no values is still a valid frame for this sequence number, so
             // the driver has proof of a live peer and connects.
             if (auto request = link.NextRequest()) link.Answer(*request, {}, -8001);
         },
         true},
        {"hangs up", [](FakeLink& link) { link.HangUp(); }, false},
        {"stays silent", FakeController::Silent(), false},
        {"answers garbage", [](FakeLink& link) { link.Send("hello\n"); }, false},
    };
    for (const Case& c : cases) {
        // With the scripted greeting the session itself receives the opening request and must
        // answer it. It then also shows up in Received(), unlike in the tests that use the default
        // greeting.
        FakeController controller(c.session, FakeController::Greeting::kScripted);
        int id = TCP_ConnectToServer("127.0.0.1", controller.Port(), 1000);
        EXPECT_EQ(id >= 0, c.connects) << c.label;
        if (id >= 0) TCP_CloseSocket(id);
        // The failing rows wait for 0 requests, because a peer that hangs up at once may never
        // have read the greeting.
        ASSERT_TRUE(controller.WaitForRequests(c.connects ? 1 : 0)) << c.label;
        if (c.connects) {
            // The greeting takes sequence number 0, which is why the first real call on a
            // connection goes out as "Q 1".
            EXPECT_EQ(controller.Received().at(0), "Q 0 FirmwareVersionGet") << c.label;
        }
    }
}

TEST_F(DriverTest, IdsAreTheLowestFreeInOpeningOrder) {
    FakeController controller(FakeController::Silent());
    std::vector<int> ids;
    for (int n = 0; n < 3; ++n)
        ids.push_back(TCP_ConnectToServer("127.0.0.1", controller.Port(), 2000));
    // The exact numbers hold only if no earlier test in the process has left an id open.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));

    // Ids 0 and 2 stay open, so the next connection must fill the gap with 1 instead of continuing
    // at 3.
    TCP_CloseSocket(1);
    EXPECT_EQ(TCP_ConnectToServer("127.0.0.1", controller.Port(), 2000), 1);

    // With all three closed, numbering starts again at 0, although 1 was the id handed out last.
    for (int id = 0; id < 3; ++id) TCP_CloseSocket(id);
    EXPECT_EQ(TCP_ConnectToServer("127.0.0.1", controller.Port(), 2000), 0);
    TCP_CloseSocket(0);
}

TEST_F(DriverTest, CallsOnIdsNotOpenReportABadSocket) {
    int status = 0;
    // The values lie below zero, at the first id while nothing is open, at another unopened id, at
    // the limit itself, and far beyond it. The last ones must be caught by a range check before
    // the id is used as an index.
    for (int id : {-1, 0, 57, kXpsMaxSockets, 1 << 30})
        EXPECT_EQ(GroupStatusGet(id, "G1", &status), kDriverErrorBadSocket) << id;
    TCP_CloseSocket(57);  // ignored
}

// --- what goes on the wire ---

struct WireCase {
    const char* label;
    DriverCall call;
    std::string request;  // the frame after "Q <seq> "
    // The type of a value matters as well as its number: 2.0 travels as a float and
    // std::int64_t{1} as a whole number, and the driver rejects one where it expects the other.
    std::vector<Value> reply;
    // Null for calls without outputs; the return code and the frame are then the whole test.
    std::function<void(const Outputs&)> check;
};

class DriverWireTest : public DriverTest, public ::testing::WithParamInterface<WireCase> {};

// Runs one row: the peer is loaded with the row's reply, the call is made on a fresh connection,
// and then the recorded frame and the stored outputs are compared. The return code is asserted
// first, since the outputs mean nothing after a failed call.
TEST_P(DriverWireTest, SendsInputsInDeclarationOrderAndStoresOutputsInOrder) {
    const WireCase& c = GetParam();
    FakeController controller(AnswerWith(c.reply));
    Socket socket(controller.Port());
    Outputs out;
    ASSERT_EQ(c.call(socket.id(), out), 0);
    // Comparing the whole list also proves that the call sent one frame and no more. The sequence
    // number is 1 because the socket is new and its greeting is not recorded here.
    ASSERT_EQ(controller.Received(), std::vector<std::string>{"Q 1 " + c.request});
    if (c.check) c.check(out);
}

// 0.3 and 0.4 have no exact binary form, so the expected text "0.3 0.4" requires the short decimal
// form; printing 17 digits would give 0.29999999999999999 for the first.
const double kPair[] = {0.3, 0.4};
const double kPairAcceleration[] = {1.5, 1.6};
// Integer inputs are written without a decimal point, so this goes out as 4, whereas a float of
// the same value would be 4.0.
const int kGain[] = {4};
const double kStep[] = {0.5};

// The rows also fix the text form of arguments. Masks are sent in decimal, so 0xFF00 becomes 65280
// and 0x0F0F becomes 3855; a quote or backslash inside a name is escaped with a backslash, so the
// name remains one argument. The labels become test names, so they may hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Operations, DriverWireTest,
    ::testing::Values(
        WireCase{"PositionOfTwo",
                 [](int s, Outputs& o) { return GroupPositionCurrentGet(s, "G1", 2, o.d); },
                 R"(GroupPositionCurrentGet "G1" 2)",
                 {0.25, -1.5},
                 [](const Outputs& o) {
                     EXPECT_EQ(o.d[0], 0.25);
                     EXPECT_EQ(o.d[1], -1.5);
                     // Two positions were asked for, so the third slot must still hold its mark; a
                     // write past the requested count would show here.
                     EXPECT_EQ(o.d[2], Outputs::kMark);
                 }},
        WireCase{
            "JogParametersGetArraysOneAfterTheOther",
            [](int s, Outputs& o) { return GroupJogParametersGet(s, "G1", 2, o.d, o.d + 2); },
            R"(GroupJogParametersGet "G1" 2)",
            {1.0, 2.0, 3.0, 4.0},
            [](const Outputs& o) {
                // The first array owns slots 0 and 1 and the second slots 2 and 3. Values taken in
                // pairs, one for each array in turn, would leave 1, 3, 2, 4 instead.
                EXPECT_EQ(std::vector<double>(o.d, o.d + 4), (std::vector<double>{1, 2, 3, 4}));
            }},
        WireCase{"JogParametersSet",
                 [](int s, Outputs&) {
                     // Both elements of the first array precede those of the second on the wire,
                     // behind a single count that serves both.
                     return GroupJogParametersSet(s, "G1", 2, kPair, kPairAcceleration);
                 },
                 R"(GroupJogParametersSet "G1" 2 0.3 0.4 1.5 1.6)",
                 {},
                 nullptr},
        WireCase{"SGammaSetFloatsStayFloats",
                 [](int s, Outputs&) {
                     // The whole-number arguments 20 and 80 must appear as 20.0 and 80.0, so that
                     // the peer still reads them as floats.
                     return PositionerSGammaParametersSet(s, "G1.P", 20, 80, 0.005, 0.05);
                 },
                 R"(PositionerSGammaParametersSet "G1.P" 20.0 80.0 0.005 0.05)",
                 {},
                 nullptr},
        WireCase{"PIPositionGetLoopStatusFirst",
                 [](int s, Outputs& o) {
                     // The integer output comes first in the reply and the three floats follow, so
                     // this row checks that reply values are matched to outputs of differing types
                     // by position.
                     return PositionerCorrectorPIPositionGet(s, "G1.P", &o.i, o.d, o.d + 1,
                                                             o.d + 2);
                 },
                 R"(PositionerCorrectorPIPositionGet "G1.P")",
                 {std::int64_t{1}, 2.0, 3.0, 4.0},
                 [](const Outputs& o) {
                     EXPECT_EQ(o.i, 1);
                     EXPECT_EQ(std::vector<double>(o.d, o.d + 3), (std::vector<double>{2, 3, 4}));
                 }},
        WireCase{
            "AnalogGetCountBeforeNames",
            [](int s, Outputs& o) { return GPIOAnalogGet(s, 2, "GPIO2.ADC1 GPIO2.ADC2", o.d); },
            R"(GPIOAnalogGet 2 "GPIO2.ADC1 GPIO2.ADC2")",
            {0.125, -1.5},
            [](const Outputs& o) {
                EXPECT_EQ(o.d[0], 0.125);
                EXPECT_EQ(o.d[1], -1.5);
            }},
        WireCase{"AnalogGainSetWholeNumbers",
                 [](int s, Outputs&) { return GPIOAnalogGainSet(s, 1, "GPIO2.ADC1", kGain); },
                 R"(GPIOAnalogGainSet 1 "GPIO2.ADC1" 4)",
                 {},
                 nullptr},
        WireCase{"DigitalSetMaskThenValue",
                 [](int s, Outputs&) { return GPIODigitalSet(s, "GPIO1.DO", 0xFF00, 0x0F0F); },
                 R"(GPIODigitalSet "GPIO1.DO" 65280 3855)",
                 {},
                 nullptr},
        WireCase{"DigitalGetFullRange",
                 [](int s, Outputs& o) { return GPIODigitalGet(s, "GPIO1.DI", &o.u); },
                 R"(GPIODigitalGet "GPIO1.DI")",
                 {std::int64_t{65535}},
                 [](const Outputs& o) { EXPECT_EQ(o.u, 65535); }},
        WireCase{"EventAddSevenTexts",
                 [](int s, Outputs&) {
                     // Texts that look like numbers are quoted too: the parameter's type decides
                     // the wire form, not its content.
                     return EventAdd(s, "G1.P", "Immediate", "0", "GatheringRun", "4000", "10",
                                     "0");
                 },
                 R"(EventAdd "G1.P" "Immediate" "0" "GatheringRun" "4000" "10" "0")",
                 {},
                 nullptr},
        WireCase{"NameWithQuoteAndBlanksStaysOneText",
                 [](int s, Outputs& o) { return GroupStatusGet(s, "G1\" 5 \\x", &o.i); },
                 R"(GroupStatusGet "G1\" 5 \\x")",
                 {std::int64_t{12}},
                 [](const Outputs& o) { EXPECT_EQ(o.i, 12); }},
        WireCase{"KillAllNoArguments",
                 [](int s, Outputs&) { return KillAll(s); },
                 "KillAll",
                 {},
                 nullptr},
        WireCase{"ControllerErrorString",
                 [](int s, Outputs& o) { return ErrorStringGet(s, -17, o.text); },
                 "ErrorStringGet -17",
                 {std::string("Parameter out of range")},
                 [](const Outputs& o) { EXPECT_STREQ(o.text, "Parameter out of range"); }},
        WireCase{
            "TrajectoryRun",
            [](int s, Outputs&) { return MultipleAxesPVTExecution(s, "G3", "TRAJECTORY.XPS", 1); },
            R"(MultipleAxesPVTExecution "G3" "TRAJECTORY.XPS" 1)",
            {},
            nullptr},
        WireCase{"RelativeMove",
                 [](int s, Outputs&) { return GroupMoveRelative(s, "G1", 1, kStep); },
                 R"(GroupMoveRelative "G1" 1 0.5)",
                 {},
                 nullptr},
        WireCase{"GatheringTypesJoined",
                 [](int s, Outputs&) { return GatheringConfigurationSet(s, 3, "A.B C.D E.F"); },
                 R"(GatheringConfigurationSet 3 "A.B C.D E.F")",
                 {},
                 nullptr}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.label); });

// A text that does not fit is shortened, and the call still returns 0, so callers get no sign of
// the cut in the return code.
TEST_F(DriverTest, TextOutputsAreCutToTheBufferAndAlwaysTerminated) {
    FakeController controller(AnswerWith({std::string("abcdefgh")}));
    Socket socket(controller.Port());
    struct Case {
        // The size counts the terminator. The reply has 8 characters, so size 8 keeps 7 of them,
        // size 9 is the first to hold the whole text, and size 1 leaves room for the terminator
        // alone.
        std::size_t size;
        const char* expected;
    } cases[] = {{1, ""}, {4, "abc"}, {8, "abcdefg"}, {9, "abcdefgh"}, {64, "abcdefgh"}};
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size + 1, 'z');  // one guard byte past the given size
        ASSERT_EQ(FirmwareVersionGet(socket.id(), buffer.data(), c.size), 0) << c.size;
        EXPECT_STREQ(buffer.data(), c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'z') << c.size;
    }
}

// Each row spoils one argument of an otherwise usable call, and the socket is open and the peer
// ready to answer, so the bad argument is the sole reason for the refusal.
TEST_F(DriverTest, BadArgumentsAreRefusedWithoutSending) {
    FakeController controller(AnswerWith({std::int64_t{1}}));
    Socket socket(controller.Port());
    Outputs out;
    const double one[] = {1.0};
    // The counts 0, -1 and 9 are refused, so the accepted ones lie within 1 to 8. Null is refused
    // for names, for output pointers and for input arrays alike.
    const DriverCall calls[] = {
        [](int s, Outputs& o) { return GroupStatusGet(s, nullptr, &o.i); },
        [](int s, Outputs&) { return GroupStatusGet(s, "G1", nullptr); },
        [](int s, Outputs& o) { return GroupPositionCurrentGet(s, "G1", 0, o.d); },
        [](int s, Outputs& o) { return GroupPositionCurrentGet(s, "G1", 9, o.d); },
        [](int s, Outputs&) { return GroupPositionCurrentGet(s, "G1", 1, nullptr); },
        [&](int s, Outputs&) { return GroupMoveRelative(s, "G1", -1, one); },
        [](int s, Outputs&) { return GroupMoveAbsolute(s, "G1", 1, nullptr); },
        [](int s, Outputs& o) { return FirmwareVersionGet(s, o.text, 0); },
        [](int s, Outputs&) { return FirmwareVersionGet(s, nullptr, kXpsTextSize); },
        [](int s, Outputs& o) { return GPIOAnalogGet(s, 9, "A", o.d); },
        [](int s, Outputs& o) { return GPIOAnalogGainGet(s, 1, nullptr, &o.i); },
        [](int s, Outputs&) {
            // The null sits in the sixth of seven texts, so checking just the leading ones would
            // miss it.
            return EventAdd(s, "G1.P", "Immediate", "0", "GatheringRun", "1", nullptr, "0");
        },
        [](int s, Outputs& o) { return ErrorStringGet(s, kDriverErrorTimeout, o.text, 0); },
    };
    // Outputs are shared by all rows and examined once after the loop, so a write by any of the
    // calls would still be noticed.
    for (std::size_t n = 0; n < std::size(calls); ++n)
        EXPECT_EQ(calls[n](socket.id(), out), kDriverErrorBadArgument) << "case " << n;
    EXPECT_TRUE(out.Untouched());
    // The refusal has to come before anything is sent, since a request that reached the controller
    // could already have had an effect.
    EXPECT_TRUE(controller.Received().empty());
}

TEST_F(DriverTest, RequestOverTheFrameLimitIsNotSent) {
    FakeController controller(AnswerWith({std::int64_t{1}}));
    Socket socket(controller.Port());
    int status = 0;
    // The name alone is as long as the limit, so the operation name, the quotes and the prefix
    // push the frame over it.
    std::string huge(protocol::kMaxFrame, 'G');
    EXPECT_EQ(GroupStatusGet(socket.id(), huge.c_str(), &status), kDriverErrorRequestTooLong);
    // The same socket must work straight afterwards: a request refused for its length leaves no
    // partial frame on the connection.
    ASSERT_EQ(GroupStatusGet(socket.id(), "G1", &status), 0);
    EXPECT_EQ(controller.Received().size(), 1u);
}

// --- replies that go wrong ---

struct ReplyCase {
    const char* label;
    DriverCall call;
    // Built from the live sequence number, so a row can answer with the right number or
    // deliberately miss it.
    std::function<std::string(std::uint32_t seq)> reply;  // the frame sent for the request
    // Either one of the driver's own codes or, for a valid refusal, the controller's code passed
    // through unchanged.
    int expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.label;
}

class DriverBadReplyTest : public DriverTest, public ::testing::WithParamInterface<ReplyCase> {};

// The peer answers the first request with the row's frame and the next one properly: the call
// fails with the row's code, writes no output, and the socket stays usable.
TEST_P(DriverBadReplyTest, FailsWithoutOutputsAndTheNextCallWorks) {
    const ReplyCase& c = GetParam();
    FakeController controller([&c](FakeLink& link) {
        // The newline ends the frame. Without it the driver would go on waiting for the rest of
        // the line instead of judging what it got.
        if (auto first = link.NextRequest()) link.Send(c.reply(first->seq) + "\n");
        if (auto second = link.NextRequest()) link.Answer(*second, {std::int64_t{7}});
    });
    Socket socket(controller.Port());
    Outputs out;
    EXPECT_EQ(Bounded(socket.id(), [&] { return c.call(socket.id(), out); }), c.expected);
    // Rows such as ExtraValue carry a usable first value, so the driver must check the complete
    // reply before it stores anything.
    EXPECT_TRUE(out.Untouched());
    int status = 0;
    // This also proves that the connection was kept: the script starts afresh on a new link, where
    // this request would be the first and get the row's bad frame again. For OverLong, the
    // remainder of the long line must therefore be consumed and not taken for this reply.
    EXPECT_EQ(Bounded(socket.id(), [&] { return GroupStatusGet(socket.id(), "G1", &status); }), 0);
    EXPECT_EQ(status, 7);
}

std::string Seq(std::uint32_t seq) {
    return std::to_string(seq);
}

// A position refusal with that code.
std::function<std::string(std::uint32_t)> RefusedWith(int code) {
    // The code is captured by value because the returned function runs after this one has ended.
    // With code -17 and sequence 1 it yields "A 1 GroupPositionCurrentGet -17".
    return [code](std::uint32_t s) {
        return "A " + Seq(s) + " GroupPositionCurrentGet " + std::to_string(code);
    };
}

int GetStatus(int socketId, Outputs& out) {
    return GroupStatusGet(socketId, "G1", &out.i);
}
// The output holds 16 bits, so 65535 is the largest value that can be stored and the rows with
// 65536 and -1 must fail instead of wrapping.
int GetDigital(int socketId, Outputs& out) {
    return GPIODigitalGet(socketId, "GPIO1.DI", &out.u);
}

// A reply is "A", the sequence number, the operation, the code and then the values. Apart from the
// complete misfits, rows alter one part of that. A number above the pending one is an error, while
// a lower one is skipped, as OlderRepliesAreSkipped shows. 2147483648 is one more than a 32-bit
// signed integer holds.
INSTANTIATE_TEST_SUITE_P(
    Replies, DriverBadReplyTest,
    ::testing::Values(
        ReplyCase{"Garbage", GetPosition, [](std::uint32_t) { return std::string("hello world"); },
                  kDriverErrorBadReply},
        ReplyCase{
            "RequestInsteadOfReply", GetPosition,
            [](std::uint32_t s) { return "Q " + Seq(s) + " GroupPositionCurrentGet \"G1\" 1"; },
            kDriverErrorBadReply},
        ReplyCase{"OtherOperation", GetPosition,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GroupStatusGet 0 1.5"; },
                  kDriverErrorBadReply},
        ReplyCase{
            "NewerSequence", GetPosition,
            [](std::uint32_t s) { return "A " + Seq(s + 1) + " GroupPositionCurrentGet 0 1.5"; },
            kDriverErrorBadReply},
        ReplyCase{"MissingValue", GetPosition,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GroupPositionCurrentGet 0"; },
                  kDriverErrorBadReply},
        ReplyCase{
            "ExtraValue", GetPosition,
            [](std::uint32_t s) { return "A " + Seq(s) + " GroupPositionCurrentGet 0 1.5 2.5"; },
            kDriverErrorBadReply},
        ReplyCase{"WholeNumberForFloat", GetPosition,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GroupPositionCurrentGet 0 1"; },
                  kDriverErrorBadReply},
        ReplyCase{
            "TextForFloat", GetPosition,
            [](std::uint32_t s) { return "A " + Seq(s) + " GroupPositionCurrentGet 0 \"1.5\""; },
            kDriverErrorBadReply},
        ReplyCase{
            "RefusalWithValues", GetPosition,
            [](std::uint32_t s) { return "A " + Seq(s) + " GroupPositionCurrentGet -17 1.5"; },
            kDriverErrorBadReply},
        ReplyCase{"FloatForWholeNumber", GetStatus,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GroupStatusGet 0 12.0"; },
                  kDriverErrorBadReply},
        ReplyCase{"StatusBeyond32Bits", GetStatus,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GroupStatusGet 0 2147483648"; },
                  kDriverErrorBadReply},
        ReplyCase{"DigitalAbove16Bits", GetDigital,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GPIODigitalGet 0 65536"; },
                  kDriverErrorBadReply},
        ReplyCase{"DigitalNegative", GetDigital,
                  [](std::uint32_t s) { return "A " + Seq(s) + " GPIODigitalGet 0 -1"; },
                  kDriverErrorBadReply},
        ReplyCase{"OverLong", GetPosition,
                  [](std::uint32_t s) {
                      // The text would also be the wrong type for a position, yet the expected
                      // code is the one for length: the limit is applied before the content is
                      // judged.
                      return "A " + Seq(s) + " GroupPositionCurrentGet 0 \"" +
                             std::string(protocol::kMaxFrame + 5000, 'x') + "\"";
                  },
                  kDriverErrorReplyTooLong},
        ReplyCase{"ControllerRefusal", GetPosition, RefusedWith(-17), -17},
        // The driver's own codes would claim a fault of the link that did not happen.
        ReplyCase{"DriverCodeFirst", GetPosition, RefusedWith(kDriverErrorBadSocket),
                  kDriverErrorBadReply},
        ReplyCase{"DriverCodeConnectionLost", GetPosition, RefusedWith(kDriverErrorConnectionLost),
                  kDriverErrorBadReply},
        ReplyCase{"DriverCodeLast", GetPosition, RefusedWith(kDriverErrorRequestTooLong),
                  kDriverErrorBadReply},
        ReplyCase{"ControllerCodeAboveTheDriversRange", GetPosition, RefusedWith(-9000), -9000},
        ReplyCase{"ControllerCodeBelowTheDriversRange", GetPosition, RefusedWith(-9008), -9008}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

TEST_F(DriverTest, OlderRepliesAreSkipped) {
    FakeController controller([](FakeLink& link) {
        auto request = link.NextRequest();
        if (!request) return;
        // The stale reply is valid in every other respect and names the right operation, so the
        // sequence number alone must rule it out. The values 99 and 5 tell which reply was used.
        link.Send("A " + Seq(request->seq - 1) + " GroupStatusGet 0 99\n");
        link.Answer(*request, {std::int64_t{5}});
    });
    Socket socket(controller.Port());
    int status = 0;
    // The first request has seq 1: its "older" reply is seq 0.
    EXPECT_EQ(Bounded(socket.id(), [&] { return GroupStatusGet(socket.id(), "G1", &status); }), 0);
    EXPECT_EQ(status, 5);
}

// The first connection answers its first request late and garbled: the time-out drops that
// connection, so the late line can never reach the next call, which goes over a new one.
TEST_F(DriverTest, AReplyTooLateNeverReachesALaterCall) {
    // Counts connections; it is atomic because the sessions change it while the test body reads
    // it.
    std::atomic<int> links{0};
    FakeController controller([&links](FakeLink& link) {
        // The old value decides the role: the first connection sees 0 and plays the late peer, and
        // the next sees 1 and answers properly.
        if (links++ > 0) return AnswerWith({std::int64_t{7}})(link);
        if (!link.NextRequest()) return;
        // Waits here until the driver sends again or drops the link, which puts the line below
        // after the time-out in both cases.
        auto next = link.NextRequest();  // only if the driver kept the connection
        // The line has sequence number 1 and an unclosed quote, so if the second call ever read
        // it, that call could fail instead of returning 7.
        link.Send("A 1 GroupStatusGet 0 \"garbled\n");
        if (next) link.Answer(*next, {std::int64_t{7}});
    });
    DriverSetReplyLimit(300);
    Socket socket(controller.Port());
    int status = 0;
    EXPECT_EQ(Bounded(socket.id(), [&] { return GroupStatusGet(socket.id(), "G1", &status); }),
              kDriverErrorTimeout);
    EXPECT_EQ(Bounded(socket.id(), [&] { return GroupStatusGet(socket.id(), "G1", &status); }), 0);
    EXPECT_EQ(status, 7);
    // One link for the call that timed out and one for the call after it; the id stayed the same
    // and the caller did not have to reconnect.
    EXPECT_EQ(links.load(), 2);
}

TEST_F(DriverTest, DeadPeerTimesOutEveryNonMotionCall) {
    FakeController controller(FakeController::Silent());
    DriverSetReplyLimit(300);
    Socket socket(controller.Port());
    Outputs out;
    const DriverCall calls[] = {GetStatus, GetPosition, [](int s, Outputs&) { return KillAll(s); }};
    // A time-out drops the connection, so the second and third calls first open a new one under
    // the same id. They must then report their own time-out and not a lost connection or a bad
    // socket.
    for (const DriverCall& call : calls)
        EXPECT_EQ(Bounded(socket.id(), [&] { return call(socket.id(), out); }),
                  kDriverErrorTimeout);
}

// --- motions ---

const std::function<int(int)> kMotions[] = {
    [](int s) { return GroupMoveAbsolute(s, "G1", 1, kStep); },
    [](int s) { return GroupMoveRelative(s, "G1", 1, kStep); },
    [](int s) { return GroupHomeSearch(s, "G1"); },
    [](int s) { return MultipleAxesPVTExecution(s, "G1", "TRAJECTORY.XPS", 1); },
};

// Motions are answered when the movement ends, which may take any length of time, so the reply
// limit must not apply to them. Here the answer takes 300 ms against a limit of 100, and a motion
// held to the limit would return the time-out code.
TEST_F(DriverTest, MotionsWaitBeyondTheReplyLimit) {
    DriverSetReplyLimit(100);
    FakeController controller([](FakeLink& link) {
        while (auto request = link.NextRequest()) {
            std::this_thread::sleep_for(300ms);  // the motion's duration, three reply limits
            link.Answer(*request);
        }
    });
    Socket socket(controller.Port());
    for (const auto& motion : kMotions)
        EXPECT_EQ(Bounded(socket.id(), [&] { return motion(socket.id()); }), 0);
}

TEST_F(DriverTest, MotionsFailAtOnceWhenThePeerHangsUpAndTheNextCallReconnects) {
    FakeController controller([](FakeLink& link) {
        while (auto request = link.NextRequest()) {
            // Motions lose their connection and status requests are answered, so one script serves
            // both the link that fails and the one that replaces it.
            if (request->name != "GroupStatusGet") return link.HangUp();
            link.Answer(*request, {std::int64_t{12}});
        }
    });
    for (const auto& motion : kMotions) {
        // A new socket for each motion, so that every row begins with a connection that has not
        // yet been lost.
        Socket socket(controller.Port());
        EXPECT_EQ(Bounded(socket.id(), [&] { return motion(socket.id()); }),
                  kDriverErrorConnectionLost);
        int status = 0;
        // Uses the id from before the loss: the next call reconnects by itself, without
        // TCP_ConnectToServer.
        EXPECT_EQ(Bounded(socket.id(), [&] { return GroupStatusGet(socket.id(), "G1", &status); }),
                  0);
        EXPECT_EQ(status, 12);
    }
}

TEST_F(DriverTest, CloseWakesAMotionBlockedOnAnotherThread) {
    FakeController controller(FakeController::Silent());
    Socket socket(controller.Port());
    // Copied so that the other thread and the last check can use the number without touching the
    // Socket object while it is being closed.
    const int id = socket.id();
    auto motion = std::async(std::launch::async, [id] { return GroupHomeSearch(id, "G1"); });
    // The request must have arrived before the close. Otherwise the id could be closed before the
    // motion starts, and the call would return the bad socket code instead of a lost connection.
    ASSERT_TRUE(controller.WaitForRequests(1));
    socket.Close();
    ASSERT_EQ(motion.wait_for(30s), std::future_status::ready);
    // The call was under way when the id was closed, so it sees a lost connection; calls started
    // afterwards get the bad socket code.
    EXPECT_EQ(motion.get(), kDriverErrorConnectionLost);
    int status = 0;
    EXPECT_EQ(GroupStatusGet(id, "G1", &status), kDriverErrorBadSocket);
}

// The call after a loss is opening a new connection when the id is closed: the new connection
// greets like the first, is then dropped unused, and the id stays closed.
TEST_F(DriverTest, CloseWhileTheConnectionIsReopenedKeepsTheIdClosed) {
    // Holds back the second greeting until the id is closed, which fixes the order of events
    // without sleeps. This and the other state used by the session are declared before the
    // controller, so they are destroyed after it.
    std::promise<void> greetingAllowed;
    std::shared_future<void> mayGreet = greetingAllowed.get_future().share();
    std::promise<bool> reopenedUnused;  // the second connection ended without a request
    std::atomic<int> links{0};
    FakeController controller(
        [&](FakeLink& link) {
            auto greeting = link.NextRequest();
            if (!greeting) return;
            // The first link greets normally and hangs up on the first real request, which creates
            // the loss that the next call has to repair.
            if (links++ == 0) {
                link.Answer(*greeting, {std::string("1.0")});
                if (link.NextRequest()) link.HangUp();
                return;
            }
            // The limit is shorter than the 30 seconds the test waits, so the session gives up
            // first if the signal never comes.
            if (mayGreet.wait_for(20s) != std::future_status::ready) return;
            link.Answer(*greeting, {std::string("1.0")});
            // NextRequest yields nothing once the link has ended, so true means the driver dropped
            // the new connection without sending the pending status request.
            reopenedUnused.set_value(!link.NextRequest());
        },
        FakeController::Greeting::kScripted);
    Socket socket(controller.Port());
    const int id = socket.id();
    int status = 0;
    ASSERT_EQ(Bounded(id, [&] { return GroupStatusGet(id, "G1", &status); }),
              kDriverErrorConnectionLost);
    // Runs on its own thread because the call blocks in the greeting until the test releases it.
    auto reopening = std::async(std::launch::async, [id] {
        int ignored = 0;
        return GroupStatusGet(id, "G1", &ignored);
    });
    // The three requests are the first greeting, the status request that met the hang-up, and the
    // second greeting. Once the third is in, the driver is certainly in the middle of reopening.
    ASSERT_TRUE(controller.WaitForRequests(3)) << "the greeting of the second connection";
    EXPECT_EQ(controller.Received().at(2), "Q 0 FirmwareVersionGet");
    // The close must come before the greeting is released; the other way round, the reopening
    // could finish first and the test would miss the moment it is about.
    socket.Close();
    greetingAllowed.set_value();
    ASSERT_EQ(reopening.wait_for(30s), std::future_status::ready) << "the reopening call";
    // The id was still open when this call began, so it reports the lost connection, and it must
    // not put the new link into the slot that has just been closed.
    EXPECT_EQ(reopening.get(), kDriverErrorConnectionLost);
    auto unused = reopenedUnused.get_future();
    ASSERT_EQ(unused.wait_for(30s), std::future_status::ready) << "the second connection's end";
    EXPECT_TRUE(unused.get());
    EXPECT_EQ(GroupStatusGet(id, "G1", &status), kDriverErrorBadSocket);
    EXPECT_EQ(links.load(), 2);
}

// --- answered locally ---

TEST_F(DriverTest, DriverCodesHaveTheirOwnTextsWithoutAConnection) {
    std::set<std::string> texts;
    // The codes are negative and run downwards, so the loop starts at the highest and decrements.
    for (int code = kDriverErrorBadSocket; code >= kDriverErrorRequestTooLong; --code) {
        char text[kXpsTextSize] = "";
        // Socket -1 is never open, so success shows that the text comes from the driver itself and
        // the id is not looked at for these codes.
        ASSERT_EQ(ErrorStringGet(-1, code, text), 0) << code;
        EXPECT_EQ(std::string(text).rfind("Driver: ", 0), 0u) << text;
        texts.insert(text);
    }
    // The set drops duplicates, so a size of seven means that many different texts; two codes
    // sharing one would lower it.
    EXPECT_EQ(texts.size(), 7u);
    // Eight bytes hold the seven characters of "Driver:" and the terminator, so local texts are
    // cut by the same rule as those from the controller.
    char shortText[8];
    ASSERT_EQ(ErrorStringGet(-1, kDriverErrorTimeout, shortText, sizeof shortText), 0);
    EXPECT_STREQ(shortText, "Driver:");
}

TEST_F(DriverTest, LibraryVersionNamesTheDriver) {
    EXPECT_EQ(std::string(GetLibraryVersion()).rfind("QUORVEL driver ", 0), 0u);
}

// --- wire log ---

std::mutex traceMutex;            // guards traced
std::vector<std::string> traced;  // "> frame" sent, "< frame" received

// Works on file-level state because it is handed over as a plain function and can carry no
// captures. The frame is copied into a string, so nothing depends on the driver's buffer after the
// return.
void RecordTrace(int socketId, bool outgoing, const char* frame) {
    std::lock_guard lock(traceMutex);
    traced.push_back(std::to_string(socketId) + (outgoing ? " > " : " < ") + frame);
}

TEST_F(DriverTest, TraceHandlerSeesEveryFrameBothWays) {
    FakeController controller(AnswerWith({std::int64_t{12}}));
    Socket socket(controller.Port());
    // Set after the socket is open, so the greeting is not recorded and the list starts with the
    // status request.
    DriverSetTraceHandler(RecordTrace);
    int status = 0;
    ASSERT_EQ(GroupStatusGet(socket.id(), "G1", &status), 0);
    // The second call must leave no trace once the handler is removed, which is why the expected
    // list ends after the first call's two frames.
    DriverSetTraceHandler(nullptr);
    ASSERT_EQ(GroupStatusGet(socket.id(), "G1", &status), 0);
    std::lock_guard lock(traceMutex);
    const std::string id = std::to_string(socket.id());
    EXPECT_EQ(traced, (std::vector<std::string>{id + " > Q 1 GroupStatusGet \"G1\"",
                                                id + " < A 1 GroupStatusGet 0 12"}));
}

// --- threads ---

TEST_F(DriverTest, TenThreadsOnTenSocketsGetTheirOwnReplies) {
    // The answer depends on the request, so a reply delivered to the wrong thread shows up as a
    // wrong number. std::stod makes it a double, which goes out as a float as the position call
    // requires.
    FakeController controller(FakeController::Answering([](const Request& request) {
        // The position answered is the group's number: "G7" -> 7.0.
        const std::string& group = std::get<std::string>(request.args.at(0));
        return std::vector<Value>{std::stod(group.substr(1))};
    }));
    constexpr int kThreads = 10;
    constexpr int kCalls = 200;
    // Filled before the first thread starts and left unchanged until all have finished, so the
    // threads can read it without a lock.
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int n = 0; n < kThreads; ++n)
        sockets.push_back(std::make_unique<Socket>(controller.Port()));
    std::atomic<int> wrong{0};  // calls that failed or got another thread's value
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        // n is captured by value because the loop goes on changing it; the references stay valid
        // because the threads are joined before these locals go away.
        threads.emplace_back([&, n] {
            const std::string group = "G" + std::to_string(n);
            for (int k = 0; k < kCalls; ++k) {
                // No thread has the number -1, so a call that returned 0 without storing a
                // position would be counted as wrong.
                double position = -1;
                if (GroupPositionCurrentGet(sockets[n]->id(), group.c_str(), 1, &position) != 0 ||
                    position != n)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // 10 threads with 200 calls each make 2000 requests: none was lost or sent twice, and the
    // greetings are not counted.
    EXPECT_EQ(controller.Received().size(), std::size_t{kThreads * kCalls});
}

}  // namespace
}  // namespace quorvel::driver::test
