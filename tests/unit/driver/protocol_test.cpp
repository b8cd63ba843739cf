// The wire codec: exact numbers, texts that cannot change a frame's shape, every malformed line
// with its reason, and the frame reader's splitting and limits.
#include "driver/protocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::protocol {
namespace {

// The one value of a reply frame "A 1 X 0 <text>".
std::optional<Value> DecodeOne(const std::string& text, std::string* error = nullptr) {
    auto reply = DecodeReply("A 1 X 0 " + text, error);
    if (!reply || reply->values.size() != 1) return std::nullopt;
    return reply->values[0];
}

// --- numbers ---

struct FloatCase {
    double value;
    const char* wire;
};

class FloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTest, WritesTheShortestTextAndReadsBackTheSameBits) {
    const FloatCase& c = GetParam();
    EXPECT_EQ(EncodeValue(c.value), c.wire);
    auto decoded = DecodeOne(c.wire);
    ASSERT_TRUE(decoded && std::holds_alternative<double>(*decoded)) << c.wire;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(*decoded)),
              std::bit_cast<std::uint64_t>(c.value))
        << c.wire;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Codec, FloatTest,
    ::testing::Values(FloatCase{0.1, "0.1"}, FloatCase{1.0 / 3.0, "0.3333333333333333"},
                      FloatCase{-0.0, "-0.0"}, FloatCase{0.0, "0.0"}, FloatCase{2.0, "2.0"},
                      FloatCase{-42.0, "-42.0"}, FloatCase{5e-324, "5e-324"},
                      FloatCase{2.2250738585072014e-308, "2.2250738585072014e-308"},
                      FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      FloatCase{1e21, "1e+21"}, FloatCase{123456.789, "123456.789"},
                      FloatCase{kInf, "inf"}, FloatCase{-kInf, "-inf"}));

TEST(Codec, NanTravelsAsNan) {
    EXPECT_EQ(EncodeValue(std::nan("")), "nan");
    for (const char* wire : {"nan", "-nan", "NaN"}) {
        auto decoded = DecodeOne(wire);
        ASSERT_TRUE(decoded && std::holds_alternative<double>(*decoded)) << wire;
        EXPECT_TRUE(std::isnan(std::get<double>(*decoded))) << wire;
    }
}

TEST(Codec, WholeNumbersKeepTheirKindAndFullRange) {
    const std::int64_t cases[] = {0, 1, -42, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t value : cases) {
        auto decoded = DecodeOne(EncodeValue(value));
        ASSERT_TRUE(decoded && std::holds_alternative<std::int64_t>(*decoded)) << value;
        EXPECT_EQ(std::get<std::int64_t>(*decoded), value);
    }
}

// --- texts ---

class TextTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TextTest, RoundTripsAsOneArgumentOfOneLine) {
    const std::string& text = GetParam();
    std::string frame = EncodeRequest({9, "GroupStatusGet", {text, std::int64_t{3}}});
    EXPECT_EQ(frame.find('\n'), frame.size() - 1) << "one line only";
    std::string error;
    auto decoded = DecodeRequest(std::string_view(frame).substr(0, frame.size() - 1), &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->seq, 9u);
    EXPECT_EQ(decoded->name, "GroupStatusGet");
    ASSERT_EQ(decoded->args.size(), 2u);
    EXPECT_EQ(decoded->args[0], Value(text));
    EXPECT_EQ(decoded->args[1], Value(std::int64_t{3}));
}

INSTANTIATE_TEST_SUITE_P(Codec, TextTest,
                         ::testing::Values("", "G1.Pos", "with  blanks ", "quote\"inside", "\"",
                                           "back\\slash", "\\", "trailing\\", "new\nline", "cr\r\n",
                                           "tab\t", std::string("\0nul", 4), "\x01\x1f\x7f",
                                           "\x80\xff caf\xc3\xa9", "G1\" 5 \"x",
                                           "\" 1\nQ 2 KillAll", "\\x41 is not an escape", "1.5",
                                           "nan"));

