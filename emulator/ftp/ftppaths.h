// Paths of the emulator's FTP server: the folder texts clients send, resolved against the
// current folder and kept inside the served root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::emulator {

// The absolute folder text ("/Admin/Config") that `argument` names from `current`. "\" counts
// as a separator as "/" does; "." and empty parts are dropped; ".." goes one up. nullopt when
// ".." would leave the root.
std::optional<std::string> ResolveFtpPath(const std::string& current, const std::string& argument);

// The real path of `ftpPath` (from ResolveFtpPath) below `root` (canonical), with every link
// followed; nullopt when it ends outside the root.
std::optional<std::filesystem::path> RealPathWithin(const std::filesystem::path& root,
                                                    const std::string& ftpPath);

// Doubles every quote, as a 257 reply needs.
std::string QuoteFtpPath(const std::string& ftpPath);

}  // namespace quorvel::emulator
