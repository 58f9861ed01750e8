#include "common/markup.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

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
        const std::size_t at = Find(text, separator);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text);
            return;
        }
        if (at > 0) pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

namespace {

// What one reference at the start of text ("&...;") stands for, and its length; nothing when
// it is none of those DecodeAttributeEntities decodes.
std::optional<std::pair<char, std::size_t>> ReadReference(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{{
        {"&amp;", '&'},
        {"&lt;", '<'},
        {"&gt;", '>'},
        {"&quot;", '"'},
        {"&apos;", '\''},
    }};
    for (const auto& [name, ch] : kNamed) {
        if (StartsWithNoCase(text, name)) return std::pair{ch, name.size()};
    }
    if (text.size() < 4 || text[1] != '#') return std::nullopt;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    const std::size_t digits = hex ? 3 : 2;
    const std::size_t semicolon = text.find(';', digits);
    // Longer than any reference to a character up to 0x7F with leading zeros worth reading.
    if (semicolon == std::string_view::npos || semicolon == digits || semicolon > 10) {
        return std::nullopt;
    }
    unsigned value = 0;
    const char* first = text.data() + digits;
    const char* last = text.data() + semicolon;
    auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (ec != std::errc() || end != last || value == 0 || value > 0x7F) return std::nullopt;
    return std::pair{static_cast<char>(value), semicolon + 1};
}

}  // namespace

std::string DecodeAttributeEntities(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        const std::size_t amp = value.find('&');
        out.append(value.substr(0, amp));
        if (amp == std::string_view::npos) break;
        value.remove_prefix(amp);
        if (auto reference = ReadReference(value)) {
            out.push_back(reference->first);
            value.remove_prefix(reference->second);
        } else {
            out.push_back('&');
            value.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace mirrowin
