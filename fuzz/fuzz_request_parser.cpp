// Requests are what any client sends to the emulator.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::protocol;
    return fuzz::FuzzStream<Request>(data, size, EncodeRequest, DecodeRequest);
}
