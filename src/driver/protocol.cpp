/*
 * Translates requests and replies to and from single text lines, and cuts a received byte stream
 * into such lines. A frame is a letter, a sequence number, a name, in replies a code, and then the
 * values, each after one space; a newline ends it, and newlines inside text values are escaped so
 * that they cannot end it early. Decoding moves one cursor forward, and the first failure ends it
 * with nullopt. FrameReader keeps partial input between calls: feed it bytes, then ask for lines
 * until it needs more.
 */
#include "driver/protocol.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace quorvel::protocol {
namespace {

constexpr std::size_t kMaxName = 64;
constexpr char kHex[] = "0123456789ABCDEF";
// Bytes written as a backslash and a letter, and their letters, position for position.
constexpr char kEscapedBytes[] = "\"\\\n\r\t";
constexpr char kEscapeLetters[] = "\"\\nrt";

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// The marks FormatDouble guarantees: a '.', an exponent, or "inf" / "nan" in any case.
bool LooksLikeFloat(std::string_view token) {
    return token.find_first_of(".eEnN") != std::string_view::npos;
}

void AppendText(std::string* out, std::string_view text) {
    out->push_back('"');
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, do not compare as below 0x20; they go out
    // unchanged.
    for (unsigned char c : text) {
        // A newline is found at index 2, whose letter is 'n'. strchr also finds the terminating
        // NUL, so a zero byte is excluded here and goes out as \x00 below.
        if (const char* letter = std::strchr(kEscapedBytes, c); letter != nullptr && c != 0) {
            out->push_back('\\');
            out->push_back(kEscapeLetters[letter - kEscapedBytes]);
        } else if (c < 0x20 || c == 0x7f) {
            // Two digits, high half first: byte 0x1F becomes \x1F.
            out->append("\\x");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0xf]);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

void AppendValue(std::string* out, const Value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        out->append(std::to_string(*i));
    } else if (const auto* d = std::get_if<double>(&value)) {
        out->append(FormatDouble(*d));
    } else {
        AppendText(out, std::get<std::string>(value));
    }
}

// Cursor over one frame; every Read* reports a clear error text on failure.
class Parser {
public:
    Parser(std::string_view line, std::string* error) : line_(line), error_(error) {}

    bool AtEnd() const { return pos_ == line_.size(); }

    bool Fail(const std::string& why) {
        if (error_ != nullptr) *error_ = why + " at byte " + std::to_string(pos_);
        return false;
    }

    // On a mismatch the cursor stays put, so the error names the offending byte.
    bool Expect(char c) {
        if (pos_ < line_.size() && line_[pos_] == c) {
            ++pos_;
            return true;
        }
        return Fail(std::string("expected '") + c + "'");
    }

    bool ReadSeq(std::uint32_t* seq) {
        std::string_view token = Token();
        // from_chars takes no sign or leading space for an unsigned number and reports 4294967296
        // as out of range; comparing `end` refuses trailing characters, as in "12x".
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *seq);
        if (token.empty() || ec != std::errc() || end != token.data() + token.size())
            return Fail("bad sequence number");
        return true;
    }

    bool ReadCode(std::int32_t* code) {
        std::string_view token = Token();
        // Unlike the sequence number, a code may start with a minus; a plus is refused.
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *code);
        if (token.empty() || ec != std::errc() || end != token.data() + token.size())
            return Fail("bad result code");
        return true;
    }

    bool ReadName(std::string* name) {
        std::string_view token = Token();
        if (token.empty() || token.size() > kMaxName || !IsNameStart(token[0])) {
            return Fail("bad operation name");
        }
        for (char c : token) {
            if (!IsNameChar(c)) return Fail("bad operation name");
        }
        name->assign(token);
        return true;
    }

    bool ReadValues(std::vector<Value>* values) {
        while (!AtEnd()) {
            // Exactly one space goes before each value: a second or a trailing space leaves an
            // empty token, which ReadValue refuses. No values at all is valid.
            if (!Expect(' ')) return false;
            Value value;
            if (!ReadValue(&value)) return false;
            values->push_back(std::move(value));
        }
        return true;
    }

