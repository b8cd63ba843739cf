/*
 * Parses INI text once, in the constructor, into a map keyed by lowercased section and key; Value
 * then normalises its arguments the same way, so lookups ignore case and surrounding blanks.
 */
#include "emulator/inireader.h"

#include <cctype>

namespace quorvel::emulator {

// The result points into the caller's buffer, which must outlive it.
std::string_view Trim(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string ToLower(std::string_view text) {
    std::string lower(text);
    // A negative char passed to tolower is undefined behaviour, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

IniReader::IniReader(std::string_view text) {
    std::string section;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // Without a closing bracket the previous section stays in force.
            if (close != std::string_view::npos) section = ToLower(Trim(line.substr(1, close - 1)));
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Splitting at the first '=' turns "Path = a=b" into "path" and "a=b"; on duplicates the
        // first entry wins.
        values_.try_emplace({section, ToLower(Trim(line.substr(0, equals)))},
                            Trim(line.substr(equals + 1)));
    }
}

std::optional<std::string> IniReader::Value(std::string_view section, std::string_view key) const {
    auto it = values_.find({ToLower(Trim(section)), ToLower(Trim(key))});
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel::emulator
