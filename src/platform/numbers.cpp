/*
 * Turns number texts into values and values into texts, without regard to the locale. Reading a
 * double goes through ScanNumber, which finds how far a number reaches, and ConvertNumber, which
 * hands the accepted text to from_chars; the integer readers bypass both and add up digits in
 * DigitsValue. Writing lets to_chars do the rounding, takes its text apart into a Decimal and lays
 * those digits out again in plain or exponent form. Nothing is kept between calls; the one thing
 * changed for a caller is the view that NextNumber moves along.
 */
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quorvel::platform {
namespace {

constexpr char kBlank = ' ';
// Digits that to_chars can give a double without inventing any.
constexpr int kMaxSignificant = 17;
constexpr int kMaxDecimals = 40;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSign(char c) {
    return c == '+' || c == '-';
}

std::size_t SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == kBlank) ++i;
    return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}

// The two ends differ when a number breaks off: "1.5E+" has pieceEnd 5 but validEnd 3, and "-" has
// pieceEnd 1 and validEnd 0. Callers compare them, or compare validEnd with the text's size, to
// refuse such pieces.
struct NumberScan {
    std::size_t pieceEnd = 0;  // first character that cannot continue the number
    std::size_t validEnd = 0;  // end of the longest complete number at the start; 0 when none
};

// One pass over [sign] digits [. digits] [E [sign] digits] from the start of the text.
NumberScan ScanNumber(std::string_view text) {
    NumberScan scan;
    std::size_t i = 0;
    if (i < text.size() && IsSign(text[i])) ++i;
    const std::size_t intEnd = SkipDigits(text, i);
    bool mantissaDigits = intEnd > i;
    i = intEnd;
    if (mantissaDigits) scan.validEnd = i;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracEnd = SkipDigits(text, i + 1);
        // Digits on either side of the point are enough: "5." and ".5" are complete numbers, while
        // a lone "." moves pieceEnd to 1 and leaves validEnd at 0.
        mantissaDigits = mantissaDigits || fracEnd > i + 1;
        i = fracEnd;
        if (mantissaDigits) scan.validEnd = i;
    }
    scan.pieceEnd = i;
    // An exponent counts only after mantissa digits, so "e5" ends at once with pieceEnd 0.
    if (mantissaDigits && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t expStart = i + 1;
        if (expStart < text.size() && IsSign(text[expStart])) ++expStart;
        const std::size_t expEnd = SkipDigits(text, expStart);
        scan.pieceEnd = expEnd;
        if (expEnd > expStart) scan.validEnd = expEnd;
    }
    return scan;
}

// `number` is a complete number text as ScanNumber accepts it.
std::optional<double> ConvertNumber(std::string_view number) {
    // from_chars accepts a leading minus but not a plus, which ScanNumber lets through.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A value too large or too small for a double comes back as result_out_of_range and ends here
    // as nullopt.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Saturates at one past INT_MAX, so that a minus sign still reaches INT_MIN.
std::int64_t DigitsValue(std::string_view text, std::size_t i) {
    constexpr std::int64_t kLimit = std::int64_t{INT_MAX} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Once at the limit the value stays there however many digits follow, so the product
        // cannot overflow 64 bits. "9999999999" stops at 2147483648, which ClampToInt turns into
        // INT_MAX, or into INT_MIN after a minus sign.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    return value;
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// value = ±d1.d2d3… × 10^exponent; digits without trailing zeros, "0" for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Power of ten of the first digit: 12.5 is "125" with exponent 1, and 0.05 is "5" with
    // exponent -2.
    int exponent = 0;
};

// Restores the rule that digits neither start nor end with a zero, except for "0" itself. Each
// leading zero removed lowers the exponent by one: "0050" with exponent 0, read from "0.050",
// becomes "5" with exponent -2.
void TrimDigits(Decimal& decimal) {
    const std::size_t first = decimal.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        // Zero keeps its sign here; SignOf leaves it out when the text is built.
        decimal = Decimal{decimal.negative, "0", 0};
        return;
    }
    decimal.exponent -= static_cast<int>(first);
    decimal.digits.erase(0, first);
    decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
}

bool IsZero(const Decimal& decimal) {
    return decimal.digits == "0";
}

// Reads a to_chars text, "-12.50" or "1.25e+01", into a Decimal.
Decimal ToDecimal(std::string_view text) {
    Decimal decimal;
    decimal.negative = !text.empty() && text.front() == '-';
    if (decimal.negative) text.remove_prefix(1);
    const std::size_t mark = text.find('e');
    const std::string_view mantissa = text.substr(0, mark);
    int exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view expText = text.substr(mark + 1);
        // to_chars writes "e+01", and from_chars refuses the plus for integers too.
        if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
        std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    }
    // Without a point the whole mantissa stands before it. "12.50" has its point at 2, so the
    // exponent is 0 + 2 - 1 = 1.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    for (char c : mantissa) {
        if (c != '.') decimal.digits.push_back(c);
    }
    decimal.exponent = exponent + static_cast<int>(point) - 1;
    TrimDigits(decimal);
    return decimal;
}

