// TFrmMain, its controls: made from the shared layout table, stacked in their tab order, and laid
// out again at each DPI in the system's UI font.

#include <windows.h>
// The system's other headers need windows.h before them.
#include <commctrl.h>
#include <imm.h>

#include <algorithm>
#include <stdexcept>

#include "app/window_layout.h"
#include "app/windows/dpi_windows.h"
#include "app/windows/frm_main_windows.h"
#include "common/windows_text.h"
#include "worker/prefectures.h"

namespace mirrowin {

namespace {

// Control ids: clear of IDOK and IDCANCEL, which the dialog keys send to the window.
constexpr int kFirstControlId = 100;

int ControlId(TControl control) { return kFirstControlId + static_cast<int>(control); }

// The kind of each control, and its styles beyond WS_CHILD and WS_CLIPSIBLINGS.
struct TControlKind {
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExStyle;
};

TControlKind KindOf(TControl control) {
    switch (control) {
        case TControl::lblStatus:
        case TControl::lblStatus2:
            // Right-aligned: a longer text grows to the left. An ampersand is just a character.
            return {L"STATIC", WS_VISIBLE | SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, 0};
        case TControl::btnAction:
            return {L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};
        case TControl::btnCancel:
            return {L"BUTTON", WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 0};
        case TControl::chkArea:
            return {L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0};
        case TControl::lstArea:
            return {WC_LISTVIEWW,
                    WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                        LVS_NOCOLUMNHEADER,
                    WS_EX_CLIENTEDGE};
        case TControl::prgBar:
            break;
    }
    // Hidden until a run starts.
    return {PROGRESS_CLASSW, 0, 0};
}

}  // namespace

void TFrmMain::CreateControls(HINSTANCE instance) {
    // The table's order is the order of creation.
    for (const TControlLayout& layout : FormLayout()) {
        HWND control = CreateControl(instance, layout.Control, WideFromUtf8(layout.Caption));
        if (!control) throw std::runtime_error("the window's controls could not be created");
        switch (layout.Control) {
            case TControl::lblStatus:
                lblStatus = control;
                break;
            case TControl::lblStatus2:
                lblStatus2 = control;
                break;
            case TControl::btnAction:
                btnAction = control;
                break;
            case TControl::btnCancel:
                btnCancel = control;
                break;
            case TControl::chkArea:
                chkArea = control;
                break;
            case TControl::lstArea:
                lstArea = control;
                break;
            case TControl::prgBar:
                prgBar = control;
                break;
        }
    }
    FillAreaList();
    StackInTabOrder();
}

HWND TFrmMain::CreateControl(HINSTANCE instance, TControl control, const std::wstring& caption) {
    const TControlKind kind = KindOf(control);
    const TControlLayout& layout = LayoutOf(control);
    return CreateWindowExW(
        kind.ExStyle, kind.ClassName, caption.c_str(), WS_CHILD | WS_CLIPSIBLINGS | kind.Style,
        layout.Left, layout.Top, layout.Width, layout.Height, Form,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control))), instance, nullptr);
}

