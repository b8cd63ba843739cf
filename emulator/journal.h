// The request journal: one line per request as received, "<connection> <Name> <arguments as on
// the wire>", flushed at once. Thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel::emulator {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Starts a new journal file, replacing an old one. False with *error on failure.
    bool Open(const std::filesystem::path& file, std::string* error);
    // `request` is the frame after its sequence number. Does nothing when no file is open.
    void Write(int connection, std::string_view request);

private:
    std::mutex mutex_;  // guards file_ and the order of lines
    std::FILE* file_ = nullptr;
};

}  // namespace quorvel::emulator
