#pragma once

// The 47 prefectures in the order of the window's list. A prefecture's number is its 1-based
// position here; the name is what the site is searched for.

#include <array>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace mirrowin {

inline constexpr int kPrefectureCount = 47;

// The names in UTF-8, index 0 = prefecture 1 (北海道).
const std::array<std::string_view, kPrefectureCount>& PrefectureNamesUtf8() noexcept;

// The same names in code page 932, the engine's text.
const std::vector<Text>& PrefectureNames();

}  // namespace mirrowin
