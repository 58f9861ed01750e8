#pragma once

// Conversions between the site's EUC-JP, the engine's code page 932 and UTF-8 (the front
// ends' text). Each thread keeps its own converters, opened on first use, so a page of
// thousands of lines costs no set-up per line. Invalid input never fails a conversion: a byte
// sequence that is not valid, or has no form in the target, becomes "?" and the conversion
// goes on after it.

#include <string>
#include <string_view>

#include "common/text.h"

namespace mirrowin {

// One line of a page from EUC-JP (Microsoft's variant, so the wave dash, the minus sign and
// the NEC special characters survive) to code page 932. The input ends at its first zero byte.
Text EucToNative(std::string_view euc);

// Code page 932 to EUC-JP, for the search keyword.
std::string NativeToEuc(std::string_view native);

// Whether every byte of the text belongs to a character of code page 932, or of UTF-8.
bool IsValidCp932(std::string_view text) noexcept;
bool IsValidUtf8(std::string_view text) noexcept;

// Between the engine's text and the UTF-8 of the front ends and of our own sources.
Text Utf8ToNative(std::string_view utf8);
std::string NativeToUtf8(std::string_view native);

}  // namespace mirrowin
