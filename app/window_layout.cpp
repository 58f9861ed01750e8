#include "app/window_layout.h"

namespace mirrowin {

namespace {

// Two ideographic spaces: a label's caption before anything is shown.
constexpr std::string_view kEmptyLabel = "\u3000\u3000";

constexpr std::array<TControlLayout, 7> kLayout{{
    {TControl::lblStatus, 283, 199, 16, 12, -1, kEmptyLabel},
    {TControl::lblStatus2, 283, 183, 16, 12, -1, kEmptyLabel},
    {TControl::btnAction, 160, 30, 140, 32, 2, "取得開始 (&R)"},
    {TControl::btnCancel, 160, 64, 140, 32, 3, "キャンセル (&C)"},
    {TControl::chkArea, 11, 10, 119, 17, 0, " 都道府県の選択 : "},
    // 120 wide where the design had 145: its longest item (鹿児島県, 52 pixels) with its tick
    // mark and the scroll bar still fits, and the count label gains the width it needs.
    {TControl::lstArea, 8, 30, 120, 197, 1, ""},
    {TControl::prgBar, 158, 212, 143, 15, 4, ""},
}};

// Between the list's right edge and the longest label.
constexpr int kLabelGap = 4;

}  // namespace

const std::array<TControlLayout, 7>& FormLayout() noexcept { return kLayout; }

const TControlLayout& LayoutOf(TControl control) noexcept {
    for (const TControlLayout& layout : kLayout) {
        if (layout.Control == control) return layout;
    }
    return kLayout.front();
}

const char* ControlName(TControl control) noexcept {
    switch (control) {
        case TControl::chkArea:
            return "chkArea";
        case TControl::lstArea:
            return "lstArea";
        case TControl::btnAction:
            return "btnAction";
        case TControl::btnCancel:
            return "btnCancel";
        case TControl::lblStatus2:
            return "lblStatus2";
        case TControl::lblStatus:
            return "lblStatus";
        case TControl::prgBar:
            break;
    }
    return "prgBar";
}

int LabelLeftLimit() noexcept {
    const TControlLayout& list = LayoutOf(TControl::lstArea);
    return list.Left + list.Width + kLabelGap;
}

}  // namespace mirrowin