TEST(Codec, TextEscapesAreExact) {
    struct Case {
        std::string text;
        const char* wire;
    } cases[] = {
        {"a \"b\"", R"("a \"b\"")"},   {"c:\\x", R"("c:\\x")"}, {"1\n2\r3\t", R"("1\n2\r3\t")"},
        {"\x01\x7f", R"("\x01\x7F")"}, {"\xe9", "\"\xe9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeValue(c.text), c.wire) << c.wire;
}

TEST(Codec, FramesHaveTheDocumentedShape) {
    EXPECT_EQ(EncodeRequest({7, "GroupPositionCurrentGet", {std::string("G1"), std::int64_t{1}}}),
              "Q 7 GroupPositionCurrentGet \"G1\" 1\n");
    EXPECT_EQ(EncodeRequest({8, "KillAll", {}}), "Q 8 KillAll\n");
    EXPECT_EQ(EncodeReply({9, "PositionerSGammaParametersGet", 0, {20.0, 80.0, 0.005, 0.05}}),
              "A 9 PositionerSGammaParametersGet 0 20.0 80.0 0.005 0.05\n");
    EXPECT_EQ(EncodeReply({4294967295u, "GroupMoveRelative", -22, {}}),
              "A 4294967295 GroupMoveRelative -22\n");
}

// --- malformed lines ---

struct MalformedCase {
    const char* line;
    bool isRequest;
    const char* error;  // the start of the reason
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, IsRefusedWithItsReason) {
    const MalformedCase& c = GetParam();
    std::string error;
    bool decoded = c.isRequest ? DecodeRequest(c.line, &error).has_value()
                               : DecodeReply(c.line, &error).has_value();
    EXPECT_FALSE(decoded) << c.line;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " -> " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, MalformedTest,
    ::testing::Values(MalformedCase{"", true, "expected 'Q'"},
                      MalformedCase{"Q", true, "expected ' '"},
                      MalformedCase{"A 1 KillAll 0", true, "expected 'Q'"},
                      MalformedCase{"Q  1 KillAll", true, "bad sequence number"},
                      MalformedCase{"Q x KillAll", true, "bad sequence number"},
                      MalformedCase{"Q -1 KillAll", true, "bad sequence number"},
                      MalformedCase{"Q 4294967296 KillAll", true, "bad sequence number"},
                      MalformedCase{"Q 1", true, "expected ' '"},
                      MalformedCase{"Q 1 9Kill", true, "bad operation name"},
                      MalformedCase{"Q 1 Kill-All", true, "bad operation name"},
                      MalformedCase{"Q 1 \"KillAll\"", true, "bad operation name"},
                      MalformedCase{
                          "Q 1 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                          true, "bad operation name"},
                      MalformedCase{"Q 1 KillAll ", true, "empty value"},
                      MalformedCase{"Q 1 KillAll  1", true, "empty value"},
                      MalformedCase{"Q 1 KillAll 1x", true, "bad number"},
                      MalformedCase{"Q 1 KillAll 0x10", true, "bad number"},
                      MalformedCase{"Q 1 KillAll +1", true, "bad number"},
                      MalformedCase{"Q 1 KillAll 99999999999999999999", true, "bad number"},
                      MalformedCase{"Q 1 KillAll 1e999", true, "bad number"},
                      MalformedCase{"Q 1 KillAll \"abc", true, "unterminated text"},
                      MalformedCase{"Q 1 KillAll \"abc\\", true, "unterminated text"},
                      MalformedCase{"Q 1 KillAll \"a\\q\"", true, "unknown escape"},
                      MalformedCase{"Q 1 KillAll \"\\x4\"", true, "bad \\x escape"},
                      MalformedCase{"Q 1 KillAll \"\\x4", true, "short \\x escape"},
                      MalformedCase{"Q 1 KillAll \"a\tb\"", true, "control byte in text"},
                      MalformedCase{"Q 1 KillAll \"a\"b", true, "expected ' '"},
                      MalformedCase{"Q 1 KillAll\t1", true, "bad operation name"},
                      MalformedCase{"A 1 KillAll", false, "expected ' '"},
                      MalformedCase{"A 1 KillAll x", false, "bad result code"},
                      MalformedCase{"A 1 KillAll 2147483648", false, "bad result code"},
                      MalformedCase{"A 1 KillAll 0.0", false, "bad result code"},
                      MalformedCase{"Q 1 KillAll 0", false, "expected 'A'"}));

// --- frame reader ---

constexpr const char* kOverflow = "<overflow>";

// Feeds each chunk and takes every frame out after it; overflows show as kOverflow.
std::vector<std::string> ReadAll(const std::vector<std::string>& chunks) {
    FrameReader reader;
    std::vector<std::string> events;
    for (const std::string& chunk : chunks) {
        reader.Feed(chunk.data(), chunk.size());
        std::string line;
        for (;;) {
            FrameReader::Result result = reader.Next(&line);
            if (result == FrameReader::Result::kNeedMore) break;
            events.push_back(result == FrameReader::Result::kFrame ? line : kOverflow);
        }
    }
    return events;
}

struct ReaderCase {
    const char* label;
    std::vector<std::string> chunks;
    std::vector<std::string> events;
};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, SplitsTheStreamIntoFrames) {
    EXPECT_EQ(ReadAll(GetParam().chunks), GetParam().events);
}

std::string Line(std::size_t withNewline, char fill = 'x') {
    return std::string(withNewline - 1, fill) + "\n";
}

std::vector<std::string> Bytes(const std::string& text) {
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    return bytes;
}

std::vector<std::string> Chunks(const std::string& text, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size(); at += size) chunks.push_back(text.substr(at, size));
    return chunks;
}

const std::string kAtLimit = Line(kMaxFrame);

INSTANTIATE_TEST_SUITE_P(
    Codec, ReaderTest,
    ::testing::Values(
        ReaderCase{"ByteByByte", Bytes("A 1 X 0\nA 2 X 0\n"), {"A 1 X 0", "A 2 X 0"}},
        ReaderCase{"SeveralInOneFeed", {"a\nb\r\n\nc\n"}, {"a", "b", "", "c"}},
        ReaderCase{"PartialLineWaits", {"abc", "def"}, {}},
        ReaderCase{"CrLfSplitBetweenFeeds", {"a\r", "\nb\n"}, {"a", "b"}},
        ReaderCase{"InnerCrKept", {"a\rb\n"}, {"a\rb"}},
        ReaderCase{"AtTheLimit", {kAtLimit}, {kAtLimit.substr(0, kMaxFrame - 1)}},
        ReaderCase{"JustUnderTheLimit",
                   {Line(kMaxFrame - 1), "ok\n"},
                   {std::string(kMaxFrame - 2, 'x'), "ok"}},
        ReaderCase{
            "AtTheLimitInChunks", Chunks(kAtLimit, 1000), {kAtLimit.substr(0, kMaxFrame - 1)}},
        ReaderCase{"OverTheLimitInOneFeed", {Line(kMaxFrame + 1) + "ok\n"}, {kOverflow, "ok"}},
        ReaderCase{"OverTheLimitWithCr",
                   {std::string(kMaxFrame - 1, 'x') + "\r\nok\n"},
                   {kOverflow, "ok"}},
        ReaderCase{"OverflowReportedOnceAndSkippedToItsNewline",
                   Chunks(std::string(3 * kMaxFrame, 'x') + "\nnext\n", 1000),
                   {kOverflow, "next"}},
        ReaderCase{"RecoversForTheFrameInTheSameFeed",
                   {std::string(kMaxFrame, 'x'), "tail\nA 1 X 0\n"},
                   {kOverflow, "A 1 X 0"}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvel::protocol
