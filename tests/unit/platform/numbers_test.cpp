/*
 * Pins how texts become numbers and numbers become texts. ParseStrict and ParseLax judge a whole
 * text, the Leading functions read only its start, and NextNumber walks along a line by shortening
 * the view it is given. The formatting tests fix the rounding, the switch to an exponent and the
 * sign of zero. Most tests run a table and print the failing input; the last one repeats both
 * directions under a locale with a decimal comma, which must not change the results.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

// Integers too large or too small for an int are expected to stop at these limits instead of
// wrapping round.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

struct StrictCase {
    std::string text;
    // Empty when the text must be refused, which keeps a refusal apart from a valid 0.
    std::optional<double> value;
};

// Blanks may lead but not follow, and a tab is refused even in front. A number out of range is
// refused at both ends: 1e-400 does not become 0, nor 1e400 infinity. An exponent needs at least
// one digit and a mantissa needs a digit on one side of the point.
const std::vector<StrictCase> kStrictCases = {
    {"1.5", 1.5},
    {"  1.5", 1.5},
    {"-2", -2},
    {"+2", 2},
    {"5.", 5},
    {".5", 0.5},
    {"-.5", -0.5},
    {"1E3", 1000},
    {"1e-3", 0.001},
    {"2.5E+2", 250},
    {"0", 0},
    {"007", 7},
    {"1e-400", std::nullopt},
    {"1e400", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {".", std::nullopt},
    {"-.", std::nullopt},
    {"1.5 ", std::nullopt},
    {"1,5", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"e5", std::nullopt},
    {".e5", std::nullopt},
    {"1e5.0", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"\t1", std::nullopt},
    {"inf", std::nullopt},
    {"nan", std::nullopt},
    {"0x10", std::nullopt},
    {"12abc", std::nullopt},
};

TEST(NumbersTest, ParseStrictFollowsTheEditRules) {
    for (const auto& c : kStrictCases) {
        EXPECT_EQ(ParseStrict(c.text), c.value) << '"' << c.text << '"';
    }
}

// The accepted texts are read as ParseStrict reads them, and a refusal becomes 0. So "12abc" gives
// 0 and not 12, and the caller cannot tell a refused text from a real zero.
TEST(NumbersTest, ParseLaxGivesZeroForWhatStrictReadingRefuses) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"", 0},     {"   ", 0},   {"abc", 0}, {"1.5", 1.5}, {"  -1.5", -1.5},
        {"1.5 ", 0}, {"12abc", 0}, {"1e", 0},  {"1e+", 0},   {"2.5e3", 2500},
        {"-", 0},    {".", 0},     {"1,5", 0}, {"1e999", 0}, {"5.", 5},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseLax(text), value) << '"' << text << '"';
}

// Reading stops at the first character that does not fit, so "12.9" gives 12 without rounding. The
// sign must touch its digits: "- 5" gives 0.
TEST(NumbersTest, LeadingIntegerSkipsBlanksAndTakesASign) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"200", 200},
        {"  12", 12},
        {"-7x", -7},
        {"+8", 8},
        {"12.9", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"99999999999", kIntMax},
        {"-99999999999", kIntMin},
        {"-2147483648", kIntMin},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(LeadingInteger(text), value) << '"' << text << '"';
    }
}

// Unlike LeadingInteger, this accepts neither blanks nor a sign, so "  12" and "-5" both give 0.
TEST(NumbersTest, LeadingDigitsTakesOnlyDigitsAtTheStart) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"4000", 4000},           {"50ms", 50}, {"  12", 0}, {"-5", 0}, {"", 0}, {"x1", 0},
        {"99999999999", kIntMax},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(LeadingDigits(text), value) << '"' << text << '"';
    }
}

struct ChainCase {
    std::string line;
    std::vector<std::optional<double>> values;  // successive NextNumber results
    std::string rest;                           // what is left after them
};

TEST(NumbersTest, NumberChainDropsOneCharacterAfterEachNumber) {
    // Each call takes the piece up to the first character that cannot belong to a number, and
    // drops that character too, even when the piece is unreadable. For "1.5\t\t2" the first call
    // gives 1.5 and leaves "\t2"; the second finds an empty piece, gives nothing and leaves "2";
    // the third gives 2 and leaves the view as it is.
    const std::vector<ChainCase> cases = {
        {"1.5\t2.5\t", {1.5, 2.5, std::nullopt}, ""},
        {"0.001\t-3e-2\t7", {0.001, -0.03, 7}, "7"},
        // A remainder that is wholly one number is not shortened: it reads again.
        {"1\t2", {1, 2, 2}, "2"},
        {"1.5\t\t2", {1.5, std::nullopt, 2}, "2"},
        {" 2\t", {std::nullopt, 2}, ""},
        {"1e\t5\t", {std::nullopt, 5}, ""},
        {"1e5x2", {1e5, 2}, "2"},
        {"1,5;", {1, 5}, ""},
        {"-\t", {std::nullopt}, ""},
        {"", {std::nullopt, std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        // A view over the case's own line: NextNumber moves it forward through a reference, so it
        // carries the position from one call to the next.
        std::string_view rest = c.line;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(NextNumber(rest), c.values[i]) << '"' << c.line << "\" number " << i;
        }
        EXPECT_EQ(rest, c.rest) << '"' << c.line << '"';
    }
}

// A leading blank ends the piece before it starts, so " 2" gives nothing here although ParseStrict
// would skip the blank.
TEST(NumbersTest, LeadingNumberIsTheFirstPieceOfTheChain) {
    EXPECT_EQ(LeadingNumber("0.0001 seconds"), 0.0001);
    EXPECT_EQ(LeadingNumber("5E-5\tTIME"), 5e-5);
    EXPECT_EQ(LeadingNumber("2"), 2);
    EXPECT_EQ(LeadingNumber(" 2"), std::nullopt);
    EXPECT_EQ(LeadingNumber("Period"), std::nullopt);
}

TEST(NumbersTest, FormatGeneral) {
    // Values are rounded to 15 significant digits before the form is chosen. That is why
    // 999999999999999.9 becomes 1E15: rounding carries it to 16 digits before the point, one more
    // than the plain form shows. At the small end 0.0001 is still plain and 1e-5 takes an
    // exponent.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.0001, "0.0001"},
        {1e-5, "1E-5"},
        {-1.25e-7, "-1.25E-7"},
        {123456789012345.0, "123456789012345"},
        {1.5e15, "1.5E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {999999999999999.9, "1E15"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatGeneral(value), text) << value;
}

struct FixedCase {
    double value;
    int decimals;
    // Limits the digits that carry value; decimals beyond it are filled with zeros.
    int significant;
    std::string text;
};

TEST(NumbersTest, FormatFixed) {
    // The significant digits limit the value first, then the decimals are padded. With 3 decimals
    // and 6 digits, 1234.5678 becomes 1234.57 and is shown as 1234.570. When the whole part needs
    // more digits than allowed, as 1234567 does with 6, the exponent form replaces the fixed one.
    const std::vector<FixedCase> cases = {
        {1, 4, 12, "1.0000"},
        {0, 4, 12, "0.0000"},
        {-1.5, 4, 12, "-1.5000"},
        {0.00005, 4, 12, "0.0001"},
        {-0.00004, 4, 12, "0.0000"},  // all shown digits 0: no sign
        {2.71828, 0, 12, "3"},
        {123456789012.3456, 4, 12, "123456789012.0000"},
        {-123456789012.3456, 4, 12, "-123456789012.0000"},
        {1234567890123.0, 4, 12, "1.23456789012E12"},
        {999999999999.6, 4, 12, "1E12"},  // rounds to 13 digits before the point
        {9999999999.99999, 4, 12, "10000000000.0000"},
        {1.23456789, 8, 12, "1.23456789"},
        {0.123456789012345, 8, 12, "0.12345679"},
        {1, 3, 6, "1.000"},
        {0.5, 3, 6, "0.500"},
        {123456.789, 3, 6, "123457.000"},
        {1234.5678, 3, 6, "1234.570"},
        {1234567, 3, 6, "1.23457E6"},
        {-0.0004, 3, 6, "0.000"},
        {std::numeric_limits<double>::infinity(), 4, 12, "INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.significant), c.text)
            << c.value << " with " << c.decimals << " decimals, " << c.significant << " digits";
    }
}

TEST(NumbersTest, ShownTextsReadBackUnderACommaLocale) {
    test::ScopedLocale comma("de_DE.UTF-8");
    if (!comma.Available()) GTEST_SKIP() << "locale de_DE.UTF-8 missing (run scripts/setup)";
    // Proves that the comma is really in force; otherwise the checks below would pass without
    // testing anything.
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    EXPECT_EQ(FormatGeneral(1.5), "1.5");
    EXPECT_EQ(FormatFixed(1.5, 4), "1.5000");
    EXPECT_EQ(FormatGeneral(1.5e-7), "1.5E-7");
    EXPECT_EQ(ParseStrict("1.5"), 1.5);
    EXPECT_EQ(ParseStrict("1,5"), std::nullopt);
    EXPECT_EQ(ParseLax("2.25"), 2.25);
    std::string_view line = "0.5\t1.25\t";
    EXPECT_EQ(NextNumber(line), 0.5);
    EXPECT_EQ(NextNumber(line), 1.25);
}

}  // namespace
}  // namespace quorvel::platform
