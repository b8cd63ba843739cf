// A fresh folder of this user's own under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::emulator {

// "<temp>/<prefix>-XXXXXX", made by this call and readable by its user only; empty on failure.
std::filesystem::path MakePrivateFolder(const std::string& prefix);

}  // namespace quorvel::emulator
