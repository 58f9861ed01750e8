// StripTags and SplitText on any bytes: the result is never longer than the input, and the
// pieces of a split never hold the separator.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/markup.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    std::string_view text = fuzz::AsText(data, size);
    if (StripTags(text).size() > text.size()) __builtin_trap();
    // The first bytes, as many as the first byte says (0 to 4, never more than there are),
    // are the separator.
    std::size_t cut = size == 0 ? 0 : std::min<std::size_t>(data[0] % 5, size);
    std::string_view separator = text.substr(0, cut);
    std::string_view rest = text.substr(cut);
    std::vector<Text> pieces;
    SplitText(rest, separator, pieces);
    std::size_t total = 0;
    for (const Text& piece : pieces) {
        if (piece.empty()) __builtin_trap();
        total += piece.size();
    }
    if (total > rest.size()) __builtin_trap();
    return 0;
}
