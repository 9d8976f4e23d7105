// libFuzzer target: any text through the code requirement parser and evaluator.

#include <cstddef>
#include <cstdint>

#include "decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)brisel::helper::fuzz::parseAndEvaluateRequirement({reinterpret_cast<const char*>(data), size});
    return 0;
}
