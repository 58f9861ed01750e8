#include "common/text.h"

#include <algorithm>

namespace mirrowin {

namespace {

constexpr bool IsBlank(unsigned char c) noexcept { return c <= 0x20; }

constexpr unsigned char FoldAscii(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Width of the character that starts at text[i]: 2 for a lead byte that has a trail byte.
std::size_t CharWidth(std::string_view text, std::size_t i) noexcept {
    return (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

bool MatchesAt(std::string_view text, std::size_t i, std::string_view marker,
               bool ignoreCase) noexcept {
    if (text.size() - i < marker.size()) return false;
    for (std::size_t k = 0; k < marker.size(); ++k) {
        auto a = static_cast<unsigned char>(text[i + k]);
        auto b = static_cast<unsigned char>(marker[k]);
        if (ignoreCase ? FoldAscii(a) != FoldAscii(b) : a != b) return false;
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

}  // namespace

std::string_view Trim(std::string_view text) noexcept {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsBlank(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && IsBlank(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::size_t Pos(std::string_view marker, std::string_view text) noexcept {
    std::size_t at = FindAligned(text, marker, 0, 0);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view Copy(std::string_view text, std::size_t first, std::size_t count) noexcept {
    if (first < 1) {
        count = first + count > 1 ? count - (1 - first) : 0;
        first = 1;
    }
    if (first > text.size()) return {};
    return text.substr(first - 1, count);
}

std::string_view After(std::string_view text, std::string_view marker) noexcept {
    std::size_t p = Pos(marker, text);
    return p == 0 ? std::string_view{} : text.substr(p - 1 + marker.size());
}

std::string_view Before(std::string_view text, std::string_view marker) noexcept {
    std::size_t p = Pos(marker, text);
    return p == 0 ? std::string_view{} : text.substr(0, p - 1);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && StartsWithIgnoringAsciiCase(a, b);
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && MatchesAt(text, 0, prefix, true);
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
                if (k >= i && MatchesAt(text, k, from, true)) {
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

}  // namespace mirrowin
