/*
 * Turns the folder text a client sends into an absolute FTP path, and that into a real path below
 * the served root. The first step works on text alone and refuses to climb above "/". The second
 * asks the file system, so a link that leads out of the root is refused as well.
 */
#include "emulator/ftp/ftppaths.h"

#include <algorithm>
#include <vector>

namespace quorvel::emulator {

namespace {

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    // The added '/' ends the last part, so it needs no flush after the loop: "Admin\Config//x"
    // gives Admin, Config and x.
    for (char c : text + '/') {
        if (c != '/' && c != '\\') {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    return parts;
}

}  // namespace

std::optional<std::string> ResolveFtpPath(const std::string& current, const std::string& argument) {
    const bool absolute = !argument.empty() && (argument[0] == '/' || argument[0] == '\\');
    std::vector<std::string> parts = absolute ? std::vector<std::string>{} : Split(current);
    for (const std::string& part : Split(argument)) {
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string path;
    for (const std::string& part : parts) {
        path += '/' + part;
    }
    return path.empty() ? "/" : path;
}

std::optional<std::filesystem::path> RealPathWithin(const std::filesystem::path& root,
                                                    const std::string& ftpPath) {
    std::error_code error;
    // The relative path is appended because an absolute right side would replace the root;
    // weakly_canonical accepts a missing tail, as uploads and new folders need.
    const std::filesystem::path real = std::filesystem::weakly_canonical(
        root / std::filesystem::path(ftpPath).relative_path(), error);
    if (error) {
        return std::nullopt;
    }
    // Component-wise, so that "/srv/root2" is not taken to be inside "/srv/root".
    const auto [rootEnd, realEnd] =
        std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end()) {
        return std::nullopt;
    }
    return real;
}

std::string QuoteFtpPath(const std::string& ftpPath) {
    std::string quoted;
    for (char c : ftpPath) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted;
}

}  // namespace quorvel::emulator
