// Number texts as the program reads and shows them: always "." as decimal separator, whatever
// the locale. Qt callers pass text().toStdString() and show QString::fromStdString(...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The checked reading of an edit: leading blanks (spaces), an optional sign, digits holding at
// most one "." (digits may be missing on one side of it, not on both), an optional exponent (E or
// e, an optional sign, at least one digit), and nothing after. Anything else is nullopt, and so
// is a value out of the range of double (above 1.8E308, or a non-zero one below 4.9E-324).
std::optional<double> ParseStrict(std::string_view text);

// The unchecked conversion of command texts: the strict reading's value, and 0 for any text it
// refuses (empty and blank texts included). A typo such as "1,5" thus never moves an axis by a
// part of what was meant.
double ParseLax(std::string_view text);

// Leading blanks skipped, an optional sign, then the digits up to the first other character;
// 0 without digits. Clamped to the int range.
int LeadingInteger(std::string_view text);

// Only the digits at the very start of the text (no blanks, no sign); 0 without digits.
// Clamped to the int range. "  12" gives 0 here and 12 with LeadingInteger.
int LeadingDigits(std::string_view text);

// Number chain of controller text files. The number runs from the start of `rest` up to the
// first character that cannot continue it; that one character is dropped from `rest` before the
// next call. When all of `rest` is one number, it is the value and `rest` is left as it is, so a
// further call reads the same number again. A piece that is not a complete number (empty when
// `rest` starts with a blank or any other non-number character, "-", "1e") gives nullopt and
// its end character is dropped all the same: "1.5\t\t2" gives 1.5, nullopt, 2.
std::optional<double> NextNumber(std::string_view& rest);

// The number at the start of the text in the sense of NextNumber; nullopt when none.
std::optional<double> LeadingNumber(std::string_view text);

// At most 15 significant digits, no trailing zeros, exponent form ("1E-5", "1.5E15") when the
// decimal exponent is below -4 or at least 15. NaN and infinities read "NAN", "INF", "-INF".
std::string FormatGeneral(double value);

// Exactly `decimals` digits after "."; at most `significant` significant digits, the further
// ones shown as 0; exponent form (as in FormatGeneral, `significant` digits) only when more than
// `significant` digits precede the point. A value whose shown digits are all 0 has no sign.
std::string FormatFixed(double value, int decimals, int significant = 12);

}  // namespace quorvel::platform
