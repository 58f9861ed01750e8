#include "worker/search_list.h"

#include <charconv>
#include <cstddef>

#include "common/charset.h"
#include "common/markup.h"
#include "common/text.h"

namespace mirrowin {

namespace {

// The page's lines are EUC-JP. ASCII bytes never occur inside an EUC-JP character, so an ASCII
// marker is found in a raw line by a plain byte search; the code page 932 boundary rules of Pos
// do not apply to EUC-JP bytes and could hide a marker behind a Japanese character.
bool RawContains(std::string_view rawLine, std::string_view marker) {
    return rawLine.find(marker) != std::string_view::npos;
}

// A count the site writes as a plain decimal number, with an optional sign. Anything else
// (a thousands separator, letters, a number out of range) reads as 0.
int ReadDecimal(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return 0;
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) return 0;
    return value;
}

// An office listed below the link on line linkLine lies in 東京都 when the text line that
// follows one of its "<td" cells names it. Only the 19 lines below the link are looked at, up
// to the next link or the end of the table, and never the page's last two lines.
bool IsTokyoOffice(const TPageLines& page, std::size_t linkLine) {
    static const Text kTokyo = Utf8ToNative("東京都");
    const std::size_t count = page.Count();
    for (std::size_t k = 1; k <= 19; ++k) {
        // i + k >= Count - 2, without going below zero on a short page.
        if (linkLine + k + 2 >= count) break;
        std::string_view t = Trim(page[linkLine + k]);
        if (Copy(t, 1, 3) == "<a " || Copy(t, 2, 3) == "/ta") break;
        if (Copy(t, 1, 3) == "<td" && Contains(EucToNative(Trim(page[linkLine + k + 1])), kTokyo)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int ReadHitCount(const TPageLines& page, std::stop_token stop) {
    static const Text kKen = Utf8ToNative("件");
    const std::size_t count = page.Count();
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view line = page[i];
        if (Copy(Trim(line), 2, 3) == "tab" && RawContains(line, "searchShopListPage") &&
            count > i + 3) {
            // The line reads like "1-20件/123件中": the total stands between "/" and "件".
            Text s(Trim(StripTags(EucToNative(Trim(page[i + 3])))));
            if (!Contains(s, "/")) return 0;
            s = Text(After(s, "/"));
            if (!Contains(s, kKen)) return 0;
            return ReadDecimal(Trim(Before(s, kKen)));
        }
        if (stop.stop_requested()) return 0;
    }
    return 0;
}

std::vector<TOfficeLink> ListOfficeLinks(const TPageLines& page, int hitCount,
                                         std::string_view areaName) {
    static const Text kKyoto = Utf8ToNative("京都府");
    std::vector<TOfficeLink> links;
    if (hitCount <= 0) return links;
    // A search for 京都府 also finds the offices of 東京都府中市 and the like.
    const bool kyoto = Trim(areaName) == kKyoto;
    const std::size_t count = page.Count();
    int handled = 0;
    for (std::size_t i = 0; i < count && handled < hitCount; ++i) {
        std::string_view trimmed = Trim(page[i]);
        if (Copy(trimmed, 1, 3) != "<a " || !RawContains(page[i], "/search/dtl/")) continue;
        Text s = EucToNative(trimmed);
        if (!Contains(s, ":")) continue;
        s = Text(After(s, ":"));
        if (!Contains(s, "?")) continue;
        TOfficeLink link;
        link.Url = "https:" + Text(Before(s, "?"));
        link.Skipped = kyoto && IsTokyoOffice(page, i);
        links.push_back(std::move(link));
        ++handled;
    }
    return links;
}

}  // namespace mirrowin
