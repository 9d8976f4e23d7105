// libFuzzer target: every packet a peer can send, through every wire decoder.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto broken = brisel::helper::fuzz::checkMessageCodec({reinterpret_cast<const char*>(data), size});
    if (broken) {
        std::fprintf(stderr, "%s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
