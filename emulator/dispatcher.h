// Turns one decoded request into the model's operation and its reply (docs/protocol.md:
// inputs in the C declaration order, arrays element by element after their count; outputs in
// the same order after the code). Thread-safe: it holds no state of its own.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol.h"

namespace quorvel::emulator {

class ControllerModel;

// Reads a request's arguments in order. A read of the wrong kind, past the end or out of the
// type's range marks the arguments bad; Check() then reports it.
class ArgReader {
public:
    explicit ArgReader(const std::vector<protocol::Value>& args) : args_(args) {}

    std::string Text();
    int Int();
    int UnsignedShort();
    double Float();  // a whole number is taken as its float value
    std::vector<double> Floats(int count);
    std::vector<int> Ints(int count);
    // The names of a "count, names joined by blanks" pair.
    std::vector<std::string> Names();

    // 0 when every argument was read with its kind; kErrorBadArguments when one was missing,
    // of another kind or left over; kErrorOutOfRange for a float that is not finite.
    int Check() const;

private:
    const protocol::Value* Next();

    const std::vector<protocol::Value>& args_;
    std::size_t next_ = 0;
    bool bad_ = false;
    bool notFinite_ = false;
};

class Dispatcher {
public:
    struct Result {
        protocol::Reply reply;
        bool reboot = false;  // the controller reboots once the reply is sent
    };

    explicit Dispatcher(ControllerModel& model);

    // Motions return when they have ended.
    Result Handle(const protocol::Request& request) const;
    bool Handles(std::string_view name) const { return handlers_.contains(name); }

private:
    using Values = std::vector<protocol::Value>;
    // Reads the inputs, carries the operation out, appends the outputs; returns the code.
    using Handler = std::function<int(ArgReader&, Values*)>;

    void AddStatusOperations();
    void AddGroupOperations();
    void AddMotionOperations();
    void AddParameterOperations();
    void AddCorrectorOperations();
    void AddIoOperations();
    void AddServiceOperations();
    template <class Parameters, std::size_t N>
    void AddParameterPair(const std::string& name,
                          int (ControllerModel::*get)(const std::string&, Parameters*),
                          int (ControllerModel::*set)(const std::string&, const Parameters&),
                          const std::array<double Parameters::*, N>& fields);

    ControllerModel& model_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace quorvel::emulator
