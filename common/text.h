#pragma once

// Text inside the engine is a byte string in code page 932 (Shift_JIS as Windows writes it).
// The helpers here are the few operations every page reader needs, with the rules the readers
// rely on: positions count from 0, as everywhere in the engine, a marker never matches on the
// second byte of a double-byte character, and replacing ignores ASCII letter case. All of them
// are pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirrowin {

using Text = std::string;

// Lead bytes of a double-byte character in code page 932.
constexpr bool IsLeadByte(unsigned char c) noexcept {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The bytes 0x00 to 0x20, which Trim removes and the site's mark-up puts between attributes.
constexpr bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// Removes the bytes 0x00 to 0x20 at both ends.
std::string_view Trim(std::string_view text) noexcept;

// Removes the bytes listed in blanks at both ends. The listed bytes must lie below 0x40, where
// no double-byte character has its second byte.
std::string_view Trim(std::string_view text, std::string_view blanks) noexcept;

// True when a and b hold the same characters, ASCII letters compared without regard to case; a
// double-byte character is compared exactly (its second byte may look like a letter).
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;

// Where the first occurrence of marker in text that starts on a character boundary begins, or
// npos when there is none (also for an empty marker).
std::size_t Find(std::string_view text, std::string_view marker) noexcept;

inline bool Contains(std::string_view text, std::string_view marker) noexcept {
    return Find(text, marker) != std::string_view::npos;
}

// The bytes of text from offset on begin with part ("<a " at 0, "/ta" at 1 of "</table>");
// false where text is too short.
constexpr bool HasAt(std::string_view text, std::size_t offset, std::string_view part) noexcept {
    return offset <= text.size() && text.substr(offset).starts_with(part);
}

// What follows the first occurrence of marker, and what precedes it. Both are empty views when
// marker does not occur; callers test Contains first where the difference matters.
std::string_view After(std::string_view text, std::string_view marker) noexcept;
std::string_view Before(std::string_view text, std::string_view marker) noexcept;

// Every occurrence of from (ASCII letters compared without regard to case, occurrences taken
// from left to right on character boundaries) replaced by to.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

inline std::string RemoveAll(std::string_view text, std::string_view what) {
    return ReplaceAll(text, what, {});
}

// Full-width digits, hyphens and parentheses, and every "?", to their ASCII forms, as the
// address column is written: "（代）" becomes "(代)", "１－２" becomes "1-2". Characters are taken
// on their boundaries, so the trail byte of "モ" (83 82) never reads as the lead of "１".
Text FoldFullWidth(std::string_view native);

// True when text begins with prefix, compared as EqualsNoCase compares.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;

}  // namespace mirrowin