// Rounded to `significant` significant digits.
Decimal RoundSignificant(double value, int significant) {
    std::array<char, 64> buffer{};
    // Scientific form puts one digit before the point, hence one decimal fewer than significant
    // digits. With at most 17 of them the text takes up to 24 characters: sign, digits, point and
    // "e-308".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific, significant - 1);
    return ToDecimal(std::string_view(buffer.data(), result.ptr - buffer.data()));
}

// Rounded to `decimals` digits after the point; |value| is below 1E17 here.
Decimal RoundDecimals(double value, int decimals) {
    // Room for the sign, the point and the digits before it, plus the decimals. The size holds
    // only while callers keep decimals within kMaxDecimals and the value below the stated bound.
    std::array<char, 24 + kMaxDecimals> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return ToDecimal(std::string_view(buffer.data(), result.ptr - buffer.data()));
}

std::string SignOf(const Decimal& decimal) {
    // A negative value rounded away shows no minus: -0.004 with two decimals reads "0.00".
    return decimal.negative && !IsZero(decimal) ? "-" : "";
}

std::string ExponentForm(const Decimal& decimal) {
    std::string text = SignOf(decimal) + decimal.digits.substr(0, 1);
    if (decimal.digits.size() > 1) text += "." + decimal.digits.substr(1);
    return text + "E" + std::to_string(decimal.exponent);
}

// Plain positional form with at least `minDecimals` digits after the point.
std::string PlainForm(const Decimal& decimal, int minDecimals) {
    std::string whole;
    std::string fraction;
    if (decimal.exponent >= 0) {
        const auto wholeCount = static_cast<std::size_t>(decimal.exponent) + 1;
        whole = decimal.digits.substr(0, wholeCount);
        // Fills the places between the last kept digit and the point: "15" with exponent 3 becomes
        // "1500".
        whole.resize(wholeCount, '0');
        if (decimal.digits.size() > wholeCount) fraction = decimal.digits.substr(wholeCount);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0');
        fraction += decimal.digits;
    }
    // Pads but never cuts, so the Decimal must already be rounded to the wanted places.
    if (fraction.size() < static_cast<std::size_t>(minDecimals)) {
        fraction.resize(static_cast<std::size_t>(minDecimals), '0');
    }
    return SignOf(decimal) + whole + (fraction.empty() ? "" : "." + fraction);
}

// Has to run before any Decimal is made: to_chars writes letters for these values, and ToDecimal
// would take them for digits.
std::optional<std::string> NonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return std::nullopt;
}

}  // namespace

std::optional<double> ParseStrict(std::string_view text) {
    text.remove_prefix(SkipBlanks(text));
    const NumberScan scan = ScanNumber(text);
    // The number must reach the end of the text, so a trailing blank is refused as well as a
    // broken exponent: "1e" has validEnd 1 but size 2.
    if (scan.validEnd == 0 || scan.validEnd != text.size()) return std::nullopt;
    return ConvertNumber(text);
}

double ParseLax(std::string_view text) {
    return ParseStrict(text).value_or(0);
}

int LeadingInteger(std::string_view text) {
    std::size_t i = SkipBlanks(text);
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && IsSign(text[i])) ++i;
    const std::int64_t magnitude = DigitsValue(text, i);
    return ClampToInt(negative ? -magnitude : magnitude);
}

int LeadingDigits(std::string_view text) {
    return ClampToInt(DigitsValue(text, 0));
}

std::optional<double> NextNumber(std::string_view& rest) {
    const NumberScan scan = ScanNumber(rest);
    const std::string_view piece = rest.substr(0, scan.pieceEnd);
    // A last number stays in `rest`, so an empty `rest` is no end mark: "1.5,2" leaves "2" after
    // the first call and after each further one. Callers have to know how many numbers they want.
    if (scan.pieceEnd < rest.size()) rest.remove_prefix(scan.pieceEnd + 1);
    if (scan.validEnd == 0 || scan.validEnd != piece.size()) return std::nullopt;
    return ConvertNumber(piece);
}

std::optional<double> LeadingNumber(std::string_view text) {
    // `text` is this function's own copy of the view, so the caller's view does not move.
    return NextNumber(text);
}

std::string FormatGeneral(double value) {
    if (auto special = NonFiniteText(value)) return *special;
    const Decimal decimal = RoundSignificant(value, 15);
    // Tested on the rounded value: 999999999999999.9 rounds up to exponent 15 and reads "1E15".
    if (decimal.exponent < -4 || decimal.exponent >= 15) return ExponentForm(decimal);
    return PlainForm(decimal, 0);
}

std::string FormatFixed(double value, int decimals, int significant) {
    if (auto special = NonFiniteText(value)) return *special;
    // Both clamps keep the to_chars buffers large enough and the precision from going negative.
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    significant = std::clamp(significant, 1, kMaxSignificant);
    const Decimal bySignificant = RoundSignificant(value, significant);
    // exponent + 1 is the count of digits before the point. 1234567 with 6 significant digits has
    // 7 of them and reads "1.23457E6".
    if (bySignificant.exponent + 1 > significant) return ExponentForm(bySignificant);
    // Round once, at whichever limit cuts first: the last significant digit or the last decimal.
    const bool significantCutsFirst = bySignificant.exponent - significant + 1 > -decimals;
    const Decimal rounded = significantCutsFirst ? bySignificant : RoundDecimals(value, decimals);
    return PlainForm(rounded, decimals);
}

}  // namespace quorvel::platform
