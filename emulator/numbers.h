// Numbers from command-line and control-port texts: the whole text, in range, or nothing.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvel::emulator {

// NaN and infinities fail the range check.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text, Number low, Number high) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !(value >= low && value <= high)) return std::nullopt;
    return value;
}

}  // namespace quorvel::emulator
