// Replays every input kept for the fuzz targets (helper/fuzz/seeds and
// helper/fuzz/regressions) through the checks the targets run: each must get
// a clean answer, a value or a refusal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder_checks.h"
#include "ipc/message_codec.h"
#include "support/file_text.h"
#include "support/temp_tree.h"

namespace brisel::helper::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kInputs = BRISEL_FUZZ_INPUTS;

std::vector<fs::path> keptInputs(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path folder = kInputs / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
}

TEST(FuzzInputsTest, MessageCodecHoldsForEveryKeptInput) {
    const auto inputs = keptInputs("message_codec");
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) EXPECT_EQ(checkMessageCodec(readFile(input)), std::nullopt) << input;

    // The seeds of well-formed packets must stay well-formed, or fuzzing starts
    // from nothing.
    const fs::path seeds = kInputs / "seeds/message_codec";
    EXPECT_TRUE(ipc::decodeNonce(readFile(seeds / "nonce")));
    for (const char* name : {"ping-request", "trash-request", "trash-request-nil", "trash-request-unicode"}) {
        EXPECT_TRUE(ipc::decodeInvocation(readFile(seeds / name))) << name;
    }
    for (const char* name : {"reply-pong", "reply-moved", "reply-failed"}) {
        EXPECT_TRUE(ipc::decodeReply(readFile(seeds / name))) << name;
    }
}

TEST(FuzzInputsTest, CodeRequirementAnswersEveryKeptInput) {
    const auto inputs = keptInputs("code_requirement");
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) (void)parseAndEvaluateRequirement(readFile(input));
    EXPECT_TRUE(parseAndEvaluateRequirement(readFile(kInputs / "seeds/code_requirement/authorized-client")));
}

}  // namespace
}  // namespace brisel::helper::fuzz