void TFrmMain::FillAreaList() {
    ListView_SetExtendedListViewStyle(
        lstArea, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = LayoutOf(TControl::lstArea).Width;
    ListView_InsertColumn(lstArea, 0, &column);
    // Items added from code raise no tick of the user's.
    SettingTicks = true;
    int index = 0;
    for (std::string_view name : PrefectureNamesUtf8()) {
        std::wstring text = WideFromUtf8(name);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index++;
        item.pszText = text.data();
        ListView_InsertItem(lstArea, &item);
    }
    SettingTicks = false;
    // The prefecture list takes no text input: no input method while it has the focus.
    ImmAssociateContextEx(lstArea, nullptr, 0);
}

// The Tab key follows the stacking order of the controls: the table's tab order, the labels
// (which take no focus) last.
void TFrmMain::StackInTabOrder() {
    std::vector<TControlLayout> byTab;
    for (const TControlLayout& layout : FormLayout()) {
        if (layout.TabOrder >= 0) byTab.push_back(layout);
    }
    std::sort(byTab.begin(), byTab.end(),
              [](const auto& a, const auto& b) { return a.TabOrder < b.TabOrder; });
    HWND above = HWND_TOP;
    for (const TControlLayout& layout : byTab) {
        HWND control = ControlOf(layout.Control);
        SetWindowPos(control, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        above = control;
    }
    for (HWND label : {lblStatus2, lblStatus}) {
        SetWindowPos(label, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void TFrmMain::ApplyDpi(UINT dpi) {
    LayoutDpi = dpi;
    HFONT oldForm = FormFont;
    HFONT oldList = ListFont;
    MakeFonts(dpi);
    for (const TControlLayout& layout : FormLayout()) {
        HWND control = ControlOf(layout.Control);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(control == lstArea ? ListFont : FormFont), FALSE);
    }
    if (oldForm) DeleteObject(oldForm);
    if (oldList) DeleteObject(oldList);
    // The frame as the window has it now (its caption and borders at its DPI) around the
    // client area the table asks for.
    RECT outer{};
    RECT client{};
    GetWindowRect(Form, &outer);
    GetClientRect(Form, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    SetWindowPos(Form, nullptr, 0, 0, Scaled(kFormWidth, dpi) + frameWidth,
                 Scaled(kFormHeight, dpi) + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceControls(dpi);
    InvalidateRect(Form, nullptr, TRUE);
}

// The window's font is the system's UI font; the list's is the same a little larger, as the
// design has it (13 pixels to the window's 12).
void TFrmMain::MakeFonts(UINT dpi) {
    LOGFONTW font = UiFont(dpi);
    FormFont = CreateFontIndirectW(&font);
    font.lfHeight = MulDiv(font.lfHeight, kListFontPixels, kFormFontPixels);
    ListFont = CreateFontIndirectW(&font);
}

void TFrmMain::PlaceControls(UINT dpi) {
    for (const TControlLayout& layout : FormLayout()) {
        SetWindowPos(ControlOf(layout.Control), nullptr, Scaled(layout.Left, dpi),
                     Scaled(layout.Top, dpi), Scaled(layout.Width, dpi), Scaled(layout.Height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The list's one column fills it, beside its scroll bar.
    ListView_SetColumnWidth(lstArea, 0, LVSCW_AUTOSIZE_USEHEADER);
    PlaceLabel(lblStatus2);
    PlaceLabel(lblStatus);
}

// A label reaches from the list's right edge (plus a gap) to the right edge the table gives it
// and shows its text right-aligned, so that a longer text grows to the left, up to the
// longest count ("郵便局情報 : 99999/99999 件"). It is as high as the font needs, about the
// middle the table gives it.
void TFrmMain::PlaceLabel(HWND label) {
    const TControlLayout& layout =
        LayoutOf(label == lblStatus2 ? TControl::lblStatus2 : TControl::lblStatus);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, FormFont);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(label, dc);

    const int left = Scaled(LabelLeftLimit(), LayoutDpi);
    const int right = Scaled(kLabelRightEdge, LayoutDpi);
    const int height =
        std::max(Scaled(layout.Height, LayoutDpi), static_cast<int>(metrics.tmHeight));
    const int middle = Scaled(layout.Top, LayoutDpi) + Scaled(layout.Height, LayoutDpi) / 2;
    SetWindowPos(label, nullptr, left, middle - height / 2, right - left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TFrmMain::ControlOf(TControl control) const {
    switch (control) {
        case TControl::chkArea:
            return chkArea;
        case TControl::lstArea:
            return lstArea;
        case TControl::btnAction:
            return btnAction;
        case TControl::btnCancel:
            return btnCancel;
        case TControl::lblStatus2:
            return lblStatus2;
        case TControl::lblStatus:
            return lblStatus;
        case TControl::prgBar:
            break;
    }
    return prgBar;
}

std::optional<TControl> TFrmMain::ControlOfHandle(HWND handle) const {
    if (!handle) return std::nullopt;
    for (const TControlLayout& layout : FormLayout()) {
        if (ControlOf(layout.Control) == handle) return layout.Control;
    }
    return std::nullopt;
}

}  // namespace mirrowin
