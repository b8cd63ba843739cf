#include "emulator/privatefolder.h"

#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <cstdlib>
#endif

namespace quorvel::emulator {
namespace fs = std::filesystem;

#ifdef _WIN32
// Windows has no mkdtemp; a user's temporary folder is private to the user already, so a name
// nobody took yet is enough.
fs::path MakePrivateFolder(const std::string& prefix) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = base / (prefix + "-" + std::to_string(random() % 1000000));
        if (fs::create_directory(folder, error)) return folder;
        if (error) return {};
    }
    return {};
}
#else
fs::path MakePrivateFolder(const std::string& prefix) {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    if (error || mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}
#endif

}  // namespace quorvel::emulator
