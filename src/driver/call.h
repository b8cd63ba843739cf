// The one path of every controller operation: check the arguments, send them, wait for the reply,
// check it against what the operation returns, and store the outputs.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <variant>
#include <vector>

#include "driver/protocol.h"

namespace quorvel::driver {

// One C argument as its wire values; invalid when the request cannot carry it.
struct Input {
    std::vector<protocol::Value> values;
    bool valid = true;
};

Input Text(const char* text);  // invalid when null
Input Int(int value);
Input Count(int count);  // an array length, 1 … kMaxCount
Input Float(double value);
Input Floats(const double* values, int count);  // invalid when null or count is out of range
Input Ints(const int* values, int count);

constexpr int kMaxCount = 8;  // positioners in a group, I/O names in one call

struct TextBuffer {
    char* data;
    std::size_t size;  // bytes, the NUL included
};

// Where reply values go: `count` values of the pointer's kind.
struct Output {
    std::variant<int*, unsigned short*, double*, TextBuffer> target;
    std::size_t count = 1;
    bool valid = true;
};

Output IntOut(int* value);
Output UShortOut(unsigned short* value);
Output FloatOut(double* value);
Output FloatsOut(double* values, int count);
Output IntsOut(int* values, int count);
Output TextOut(char* text, std::size_t size);  // invalid when null or size is 0

enum class Wait {
    kReplyLimit,  // give up after the reply limit
    kMotionEnd,   // as long as the connection lives: the reply comes when the motion ends
};

// 0 with every output stored, the controller's code, or a driver error code (no output touched).
int Call(int socketId, const char* name, std::initializer_list<Input> inputs,
         std::initializer_list<Output> outputs = {}, Wait wait = Wait::kReplyLimit);

void SetReplyLimit(int milliseconds);
int ReplyLimit();

// The text of one of the driver's own codes, or nullptr for any other code.
const char* DriverErrorText(int code);

}  // namespace quorvel::driver
