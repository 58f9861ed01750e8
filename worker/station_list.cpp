#include "worker/station_list.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "common/markup.h"

namespace mirrowin {

Text ReadStationNames(const TPageLines& answer) {
    static const Text kComma = Utf8ToNative("、");
    Text result;
    if (answer.Count() == 0) return result;
    // The answer holds the whole list on its first line; what follows it is not read.
    const Text first = EucToNative(Trim(answer[0]));
    std::vector<Text> pieces;
    SplitText(first, "<li>", pieces);
    // Piece 0 is whatever precedes the first item (or, when the line begins with "<li>", the
    // first item itself, which is thus never read).
    for (std::size_t n = 1; n < pieces.size(); ++n) {
        std::string_view piece = pieces[n];
        if (!Contains(piece, ">")) continue;
        std::string_view rest = After(piece, ">");
        if (!Contains(rest, "<")) continue;
        std::string_view name = Before(rest, "<");
        // An empty name still separates once a name has been written.
        if (!result.empty()) result += kComma;
        result += name;
    }
    return result;
}

}  // namespace mirrowin
