/*
 * Writes requests as lines to a file that Open starts and the destructor closes, with one mutex
 * shared by Open and Write.
 */
#include "emulator/journal.h"

#include <cerrno>
#include <cstring>

namespace quorvel::emulator {

Journal::~Journal() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Journal::Open(const std::filesystem::path& file, std::string* error) {
    std::lock_guard lock(mutex_);
    // A second Open ends the current journal first; if the new file then cannot be made, file_ is
    // null and Write drops its lines.
    if (file_ != nullptr) std::fclose(file_);
    // Binary: on Windows a text stream would end each line with CR LF.
    file_ = std::fopen(file.string().c_str(), "wb");
    if (file_ == nullptr) {
        *error = "cannot write the journal " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Journal::Write(int connection, std::string_view request) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::string line = std::to_string(connection) + ' ';
    line.append(request);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

}  // namespace quorvel::emulator
