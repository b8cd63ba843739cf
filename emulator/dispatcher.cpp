/*
 * Maps operation names to handlers that read a request's arguments, call the controller model and
 * append the outputs. The constructor fills the handler table through the Add... methods, and
 * Handle then looks a request up by name and runs its handler on a fresh ArgReader. Read errors
 * are not reported where they happen: ArgReader remembers them and returns a harmless value, so a
 * handler reads its inputs in order and calls Check once, before it touches the model. A nonzero
 * code from Check or from the model becomes the reply's code, and the reply then carries no
 * values.
 */
#include "emulator/dispatcher.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "emulator/codes.h"
#include "emulator/controllermodel.h"
#include "emulator/inireader.h"

namespace quorvel::emulator {

using protocol::Value;

// The position stays put at the end of the arguments, so next_ never exceeds args_.size(); the
// subtractions in Floats and Ints rely on that. The pointer refers into the request's own vector,
// which must outlive the reader.
const Value* ArgReader::Next() {
    if (next_ >= args_.size()) {
        bad_ = true;
        return nullptr;
    }
    return &args_[next_++];
}

std::string ArgReader::Text() {
    const Value* value = Next();
    if (value != nullptr) {
        if (const auto* text = std::get_if<std::string>(value)) return *text;
    }
    // Reached for a wrong kind as well as for a missing argument, where Next has already set the
    // mark. An empty text that was really sent returns above and is valid.
    bad_ = true;
    return {};
}

int ArgReader::Int() {
    const Value* value = Next();
    if (value != nullptr) {
        const auto* whole = std::get_if<std::int64_t>(value);
        // The range is tested on the 64-bit value, before the cast, so that 3000000000 is marked
        // bad instead of turning into some other int.
        if (whole != nullptr && *whole >= std::numeric_limits<std::int32_t>::min() &&
            *whole <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<int>(*whole);
        }
    }
    bad_ = true;
    return 0;
}

int ArgReader::UnsignedShort() {
    const int value = Int();
    // When Int fails it returns 0, which passes this test, but bad_ is already set and Check still
    // reports it. A value such as 65536 or -1 counts as a bad argument, not as out of range.
    if (value >= 0 && value <= 0xFFFF) return value;
    bad_ = true;
    return 0;
}

double ArgReader::Float() {
    const Value* value = Next();
    double result = 0;
    if (value == nullptr) return 0;
    if (const auto* d = std::get_if<double>(value)) {
        result = *d;
    } else if (const auto* whole = std::get_if<std::int64_t>(value)) {
        result = static_cast<double>(*whole);
    } else {
        bad_ = true;
    }
    // Infinities and NaN get a mark of their own because Check gives them a different code. After
    // a wrong kind the result is still 0, so only bad_ is set.
    if (!std::isfinite(result)) notFinite_ = true;
    return result;
}

std::vector<double> ArgReader::Floats(int count) {
    std::vector<double> values;
    // The count comes from the request, so it is compared with what is left before anything is
    // read: with 5 arguments, 2 of them read, a count of 4 exceeds the remaining 3 and is bad. A
    // huge count therefore costs no loop. The sign is tested first, as a negative count would
    // become a very large size_t.
    if (count < 0 || static_cast<std::size_t>(count) > args_.size() - next_) {
        bad_ = true;
        return values;
    }
    for (int i = 0; i < count; ++i) values.push_back(Float());
    return values;
}

std::vector<int> ArgReader::Ints(int count) {
    std::vector<int> values;
    // The same bound as in Floats. On failure nothing is consumed and the result is empty, so
    // callers must not use it before Check.
    if (count < 0 || static_cast<std::size_t>(count) > args_.size() - next_) {
        bad_ = true;
        return values;
    }
    for (int i = 0; i < count; ++i) values.push_back(Int());
    return values;
}

std::vector<std::string> ArgReader::Names() {
    const int count = Int();
    const std::string text = Text();
    // joined is a view into text, so text has to live until the loop ends; the names themselves
    // are copies.
    std::string_view joined = Trim(text);
    std::vector<std::string> names;
    while (!joined.empty()) {
        std::size_t blank = joined.find(' ');
        names.emplace_back(joined.substr(0, blank));
        // For "A  B" the first pass stores "A" and trims the rest to "B"; the second finds no
        // blank, stores "B" and leaves an empty view. Without the trim the rest would begin with a
        // blank, find would return 0 and the loop would never get shorter. The npos case needs its
        // own start, because substr throws for a position past the end.
        joined = Trim(joined.substr(blank == std::string_view::npos ? joined.size() : blank));
    }
    // A negative count turns into a huge size_t here and so can't match. A count of 0 goes with a
    // blank text.
    if (names.size() != static_cast<std::size_t>(count)) bad_ = true;
    return names;
}

int ArgReader::Check() const {
    // Bad arguments take precedence over a float that is not finite. Comparing next_ with the size
    // also rejects surplus arguments, so a handler without inputs still has to call Check.
    if (bad_ || next_ != args_.size()) return kErrorBadArguments;
    return notFinite_ ? kErrorOutOfRange : 0;
}

namespace {

// In place, so that no variant temporary is moved (g++ 12 warns wrongly about those).
void Append(std::vector<Value>* out, std::int64_t value) {
    out->emplace_back(std::in_place_type<std::int64_t>, value);
}
void Append(std::vector<Value>* out, double value) {
    out->emplace_back(std::in_place_type<double>, value);
}
void Append(std::vector<Value>* out, std::string value) {
    out->emplace_back(std::in_place_type<std::string>, std::move(value));
}

void AppendFloats(const std::vector<double>& values, std::vector<Value>* out) {
    for (double value : values) Append(out, value);
}

}  // namespace

// The table is complete when the constructor returns and is only read afterwards, which is what
// lets several threads call Handle at once. Most handlers capture this, so a copied dispatcher
// would hold handlers that still work through the original. Registering a name twice would
// silently replace the earlier handler.
Dispatcher::Dispatcher(ControllerModel& model) : model_(model) {
    AddStatusOperations();
    AddGroupOperations();
    AddMotionOperations();
    AddParameterOperations();
    AddCorrectorOperations();
    AddIoOperations();
    AddServiceOperations();
}

Dispatcher::Result Dispatcher::Handle(const protocol::Request& request) const {
    Result result;
    result.reply.seq = request.seq;
    result.reply.name = request.name;
    auto it = handlers_.find(request.name);
    if (it == handlers_.end()) {
        result.reply.code = kErrorUnknownOperation;
        return result;
    }
    ArgReader in(request.args);
    result.reply.code = it->second(in, &result.reply.values);
    // Handlers append their outputs without looking at the model's code, so placeholders left by a
    // failed call are removed here.
    if (result.reply.code != 0) result.reply.values.clear();
    // Only a flag is set: the caller sends the reply first and then lets the controller reboot,
    // since rebooting drops the connection the reply goes out on.
    result.reboot = request.name == "Reboot" && result.reply.code == 0;
    return result;
}

void Dispatcher::AddStatusOperations() {
    // Builds a handler from a lookup that takes a code and returns an optional text; an empty
    // optional becomes kErrorUnknownCode. The lookup is copied into the handler, which outlives
    // this method.
    auto textOf = [](auto lookup) {
        return [lookup](ArgReader& in, Values* out) {
            const int code = in.Int();
            if (int bad = in.Check()) return bad;
            std::optional<std::string> text = lookup(code);
            if (!text) return kErrorUnknownCode;
            Append(out, *text);
            return 0;
        };
    };
    handlers_["ErrorStringGet"] = textOf(ErrorText);
    handlers_["GroupStatusStringGet"] = textOf(GroupStatusText);
    handlers_["PositionerHardwareStatusStringGet"] =
        textOf([](int bits) { return std::optional(HardwareStatusText(bits)); });

    handlers_["GroupStatusGet"] = [this](ArgReader& in, Values* out) {
        const std::string group = in.Text();
        if (int bad = in.Check()) return bad;
        int status = 0;
        const int code = model_.GroupStatus(group, &status);
        // The explicit std::int64_t is needed: a plain int converts equally well to the integer
        // and the double overload of Append, and the call would be ambiguous.
        Append(out, std::int64_t{status});
        return code;
    };
    handlers_["PositionerHardwareStatusGet"] = [this](ArgReader& in, Values* out) {
        const std::string positioner = in.Text();
        if (int bad = in.Check()) return bad;
        int bits = 0;
        const int code = model_.HardwareStatus(positioner, &bits);
        Append(out, std::int64_t{bits});
        return code;
    };
    handlers_["GroupPositionCurrentGet"] = [this](ArgReader& in, Values* out) {
        const std::string group = in.Text();
        const int count = in.Int();
        if (int bad = in.Check()) return bad;
        std::vector<double> positions;
        const int code = model_.CurrentPositions(group, count, &positions);
        AppendFloats(positions, out);
        return code;
    };
}

void Dispatcher::AddGroupOperations() {
    using Command = int (ControllerModel::*)(const std::string&);
    const std::pair<const char*, Command> commands[] = {
        {"GroupKill", &ControllerModel::GroupKill},
        {"GroupInitialize", &ControllerModel::GroupInitialize},
        {"GroupMoveAbort", &ControllerModel::GroupMoveAbort},
        {"GroupMotionEnable", &ControllerModel::GroupMotionEnable},
        {"GroupMotionDisable", &ControllerModel::GroupMotionDisable},
        {"GroupJogModeEnable", &ControllerModel::GroupJogModeEnable},
        {"GroupJogModeDisable", &ControllerModel::GroupJogModeDisable},
    };
    for (const auto& [name, command] : commands) {
        // The member pointer is copied into the handler, because the commands array is gone when
        // this method returns.
        handlers_[name] = [this, command = command](ArgReader& in, Values*) {
            const std::string group = in.Text();
            if (int bad = in.Check()) return bad;
            return (model_.*command)(group);
        };
    }
    handlers_["KillAll"] = [this](ArgReader& in, Values*) {
        if (int bad = in.Check()) return bad;
        return model_.KillAll();
    };
    handlers_["GroupJogParametersGet"] = [this](ArgReader& in, Values* out) {
        const std::string group = in.Text();
        const int count = in.Int();
        if (int bad = in.Check()) return bad;
        std::vector<double> velocities;
        std::vector<double> accelerations;
        const int code = model_.JogParameters(group, count, &velocities, &accelerations);
        // All velocities come first, then all accelerations: for two positioners v1, v2, a1, a2.
        // The Set operation takes them in the same order.
        AppendFloats(velocities, out);
        AppendFloats(accelerations, out);
        return code;
    };
    handlers_["GroupJogParametersSet"] = [this](ArgReader& in, Values*) {
        const std::string group = in.Text();
        const int count = in.Int();
        const std::vector<double> velocities = in.Floats(count);
        // One count serves both arrays. With a count of 2 and only three floats sent, the first
        // call takes two and this one finds one left, marks the arguments bad and returns an empty
        // vector, which the model never sees.
        const std::vector<double> accelerations = in.Floats(count);
        if (int bad = in.Check()) return bad;
        return model_.SetJogParameters(group, velocities, accelerations);
    };
}

void Dispatcher::AddMotionOperations() {
    // Waits for a motion only if it was started; a start that failed has nothing to wait for and
    // its code is returned at once. The wait blocks the thread that called Handle.
    auto await = [this](int code, const MotionHandle& motion) {
        return code != 0 ? code : model_.AwaitMotion(motion);
    };
    handlers_["GroupHomeSearch"] = [this, await](ArgReader& in, Values*) {
        const std::string group = in.Text();
        if (int bad = in.Check()) return bad;
        MotionHandle motion;
        // The order in which the two arguments are evaluated is unspecified. This works because
        // await takes motion by reference and reads it only after the start has filled it in;
        // passed by value, it could be copied while still empty.
        return await(model_.StartHomeSearch(group, &motion), motion);
    };
    // One handler body serves both names; relative is captured by value, so each handler keeps its
    // own setting.
    for (const bool relative : {false, true}) {
        const char* name = relative ? "GroupMoveRelative" : "GroupMoveAbsolute";
        handlers_[name] = [this, await, relative](ArgReader& in, Values*) {
            const std::string group = in.Text();
            const int count = in.Int();
            const std::vector<double> values = in.Floats(count);
            if (int bad = in.Check()) return bad;
            MotionHandle motion;
            return await(model_.StartMove(group, values, relative, &motion), motion);
        };
    }
    handlers_["MultipleAxesPVTExecution"] = [this, await](ArgReader& in, Values*) {
        const std::string group = in.Text();
        const std::string file = in.Text();
        const int executions = in.Int();
        if (int bad = in.Check()) return bad;
        MotionHandle motion;
        return await(model_.StartTrajectory(group, file, executions, &motion), motion);
    };
}

// Registers name + "Get" and name + "Set" from one list of member pointers. The order of fields is
// the order on the wire in both directions, so the two operations can't drift apart.
template <class Parameters, std::size_t N>
void Dispatcher::AddParameterPair(const std::string& name,
                                  int (ControllerModel::*get)(const std::string&, Parameters*),
                                  int (ControllerModel::*set)(const std::string&,
                                                              const Parameters&),
                                  const std::array<double Parameters::*, N>& fields) {
    handlers_[name + "Get"] = [this, get, fields](ArgReader& in, Values* out) {
        const std::string positioner = in.Text();
        if (int bad = in.Check()) return bad;
        Parameters values;
        const int code = (model_.*get)(positioner, &values);
        for (auto field : fields) Append(out, values.*field);
        return code;
    };
    handlers_[name + "Set"] = [this, set, fields](ArgReader& in, Values*) {
        const std::string positioner = in.Text();
        Parameters values;
        for (auto field : fields) values.*field = in.Float();
        if (int bad = in.Check()) return bad;
        return (model_.*set)(positioner, values);
    };
}

void Dispatcher::AddParameterOperations() {
    using S = SGammaParameters;
    using M = MotionDoneParameters;
    using F = NotchFilters;
    // Reordering a list changes the protocol for clients. Here the Set operation takes five
    // arguments: the positioner, then these four in this order.
    AddParameterPair(
        "PositionerSGammaParameters", &ControllerModel::SGamma, &ControllerModel::SetSGamma,
        std::array{&S::velocity, &S::acceleration, &S::minimumJerkTime, &S::maximumJerkTime});
    AddParameterPair("PositionerMotionDone", &ControllerModel::MotionDone,
                     &ControllerModel::SetMotionDone,
                     std::array{&M::positionWindow, &M::velocityWindow, &M::checkingTime,
                                &M::meanPeriod, &M::timeOut});
    AddParameterPair("PositionerCorrectorNotchFilters", &ControllerModel::Notch,
                     &ControllerModel::SetNotch,
                     std::array{&F::frequency1, &F::bandwidth1, &F::gain1, &F::frequency2,
                                &F::bandwidth2, &F::gain2});
}

void Dispatcher::AddCorrectorOperations() {
    handlers_["PositionerCorrectorTypeGet"] = [this](ArgReader& in, Values* out) {
        const std::string positioner = in.Text();
        if (int bad = in.Check()) return bad;
        std::string type;
        const int code = model_.CorrectorType(positioner, &type);
        Append(out, type);
        return code;
    };
    // Each type's operations are named after the type text.
    for (const CorrectorFamily& family : CorrectorFamilies()) {
        // The handlers keep this pointer, so the families must stay at the same address for as
        // long as the dispatcher is used.
        const CorrectorFamily* f = &family;
        handlers_[std::string(f->type) + "Get"] = [this, f](ArgReader& in, Values* out) {
            const std::string positioner = in.Text();
            if (int bad = in.Check()) return bad;
            CorrectorParameters values;
            const int code = model_.Corrector(positioner, *f, &values);
            Append(out, std::int64_t{values.closedLoopStatus});
            // Only the first count entries of the family's fields belong to this type. They follow
            // the closed-loop status, which travels as a whole number, and the Set operation reads
            // the same sequence.
            for (std::size_t i = 0; i < f->count; ++i) Append(out, values.*f->fields[i].member);
            return code;
        };
        handlers_[std::string(f->type) + "Set"] = [this, f](ArgReader& in, Values*) {
            const std::string positioner = in.Text();
            CorrectorParameters values;
            values.closedLoopStatus = in.Int();
            for (std::size_t i = 0; i < f->count; ++i) values.*f->fields[i].member = in.Float();
            if (int bad = in.Check()) return bad;
            return model_.SetCorrector(positioner, *f, values);
        };
    }
}

void Dispatcher::AddIoOperations() {
    handlers_["GPIODigitalGet"] = [this](ArgReader& in, Values* out) {
        const std::string name = in.Text();
        if (int bad = in.Check()) return bad;
        int value = 0;
        const int code = model_.DigitalGet(name, &value);
        Append(out, std::int64_t{value});
        return code;
    };
    handlers_["GPIODigitalSet"] = [this](ArgReader& in, Values*) {
        const std::string name = in.Text();
        const int mask = in.UnsignedShort();
        const int value = in.UnsignedShort();
        if (int bad = in.Check()) return bad;
        return model_.DigitalSet(name, mask, value);
    };
    handlers_["GPIOAnalogGet"] = [this](ArgReader& in, Values* out) {
        const std::vector<std::string> names = in.Names();
        if (int bad = in.Check()) return bad;
        std::vector<double> values;
        const int code = model_.AnalogGet(names, &values);
        AppendFloats(values, out);
        return code;
    };
    handlers_["GPIOAnalogSet"] = [this](ArgReader& in, Values*) {
        const std::vector<std::string> names = in.Names();
        // The request has no second count: the number of names read sets the number of values, as
        // in 2, "A B", 1.5, 2.5. If the stated count differs from the names found, Names has
        // already marked the arguments bad.
        const std::vector<double> values = in.Floats(static_cast<int>(names.size()));
        if (int bad = in.Check()) return bad;
        return model_.AnalogSet(names, values);
    };
    handlers_["GPIOAnalogGainGet"] = [this](ArgReader& in, Values* out) {
        const std::vector<std::string> names = in.Names();
        if (int bad = in.Check()) return bad;
        std::vector<int> gains;
        const int code = model_.GainGet(names, &gains);
        for (int gain : gains) Append(out, std::int64_t{gain});
        return code;
    };
    handlers_["GPIOAnalogGainSet"] = [this](ArgReader& in, Values*) {
        const std::vector<std::string> names = in.Names();
        const std::vector<int> gains = in.Ints(static_cast<int>(names.size()));
        if (int bad = in.Check()) return bad;
        return model_.GainSet(names, gains);
    };
}

void Dispatcher::AddServiceOperations() {
    handlers_["FirmwareVersionGet"] = [](ArgReader& in, Values* out) {
        if (int bad = in.Check()) return bad;
        Append(out, ControllerModel::FirmwareVersion());
        return 0;
    };
    handlers_["HardwareInternalListGet"] = [this](ArgReader& in, Values* out) {
        if (int bad = in.Check()) return bad;
        Append(out, model_.HardwareList());
        return 0;
    };
    // Does no more than reject arguments; Handle turns the 0 into the reboot flag.
    handlers_["Reboot"] = [](ArgReader& in, Values*) { return in.Check(); };
    handlers_["GatheringConfigurationSet"] = [this](ArgReader& in, Values*) {
        const std::vector<std::string> types = in.Names();
        if (int bad = in.Check()) return bad;
        return model_.ConfigureGathering(types);
    };
    handlers_["EventAdd"] = [this](ArgReader& in, Values*) {
        std::array<std::string, 7> texts;
        // The texts are read in a loop rather than inside the AddEvent call, because C++ does not
        // fix the order in which function arguments are evaluated and each read moves the reader
        // on.
        for (std::string& text : texts) text = in.Text();
        if (int bad = in.Check()) return bad;
        return model_.AddEvent(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                               texts[6]);
    };
    handlers_["GatheringStopAndSave"] = [this](ArgReader& in, Values*) {
        if (int bad = in.Check()) return bad;
        return model_.StopAndSaveGathering();
    };
    handlers_["TCLScriptExecute"] = [this](ArgReader& in, Values*) {
        // Separate statements for the same reason: they fix the order file, task, parameters.
        const std::string file = in.Text();
        const std::string task = in.Text();
        const std::string parameters = in.Text();
        if (int bad = in.Check()) return bad;
        return model_.ExecuteScript(file, task, parameters);
    };
    handlers_["TCLScriptKill"] = [this](ArgReader& in, Values*) {
        const std::string task = in.Text();
        if (int bad = in.Check()) return bad;
        return model_.KillScript(task);
    };
}

}  // namespace quorvel::emulator
