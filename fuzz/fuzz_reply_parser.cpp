// Replies are what a controller, or anything posing as one, sends to the driver.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::protocol;
    return fuzz::FuzzStream<Reply>(data, size, EncodeReply, DecodeReply);
}
