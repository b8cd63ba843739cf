// The emulator's control port takes lines from any local program. Any line gets one reply line,
// "OK…" or "ERR …", without a line end; the emulator stays answerable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "emulator/control.h"
#include "emulator/emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::emulator;
    static Emulator emulator([] {
        EmulatorOptions options;
        options.port = 0;
        return options;
    }());
    const std::string reply =
        RunControlCommand(emulator, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply.starts_with("OK") && !reply.starts_with("ERR ")) std::abort();
    if (reply.find_first_of("\r\n") != std::string::npos) std::abort();
    if (!RunControlCommand(emulator, "state").starts_with("OK")) std::abort();
    return 0;
}
