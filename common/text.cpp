#include "common/text.h"

#include <algorithm>
#include <array>

namespace mirrowin {

namespace {

constexpr unsigned char FoldAscii(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Width of the character that starts at text[i]: 2 for a lead byte that has a trail byte.
std::size_t CharWidth(std::string_view text, std::size_t i) noexcept {
    return (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

// Whether marker stands at text[i], ASCII letters compared without regard to case.
bool MatchesAt(std::string_view text, std::size_t i, std::string_view marker) noexcept {
    if (text.size() - i < marker.size()) return false;
    for (std::size_t k = 0; k < marker.size(); ++k) {
        auto a = static_cast<unsigned char>(text[i + k]);
        auto b = static_cast<unsigned char>(marker[k]);
        if (FoldAscii(a) != FoldAscii(b)) return false;
    }
    return true;
}

// 0-based offset of the first boundary-aligned occurrence at or after from; npos when none.
// Candidates come from a fast byte search; the boundary walk only runs forward, so the whole
// search stays linear in the length of the text.
std::size_t FindAligned(std::string_view text, std::string_view marker, std::size_t from,
                        std::size_t boundary) noexcept {
    if (marker.empty()) return std::string_view::npos;
    for (;;) {
        std::size_t cand = text.find(marker, from);
        if (cand == std::string_view::npos) return cand;
        while (boundary < cand) boundary += CharWidth(text, boundary);
        if (boundary == cand) return cand;
        from = cand + 1;
    }
}

struct TFold {
    std::string_view From;
    char To;
};

// Applied in this order; every later row searches a double-byte character, so no replacement
// can make an occurrence for a later row.
constexpr std::array<TFold, 15> kFoldTable{{
    {"?", '-'},
    {"\x81\x7C", '-'},  // FULLWIDTH HYPHEN-MINUS
    {"\x81\x5D", '-'},  // HYPHEN
    {"\x81\x69", '('},
    {"\x81\x6A", ')'},
    {"\x82\x50", '1'},
    {"\x82\x51", '2'},
    {"\x82\x52", '3'},
    {"\x82\x53", '4'},
    {"\x82\x54", '5'},
    {"\x82\x55", '6'},
    {"\x82\x56", '7'},
    {"\x82\x57", '8'},
    {"\x82\x58", '9'},
    {"\x82\x4F", '0'},
}};

}  // namespace

std::string_view Trim(std::string_view text) noexcept {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string_view Trim(std::string_view text, std::string_view blanks) noexcept {
    const std::size_t b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += CharWidth(a, i)) {
        if (CharWidth(a, i) == 2) {
            if (a.substr(i, 2) != b.substr(i, 2)) return false;
        } else if (FoldAscii(static_cast<unsigned char>(a[i])) !=
                   FoldAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::size_t Find(std::string_view text, std::string_view marker) noexcept {
    return FindAligned(text, marker, 0, 0);
}

std::string_view After(std::string_view text, std::string_view marker) noexcept {
    const std::size_t at = Find(text, marker);
    return at == std::string_view::npos ? std::string_view{} : text.substr(at + marker.size());
}

std::string_view Before(std::string_view text, std::string_view marker) noexcept {
    const std::size_t at = Find(text, marker);
    return at == std::string_view::npos ? std::string_view{} : text.substr(0, at);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty()) return std::string(text);
    bool hasLetter = std::any_of(from.begin(), from.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return FoldAscii(u) != u || (u >= 'A' && u <= 'Z');
    });
    std::size_t i = 0;
    std::size_t boundary = 0;
    out.reserve(text.size());
    while (i < text.size()) {
        std::size_t hit;
        if (!hasLetter) {
            hit = FindAligned(text, from, i, boundary);
        } else {
            hit = std::string_view::npos;
            for (std::size_t k = boundary; k < text.size(); k += CharWidth(text, k)) {
                if (k >= i && MatchesAt(text, k, from)) {
                    hit = k;
                    break;
                }
            }
        }
        if (hit == std::string_view::npos) break;
        out.append(text.substr(i, hit - i));
        out.append(to);
        i = hit + from.size();
        boundary = i;
    }
    out.append(text.substr(i));
    return out;
}

Text FoldFullWidth(std::string_view native) {
    // One pass over the text, character by character, gives the same result as the table's
    // rows applied one after another: no row's output can be matched by a later row.
    Text out;
    out.reserve(native.size());
    for (std::size_t i = 0; i < native.size();) {
        auto c = static_cast<unsigned char>(native[i]);
        if (IsLeadByte(c) && i + 1 < native.size()) {
            std::string_view ch = native.substr(i, 2);
            char folded = 0;
            for (const TFold& f : kFoldTable) {
                if (f.From == ch) {
                    folded = f.To;
                    break;
                }
            }
            if (folded != 0) {
                out.push_back(folded);
            } else {
                out.append(ch);
            }
            i += 2;
        } else {
            out.push_back(c == '?' ? '-' : native[i]);
            ++i;
        }
    }
    return out;
}

}  // namespace mirrowin
