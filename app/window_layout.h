#pragma once

// The main window's layout, as the design lays it out at 96 pixels per inch: its size, its
// fonts, and each control's place, size, tab order and caption. Every view of the window builds
// its controls from this one table.

#include <array>
#include <string_view>

#include "app/main_view.h"

namespace mirrowin {

inline constexpr std::string_view kFormCaption = "Mirrowin";
// The client area; the window is neither resizable nor maximisable and opens at the top left.
inline constexpr int kFormWidth = 307;
inline constexpr int kFormHeight = 235;
// Character heights: the window's font, and the list's own, whose rows are 16 pixels high.
inline constexpr int kFormFontPixels = 12;
inline constexpr int kListFontPixels = 13;
inline constexpr int kListItemHeight = 16;
// Both status labels size themselves to their text and keep their right edge here.
inline constexpr int kLabelRightEdge = 299;

struct TControlLayout {
    TControl Control;
    int Left;
    int Top;
    int Width;
    int Height;
    int TabOrder;  // -1: the control takes no focus by the Tab key
    std::string_view Caption;
};

// In the order of creation, which is the order in which overlapping controls stack.
const std::array<TControlLayout, 7>& FormLayout() noexcept;
const TControlLayout& LayoutOf(TControl control) noexcept;

// The control's name as the design spells it ("lstArea").
const char* ControlName(TControl control) noexcept;

// The widest status label that stays clear of the list: the labels may grow to the left up to
// here. The list is narrower than its items need by far, so that the count label stays whole up
// to "郵便局情報 : 99999/99999 件".
int LabelLeftLimit() noexcept;

}  // namespace mirrowin
