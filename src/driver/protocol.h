// Wire protocol between the driver library and a controller: one text line per request and per
// reply (docs/protocol.md). Shared by the driver and the emulator; depends on the standard
// library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::protocol {

// Longest frame, newline included. Longer input is an error, never a crash.
constexpr std::size_t kMaxFrame = 65536;

// One argument or reply value: a whole number, a 64-bit float or a text.
using Value = std::variant<std::int64_t, double, std::string>;

struct Request {
    std::uint32_t seq = 0;  // chosen by the sender, echoed by the reply
    std::string name;       // the operation's published name
    std::vector<Value> args;
};

struct Reply {
    std::uint32_t seq = 0;
    std::string name;
    std::int32_t code = 0;  // 0 success, else an error code
    std::vector<Value> values;
};

// Both return the whole frame with its final '\n'.
std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);

// Parse one frame without its '\n'. On failure return nullopt and say why in *error.
std::optional<Request> DecodeRequest(std::string_view line, std::string* error);
std::optional<Reply> DecodeReply(std::string_view line, std::string* error);

// Value texts as they stand on the wire.
std::string EncodeValue(const Value& value);
std::string FormatDouble(double value);  // shortest text that reads back exactly

// Splits a byte stream into frames. A line over kMaxFrame is reported once as an overflow and
// skipped up to its newline, so the stream stays usable after it.
class FrameReader {
public:
    enum class Result { kFrame, kNeedMore, kOverflow };

    void Feed(const char* data, std::size_t size);
    // On kFrame, *line holds the frame without its newline (and without a trailing '\r').
    Result Next(std::string* line);
    bool Empty() const { return buffer_.size() == start_; }

private:
    void Clear();

    std::string buffer_;
    std::size_t start_ = 0;    // first unread byte of buffer_
    std::size_t scanned_ = 0;  // buffer_ holds no newline from start_ up to here
    bool discarding_ = false;  // inside an over-long line, skipping to its newline
};

}  // namespace quorvel::protocol
