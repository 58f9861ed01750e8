#pragma once

// The site's search keyword for a prefecture: the trimmed name's EUC-JP bytes (at most the
// first 40), each written as "%" and two upper-case hexadecimal digits.

#include <string>
#include <string_view>

namespace mirrowin {

// areaName is the list's item text in code page 932.
std::string EncodeKeyword(std::string_view areaName);

}  // namespace mirrowin
