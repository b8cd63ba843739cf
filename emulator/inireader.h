// A read-only INI text: "[section]" lines, "key = value" lines, ";" and "#" comment lines.
// Section and key names match without regard to case; names and values are trimmed. When a key
// repeats in a section, the first one counts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::emulator {

class IniReader {
public:
    explicit IniReader(std::string_view text);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

private:
    // lower-case "section" and "key" → trimmed value
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

std::string_view Trim(std::string_view text);
std::string ToLower(std::string_view text);

}  // namespace quorvel::emulator
