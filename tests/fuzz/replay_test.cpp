// Replays a fuzz target's kept findings (fuzz/regressions/<target>) and its seed corpus
// (fuzz/corpus/<target>) through the target's own entry point, in the ordinary build and under
// the sanitizer presets. The target traps when a rule breaks, which fails the test; the input
// in hand is named on standard error before it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::size_t Replay(const fs::path& folder) {
    std::vector<fs::path> inputs = InputsIn(folder);
    for (const fs::path& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        std::fflush(stderr);
        std::ifstream in(input, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()),
                  0)
            << input;
    }
    return inputs.size();
}

const fs::path kFuzzDir = MIRROWIN_FUZZ_DIR;

TEST(FuzzReplay, KeptFindingsAndSeedCorpus) {
    Replay(kFuzzDir / "regressions" / MIRROWIN_FUZZ_TARGET);
    EXPECT_GT(Replay(kFuzzDir / "corpus" / MIRROWIN_FUZZ_TARGET), 0u);
}

}  // namespace
}  // namespace mirrowin
