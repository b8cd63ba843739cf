// What both codec fuzz targets check: any byte stream, cut into feeds of any size, goes through
// the frame reader and the decoder without harm, and every frame that decodes re-encodes to one
// line that decodes to the same message and encodes to the same bytes again.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol.h"

namespace quorvel::protocol::fuzz {

// Floats compare by their bits (so -0.0 differs from 0.0); any NaN equals any NaN, since its
// payload is not carried.
inline bool Same(const Value& a, const Value& b) {
    const auto* x = std::get_if<double>(&a);
    const auto* y = std::get_if<double>(&b);
    if (x == nullptr || y == nullptr) return a == b;
    if (std::isnan(*x) || std::isnan(*y)) return std::isnan(*x) && std::isnan(*y);
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
}

inline bool Same(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i])) return false;
    }
    return true;
}

inline bool Same(const Request& a, const Request& b) {
    return a.seq == b.seq && a.name == b.name && Same(a.args, b.args);
}

inline bool Same(const Reply& a, const Reply& b) {
    return a.seq == b.seq && a.name == b.name && a.code == b.code && Same(a.values, b.values);
}

template <typename Message>
void CheckRoundTrip(const Message& message, std::string (*encode)(const Message&),
                    std::optional<Message> (*decode)(std::string_view, std::string*)) {
    const std::string frame = encode(message);
    if (frame.empty() || frame.find('\n') != frame.size() - 1) std::abort();
    std::string error;
    auto again = decode(std::string_view(frame).substr(0, frame.size() - 1), &error);
    if (!again || !Same(message, *again) || encode(*again) != frame) std::abort();
}

// The first byte sets the feed size (1 … 256 bytes); the rest is the stream.
template <typename Message>
int FuzzStream(const std::uint8_t* data, std::size_t size, std::string (*encode)(const Message&),
               std::optional<Message> (*decode)(std::string_view, std::string*)) {
    if (size == 0) return 0;
    const std::size_t feed = std::size_t{data[0]} + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    FrameReader reader;
    std::string line;
    for (std::size_t at = 0; at < length; at += feed) {
        reader.Feed(bytes + at, std::min(feed, length - at));
        for (;;) {
            FrameReader::Result result = reader.Next(&line);
            if (result == FrameReader::Result::kNeedMore) break;
            if (result == FrameReader::Result::kOverflow) continue;
            if (line.size() >= kMaxFrame || line.find('\n') != std::string::npos) std::abort();
            std::string error;
            if (auto message = decode(line, &error)) CheckRoundTrip(*message, encode, decode);
        }
    }
    return 0;
}

}  // namespace quorvel::protocol::fuzz