private:
    std::string_view Token() {
        std::size_t end = line_.find(' ', pos_);
        if (end == std::string_view::npos) end = line_.size();
        std::string_view token = line_.substr(pos_, end - pos_);
        pos_ = end;
        return token;
    }

    bool ReadValue(Value* value) {
        // Text is read before any token is cut, because it may contain spaces.
        if (pos_ < line_.size() && line_[pos_] == '"') return ReadText(value);
        std::string_view token = Token();
        if (token.empty()) return Fail("empty value");
        const char* first = token.data();
        const char* last = first + token.size();
        std::int64_t i = 0;
        auto [iend, iec] = std::from_chars(first, last, i);
        // "2" ends here as a whole number; for "2.0" the parse stops at the '.', so it goes on to
        // the float attempt.
        if (iec == std::errc() && iend == last) {
            *value = i;
            return true;
        }
        // A float always shows it is one, so an out-of-range whole number is an error rather
        // than silently becoming a float.
        double d = 0;
        auto [dend, dec] = std::from_chars(first, last, d);
        // 99999999999999999999 overflows 64 bits and parses as a double, but has no float mark and
        // is refused.
        if (dec == std::errc() && dend == last && LooksLikeFloat(token)) {
            *value = d;
            return true;
        }
        return Fail("bad number '" + std::string(token) + "'");
    }

    bool ReadText(Value* value) {
        ++pos_;  // opening quote
        std::string text;
        while (pos_ < line_.size()) {
            char c = line_[pos_++];
            if (c == '"') {
                *value = std::move(text);
                return true;
            }
            if (c != '\\') {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    return Fail("control byte in text");
                text.push_back(c);
                continue;
            }
            // A backslash as the last byte has nothing to escape, so the text counts as
            // unterminated.
            if (pos_ >= line_.size()) break;
            char e = line_[pos_++];
            if (const char* letter = std::strchr(kEscapeLetters, e); letter != nullptr && e != 0) {
                text.push_back(kEscapedBytes[letter - kEscapeLetters]);
            } else if (e == 'x') {
                if (!ReadHexByte(&text)) return false;
            } else {
                return Fail("unknown escape");
            }
        }
        return Fail("unterminated text");
    }

    // The two hex digits after "\\x".
    bool ReadHexByte(std::string* text) {
        unsigned byte = 0;
        if (pos_ + 2 > line_.size()) return Fail("short \\x escape");
        // Accepts digits of either case. For "4g" the parse succeeds after one digit, so `end` has
        // to be checked as well.
        auto [end, ec] = std::from_chars(line_.data() + pos_, line_.data() + pos_ + 2, byte, 16);
        if (ec != std::errc() || end != line_.data() + pos_ + 2) return Fail("bad \\x escape");
        pos_ += 2;
        text->push_back(static_cast<char>(byte));
        return true;
    }

    std::string_view line_;
    std::string* error_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string FormatDouble(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest form that reads back as the same double:
    // 0.1 gives "0.1", 2.0 gives "2" and gets its ".0" below.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // Keep a float recognisable as a float on the wire ("2" would read back as a whole number).
    if (!LooksLikeFloat(text)) text.append(".0");
    return text;
}

std::string EncodeValue(const Value& value) {
    std::string out;
    AppendValue(&out, value);
    return out;
}

std::string EncodeRequest(const Request& request) {
    std::string out = "Q " + std::to_string(request.seq) + ' ' + request.name;
    for (const Value& value : request.args) {
        out.push_back(' ');
        AppendValue(&out, value);
    }
    out.push_back('\n');
    return out;
}

std::string EncodeReply(const Reply& reply) {
    std::string out =
        "A " + std::to_string(reply.seq) + ' ' + reply.name + ' ' + std::to_string(reply.code);
    for (const Value& value : reply.values) {
        out.push_back(' ');
        AppendValue(&out, value);
    }
    out.push_back('\n');
    return out;
}

std::optional<Request> DecodeRequest(std::string_view line, std::string* error) {
    Parser parser(line, error);
    Request request;
    if (!parser.Expect('Q') || !parser.Expect(' ') || !parser.ReadSeq(&request.seq) ||
        !parser.Expect(' ') || !parser.ReadName(&request.name) ||
        !parser.ReadValues(&request.args)) {
        return std::nullopt;
    }
    return request;
}

std::optional<Reply> DecodeReply(std::string_view line, std::string* error) {
    Parser parser(line, error);
    Reply reply;
    if (!parser.Expect('A') || !parser.Expect(' ') || !parser.ReadSeq(&reply.seq) ||
        !parser.Expect(' ') || !parser.ReadName(&reply.name) || !parser.Expect(' ') ||
        !parser.ReadCode(&reply.code) || !parser.ReadValues(&reply.values)) {
        return std::nullopt;
    }
    return reply;
}

void FrameReader::Feed(const char* data, std::size_t size) {
    // With all earlier bytes consumed, the buffer restarts at offset 0 instead of growing behind
    // them.
    if (start_ > 0 && start_ == buffer_.size()) Clear();
    buffer_.append(data, size);
}

void FrameReader::Clear() {
    // discarding_ is left alone: Next sets it just before calling this and needs it afterwards.
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
}

FrameReader::Result FrameReader::Next(std::string* line) {
    for (;;) {
        // Starts where the last search ended, so a frame arriving in many pieces is not searched
        // again from its beginning.
        std::size_t newline = buffer_.find('\n', scanned_);
        if (newline == std::string::npos) {
            scanned_ = buffer_.size();
            // Still inside a line already reported as too long: its bytes are dropped without a
            // second report.
            if (discarding_) {
                Clear();
                return Result::kNeedMore;
            }
            // The limit counts the newline, so kMaxFrame bytes without one already make the frame
            // too long.
            if (buffer_.size() - start_ >= kMaxFrame) {
                discarding_ = true;
                Clear();
                return Result::kOverflow;
            }
            if (start_ > kMaxFrame) {  // keep the buffer from growing with consumed bytes
                buffer_.erase(0, start_);
                // The offsets count from the start of the buffer, so both must move back by the
                // erased length.
                scanned_ -= start_;
                start_ = 0;
            }
            return Result::kNeedMore;
        }
        const std::size_t begin = start_;
        // Moved before the length check, so that a refused line is skipped whole and the next call
        // starts behind it.
        start_ = scanned_ = newline + 1;
        // This newline ends the line being dropped; what stands before it is a tail, not a frame.
        if (discarding_) {
            discarding_ = false;
            continue;
        }
        // A long line whose newline is already in the buffer needs no discarding, since its end is
        // known.
        if (newline + 1 - begin > kMaxFrame) return Result::kOverflow;
        std::size_t end = newline;
        // A line ending in "\r\n" is accepted too; the caller gets it without either byte.
        if (end > begin && buffer_[end - 1] == '\r') --end;
        line->assign(buffer_, begin, end - begin);
        return Result::kFrame;
    }
}

}  // namespace quorvel::protocol
