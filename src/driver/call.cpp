/*
 * Turns C arguments into wire values, runs one request over the link of a socket id and writes the
 * reply values back through the caller's pointers. The builders just record whether an argument is
 * usable; Call refuses invalid ones before it looks up the link, so a bad argument is reported
 * ahead of a bad socket id. A success reply is matched against the outputs in full before the
 * first store, so a mismatch leaves the caller's memory as it was. The reply limit is an atomic
 * shared by the calls of all threads.
 */
#include "driver/call.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "driver/link.h"
#include "driver/socket_table.h"
#include "driver/xps_driver.h"

namespace quorvel::driver {
namespace {

constexpr int kDefaultReplyLimitMs = 10000;
std::atomic<int> replyLimitMs{kDefaultReplyLimitMs};  // wait of non-motion calls, ms

Input Invalid() {
    return Input{{}, false};
}

bool IsCount(int count) {
    return count >= 1 && count <= kMaxCount;
}

template <typename T>
Input Elements(const T* values, int count) {
    if (values == nullptr || !IsCount(count)) return Invalid();
    Input input;
    for (int i = 0; i < count; ++i) {
        // Whole numbers are widened explicitly so that they land in the 64-bit alternative of
        // Value, the one IsWhole looks for.
        if constexpr (std::is_integral_v<T>) {
            input.values.emplace_back(std::int64_t{values[i]});
        } else {
            input.values.emplace_back(values[i]);
        }
    }
    return input;
}

template <typename T>
Output Targets(T* values, int count) {
    // max() keeps a negative count from turning into a huge size_t: a count of -3 is stored as 0,
    // and the output is marked invalid.
    return Output{values, static_cast<std::size_t>(std::max(count, 0)),
                  values != nullptr && IsCount(count)};
}

// Merges several lambdas into one visitor; overload resolution picks the one for the held
// alternative, and an alternative that no lambda accepts does not compile.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 14 (the fuzz build) does not deduce aggregate template arguments by itself.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The kind must match before the range counts: 2.0 is refused, and for an unsigned short target
// 65535 passes while 65536 does not.
bool IsWhole(const protocol::Value& value, std::int64_t low, std::int64_t high) {
    const auto* whole = std::get_if<std::int64_t>(&value);
    return whole != nullptr && *whole >= low && *whole <= high;
}

// Whether one reply value has the kind and range the target takes.
bool Fits(const Output& output, const protocol::Value& value) {
    // Kinds are not converted: a double target refuses the whole number 2 and takes 2.0.
    return std::visit(Overloaded{
                          [&](int*) { return IsWhole(value, INT32_MIN, INT32_MAX); },
                          [&](unsigned short*) { return IsWhole(value, 0, UINT16_MAX); },
                          [&](double*) { return std::holds_alternative<double>(value); },
                          [&](TextBuffer) { return std::holds_alternative<std::string>(value); },
                      },
                      output.target);
}

// Needs a value that Fits has accepted for this output: std::get throws on another kind, and the
// narrowing casts would change a number out of range.
void Store(const Output& output, std::size_t index, const protocol::Value& value) {
    std::visit(
        Overloaded{
            [&](int* target) { target[index] = static_cast<int>(std::get<std::int64_t>(value)); },
            [&](unsigned short* target) {
                target[index] = static_cast<unsigned short>(std::get<std::int64_t>(value));
            },
            [&](double* target) { target[index] = std::get<double>(value); },
            [&](TextBuffer target) {
                const std::string& text = std::get<std::string>(value);
                // A long text is cut, not refused: with size 8, a text of 10 bytes gives 7 bytes
                // and the NUL at index 7. The size is at least 1 here, because Call rejects an
                // output that TextOut marked invalid, so size - 1 cannot wrap.
                std::size_t length = std::min(text.size(), target.size - 1);
                std::memcpy(target.data, text.data(), length);
                target.data[length] = '\0';
            },
        },
        output.target);
}

// Runs `action(output, index, value)` over the reply values in output order; false at the first
// one it refuses. The values must be exactly as many as the outputs take.
template <typename Action>
bool ForEachValue(std::initializer_list<Output> outputs, const std::vector<protocol::Value>& values,
                  Action action) {
    // Runs on across the outputs: with counts 1 and 3, the first output gets value 0 and the
    // second gets values 1 to 3.
    std::size_t next = 0;
    for (const Output& output : outputs) {
        for (std::size_t i = 0; i < output.count; ++i, ++next) {
            if (next >= values.size() || !action(output, i, values[next])) return false;
        }
    }
    return next == values.size();
}

// A success carries exactly the values the outputs take; a refusal carries none, and never one
// of the driver's own codes, which would claim a fault of this side (a lost connection) that
// did not happen.
int Unpack(const protocol::Reply& reply, std::initializer_list<Output> outputs) {
    if (reply.code != 0) {
        const bool refusal = reply.values.empty() && DriverErrorText(reply.code) == nullptr;
        return refusal ? reply.code : kDriverErrorBadReply;
    }
    auto fits = [](const Output& output, std::size_t, const protocol::Value& value) {
        return Fits(output, value);
    };
    if (!ForEachValue(outputs, reply.values, fits)) return kDriverErrorBadReply;
    // The result can be ignored: the same walk has just succeeded, and this action refuses
    // nothing.
    ForEachValue(outputs, reply.values,
                 [](const Output& output, std::size_t i, const protocol::Value& value) {
                     Store(output, i, value);
                     return true;
                 });
    return 0;
}

}  // namespace

Input Text(const char* text) {
    if (text == nullptr) return Invalid();
    return Input{{std::string(text)}};
}
Input Int(int value) {
    return Input{{std::int64_t{value}}};
}
Input Count(int count) {
    return IsCount(count) ? Int(count) : Invalid();
}
Input Float(double value) {
    return Input{{value}};
}
Input Floats(const double* values, int count) {
    return Elements(values, count);
}
Input Ints(const int* values, int count) {
    return Elements(values, count);
}

Output IntOut(int* value) {
    return Targets(value, 1);
}
Output UShortOut(unsigned short* value) {
    return Targets(value, 1);
}
Output FloatOut(double* value) {
    return Targets(value, 1);
}
Output FloatsOut(double* values, int count) {
    return Targets(values, count);
}
Output IntsOut(int* values, int count) {
    return Targets(values, count);
}
Output TextOut(char* text, std::size_t size) {
    return Output{TextBuffer{text, size}, 1, text != nullptr && size > 0};
}

int Call(int socketId, const char* name, std::initializer_list<Input> inputs,
         std::initializer_list<Output> outputs, Wait wait) {
    std::vector<protocol::Value> args;
    for (const Input& input : inputs) {
        if (!input.valid) return kDriverErrorBadArgument;
        args.insert(args.end(), input.values.begin(), input.values.end());
    }
    if (!std::all_of(outputs.begin(), outputs.end(), [](const Output& o) { return o.valid; }))
        return kDriverErrorBadArgument;
    // The shared pointer keeps the link alive through the wait, even if the table lets go of it
    // meanwhile.
    std::shared_ptr<Link> link = SocketTable::Instance().Find(socketId);
    if (!link) return kDriverErrorBadSocket;
    std::optional<std::chrono::milliseconds> replyWait;
    if (wait == Wait::kReplyLimit) replyWait = std::chrono::milliseconds(ReplyLimit());
    protocol::Reply reply;
    if (int error = link->Exchange(socketId, name, std::move(args), replyWait, &reply))
        return error;
    return Unpack(reply, outputs);
}

void SetReplyLimit(int milliseconds) {
    // Zero and negative limits become 1 ms; they do not mean an unlimited wait.
    replyLimitMs.store(std::max(milliseconds, 1));
}
int ReplyLimit() {
    return replyLimitMs.load();
}

// Unpack relies on the nullptr to tell the controller's codes from the driver's own, so a new
// driver code needs its case here, or a reply carrying it would pass as a refusal.
const char* DriverErrorText(int code) {
    switch (code) {
        case kDriverErrorBadSocket:
            return "Driver: no open connection with this socket id";
        case kDriverErrorConnectionLost:
            return "Driver: connection to the controller lost";
        case kDriverErrorTimeout:
            return "Driver: no reply from the controller in time";
        case kDriverErrorBadReply:
            return "Driver: malformed or mismatched reply from the controller";
        case kDriverErrorReplyTooLong:
            return "Driver: reply from the controller too long";
        case kDriverErrorBadArgument:
            return "Driver: invalid argument, request not sent";
        case kDriverErrorRequestTooLong:
            return "Driver: request too long, not sent";
        default:
            return nullptr;
    }
}

}  // namespace quorvel::driver
