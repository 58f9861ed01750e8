#include "worker/search_list.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>

#include "common/charset.h"
#include "common/markup.h"
#include "common/text.h"

namespace mirrowin {

namespace {

// A plain decimal number with an optional sign; anything else (letters, a number out of
// range) reads as 0.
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

// A count as the site writes it: decimal digits after an optional sign, grouped by commas or
// not, each digit and comma in its ASCII or its full-width form (code page 932: "０" to "９"
// are 82 4F to 82 58, "，" is 81 43). A comma stands only between digits. Anything else reads
// as 0.
int ReadCount(std::string_view text) {
    std::string plain;
    std::size_t i = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        plain += text.front();
        i = 1;
    }
    bool afterDigit = false;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        bool comma = false;
        if (c >= '0' && c <= '9') {
            plain += static_cast<char>(c);
            i += 1;
        } else if (c == 0x82 && next >= 0x4F && next <= 0x58) {
            plain += static_cast<char>('0' + (next - 0x4F));
            i += 2;
        } else if (c == ',') {
            comma = true;
            i += 1;
        } else if (c == 0x81 && next == 0x43) {
            comma = true;
            i += 2;
        } else {
            return 0;
        }
        if (comma && !afterDigit) return 0;
        afterDigit = !comma;
    }
    return afterDigit ? ReadDecimal(plain) : 0;
}

// An "<a" start tag that begins at line[open]: where it ends (just after its ">") and the
// value of its href attribute as written. Nothing when the tag does not end on the line.
struct TAnchorStart {
    std::size_t End = 0;
    std::optional<std::string_view> Href;
};

std::optional<TAnchorStart> ReadAnchorStart(std::string_view line, std::size_t open) {
    TAnchorStart tag;
    std::size_t i = open + 2;
    for (;;) {
        while (i < line.size() && (IsBlank(line[i]) || line[i] == '/')) ++i;
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '>') {
            tag.End = i + 1;
            return tag;
        }
        const std::size_t nameStart = i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '=' && line[i] != '>') ++i;
        const std::string_view name = line.substr(nameStart, i - nameStart);
        while (i < line.size() && IsBlank(line[i])) ++i;
        std::string_view value;
        if (i < line.size() && line[i] == '=') {
            ++i;
            while (i < line.size() && IsBlank(line[i])) ++i;
            if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
                const std::size_t close = line.find(line[i], i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                value = line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < line.size() && !IsBlank(line[i]) && line[i] != '>') ++i;
                value = line.substr(valueStart, i - valueStart);
            }
        }
        if (!tag.Href && EqualsNoCase(name, "href")) tag.Href = value;
    }
}

// The href of the first "<a" element on the line whose text is next (code page 932).
std::optional<std::string> NextLinkOnLine(std::string_view line, const Text& next) {
    for (std::size_t open = line.find('<'); open != std::string_view::npos;
         open = line.find('<', open + 1)) {
        if (open + 2 >= line.size() || (line[open + 1] != 'a' && line[open + 1] != 'A') ||
            !(IsBlank(line[open + 2]) || line[open + 2] == '>')) {
            continue;
        }
        const std::optional<TAnchorStart> tag = ReadAnchorStart(line, open);
        if (!tag) return std::nullopt;
        std::size_t close = tag->End;
        while ((close = line.find("</", close)) != std::string_view::npos &&
               !StartsWithNoCase(line.substr(close), "</a")) {
            close += 2;
        }
        if (close == std::string_view::npos) return std::nullopt;
        const Text text = StripTags(EucToNative(line.substr(tag->End, close - tag->End)));
        if (Trim(text) == next && tag->Href) return DecodeAttributeEntities(*tag->Href);
        open = close;
    }
    return std::nullopt;
}

// An office listed below the link on line linkLine lies in 東京都 when the text line that
// follows one of its "<td" cells names it. Only the 19 lines below the link are looked at, up
// to the next link or the end of the table, and never the page's last two lines.
bool IsTokyoOffice(const TPageLines& page, std::size_t linkLine) {
    static const Text kTokyo = Utf8ToNative("東京都");
    const std::size_t count = page.Count();
    for (std::size_t k = 1; k <= 19; ++k) {
        // The cell's text line must lie before the page's last line.
        if (linkLine + k + 2 >= count) break;
        std::string_view t = Trim(page[linkLine + k]);
        if (HasAt(t, 0, "<a ") || HasAt(t, 1, "/ta")) break;
        if (HasAt(t, 0, "<td") && Contains(EucToNative(Trim(page[linkLine + k + 1])), kTokyo)) {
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
        if (HasAt(Trim(line), 1, "tab") && RawContains(line, "searchShopListPage") &&
            count > i + 3) {
            // The line reads like "1-20件/123件中": the total stands between "/" and "件".
            Text s(Trim(StripTags(EucToNative(Trim(page[i + 3])))));
            if (!Contains(s, "/")) return 0;
            s = Text(After(s, "/"));
            if (!Contains(s, kKen)) return 0;
            return ReadCount(Trim(Before(s, kKen)));
        }
        if (stop.stop_requested()) return 0;
    }
    return 0;
}

std::vector<TOfficeLink> ListOfficeLinks(const TPageLines& page, int limit,
                                         std::string_view areaName) {
    static const Text kKyoto = Utf8ToNative("京都府");
    std::vector<TOfficeLink> links;
    if (limit <= 0) return links;
    // A search for 京都府 also finds the offices of 東京都府中市 and the like.
    const bool kyoto = Trim(areaName) == kKyoto;
    const std::size_t count = page.Count();
    int handled = 0;
    for (std::size_t i = 0; i < count && handled < limit; ++i) {
        std::string_view trimmed = Trim(page[i]);
        if (!HasAt(trimmed, 0, "<a ") || !RawContains(page[i], "/search/dtl/")) continue;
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

std::optional<std::string> FindNextPageHref(const TPageLines& page) {
    static const Text kNext = Utf8ToNative("次へ");
    // Only lines that hold the first character's EUC-JP bytes can carry the link; a byte
    // search may also match across two characters, which the full test below sorts out.
    static const std::string kNextLeadEuc = NativeToEuc(Utf8ToNative("次"));
    for (std::size_t i = 0; i < page.Count(); ++i) {
        if (!RawContains(page[i], kNextLeadEuc)) continue;
        if (auto href = NextLinkOnLine(page[i], kNext)) return href;
    }
    return std::nullopt;
}

}  // namespace mirrowin
