#include "common/markup.h"

namespace mirrowin {

Text StripTags(std::string_view text) {
    // A "<" and a ">" never stand inside a double-byte character of code page 932, so a byte
    // scan finds the same tags as a character scan.
    Text out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t open = text.find('<', start);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(start, open - start));
        start = close + 1;
    }
    out.append(text.substr(start));
    return out;
}

void SplitText(std::string_view text, std::string_view separator, std::vector<Text>& pieces) {
    while (!text.empty()) {
        std::size_t p = Pos(separator, text);
        if (p == 0) {
            pieces.emplace_back(text);
            return;
        }
        if (p > 1) pieces.emplace_back(text.substr(0, p - 1));
        text.remove_prefix(p - 1 + separator.size());
    }
}

}  // namespace mirrowin
