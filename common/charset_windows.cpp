#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/charset_platform.h"
#include "common/charset_supplement_windows.h"

// The conversions go through UTF-16 with the Windows code pages: 20932 (EUC-JP), 932 and UTF-8.
// Where those tables part from Microsoft's EUC-JP as the site writes it and glibc reads it, the
// difference is mended here, so that a page gives the same row on both platforms:
// - 20932 maps the JIS forms of a few characters (wave dash, double vertical line, minus sign,
//   cent, pound, not sign), which code page 932 does not hold; they are taken as the forms 932
//   holds (～ ∥ － ￠ ￡ ￢), as Microsoft's EUC-JP does.
// - 20932 lacks the NEC special characters (row 13: ① Ⅰ ㈱ №); they are taken as the same row
//   and cell in 932's arrangement, as Microsoft's EUC-JP defines them.
// - A three-byte code (0x8F, row, cell) is read from the table glibc's EUC-JP-MS gives
//   (charset_supplement_windows.h), never by 20932: Windows' 20932 lacks the IBM extensions
//   that Microsoft's EUC-JP puts into JIS X 0212's rows (﨑, 髙), Wine's lacks JIS X 0212 whole
//   and reads the 0x8F as a control character, and either would then give "?" or another
//   character where the row on Linux holds the one sent.
// - Without best fit: a character 932 lacks has no form, whatever the Windows version guesses.

namespace mirrowin {

namespace {

constexpr UINT kEucJp = 20932;
constexpr UINT kShiftJis = 932;

// The chunks converted in one call grow while they convert, and start small again after a
// sequence that does not, so a line with many broken characters costs no more than one
// without.
constexpr std::size_t kFirstChunk = 256;
constexpr std::size_t kLargestChunk = 64 * 1024;

struct TSameCharacter {
    wchar_t Jis;
    wchar_t Microsoft;
};

// The characters whose JIS form code page 932 does not hold, with the form it does.
constexpr TSameCharacter kJisForms[] = {
    {0x301C, 0xFF5E},  // wave dash 〜, full-width tilde ～
    {0x2016, 0x2225},  // double vertical line ‖, parallel to ∥
    {0x2212, 0xFF0D},  // minus sign −, full-width hyphen-minus －
    {0x00A2, 0xFFE0},  // cent ¢
    {0x00A3, 0xFFE1},  // pound £
    {0x00AC, 0xFFE2},  // not sign ¬
    {0x2014, 0x2015},  // em dash —, horizontal bar ―
};

// glibc's code page 932 also takes these from UTF-8, one way.
constexpr TSameCharacter kAsciiForms[] = {
    {0x00A5, 0x005C},  // yen sign ¥, the byte 5C
    {0x203E, 0x007E},  // overline ‾, the byte 7E
};

bool IsC1Control(wchar_t c) { return c >= 0x80 && c <= 0x9F; }

template <std::size_t N>
void Replace(std::wstring& text, const TSameCharacter (&table)[N], bool toMicrosoft) {
    for (wchar_t& c : text) {
        for (const TSameCharacter& same : table) {
            if (c == (toMicrosoft ? same.Jis : same.Microsoft)) {
                c = toMicrosoft ? same.Microsoft : same.Jis;
                break;
            }
        }
    }
}

// Strict: false for any sequence the code page does not hold.
bool ToWide(UINT codePage, std::string_view in, std::wstring& wide) {
    const int size = static_cast<int>(in.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, wide.data(),
                               length) == length;
}

// Strict: false for any character the code page does not hold. Appends to out only on success.
bool AppendFromWide(UINT codePage, const std::wstring& wide, std::string& out) {
    const int size = static_cast<int>(wide.size());
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const char* defaultChar = utf8 ? nullptr : "?";
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0,
                                           defaultChar, usedDefaultOut);
    if (length <= 0 || usedDefault) return false;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, out.data() + start, length,
                            defaultChar, usedDefaultOut) != length ||
        usedDefault) {
        out.resize(start);
        return false;
    }
    return true;
}

// The length of the character at the start of rest as the source encoding is built, or 0 when
// no character starts with its first byte or the character is cut short. Whether the bytes
// make a character of the code page is the code page's to say.
std::size_t CharacterLength(TCharsetPair pair, std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    std::size_t length = 0;
    switch (pair) {
        case TCharsetPair::EucJpToCp932:
            length = lead < 0x80                    ? 1
                     : lead == 0x8E                 ? 2
                     : lead == 0x8F                 ? 3
                     : lead >= 0xA1 && lead != 0xFF ? 2
                                                    : 0;
            break;
        case TCharsetPair::Cp932ToEucJp:
        case TCharsetPair::Cp932ToUtf8:
            // 80, A0 and FD to FF are no characters of 932 as glibc reads it (Windows maps
            // them to private code points).
            length = lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)                      ? 1
                     : (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2
                                                                                        : 0;
            break;
        case TCharsetPair::Utf8ToCp932:
            length = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
            break;
    }
    return length <= rest.size() ? length : 0;
}

// The code page 932 character of a three-byte EUC-JP code, from glibc's table; false when it
// has none (a JIS X 0212 character that 932 lacks, as é).
bool AppendSupplement(std::string_view euc, std::string& out) {
    if (euc.size() != 3) return false;
    const auto key = static_cast<std::uint16_t>(static_cast<unsigned char>(euc[1]) << 8 |
                                                static_cast<unsigned char>(euc[2]));
    const auto* end = std::end(kSupplementCodes);
    const auto* found = std::lower_bound(
        std::begin(kSupplementCodes), end, key,
        [](const TSupplementCode& code, std::uint16_t wanted) { return code.Euc < wanted; });
    if (found == end || found->Euc != key) return false;
    out += static_cast<char>(found->ShiftJis >> 8);
    out += static_cast<char>(found->ShiftJis & 0xFF);
    return true;
}

// A two-byte EUC-JP code (JIS row and cell) in code page 932's arrangement.
std::string ShiftJisOf(std::string_view euc) {
    const unsigned row = static_cast<unsigned char>(euc[0]) - 0xA0u;
    const unsigned cell = static_cast<unsigned char>(euc[1]) - 0xA0u;
    const unsigned first = (row + 1) / 2 + (row <= 62 ? 0x80u : 0xC0u);
    const unsigned second = row % 2 == 1 ? cell + (cell <= 63 ? 0x3Fu : 0x40u) : cell + 0x9Eu;
    return {static_cast<char>(first), static_cast<char>(second)};
}

// The reverse, for row 13 of code page 932 (lead byte 87) only.
std::string EucOfRow13(std::string_view shiftJis) {
    const unsigned second = static_cast<unsigned char>(shiftJis[1]);
    if (second > 0x9E) return {};
    const unsigned cell = second - (second >= 0x80 ? 0x40u : 0x3Fu);
    return {static_cast<char>(0xA0 + 13), static_cast<char>(0xA0 + cell)};
}

}  // namespace

struct TPlatformConverter::TImpl {
    TCharsetPair Pair;
    std::wstring Wide;

    // Converts text, whole characters only; appends to out and returns true, or leaves out
    // as it was and returns false when any of it has no conversion. single: text is one
    // character, which may then take the NEC special characters' way.
    bool Convert(std::string_view text, bool single, std::string& out) {
        switch (Pair) {
            case TCharsetPair::EucJpToCp932:
                return EucToCp932(text, single, out);
            case TCharsetPair::Cp932ToEucJp:
                return Cp932ToEuc(text, single, out);
            case TCharsetPair::Utf8ToCp932:
                if (!ToWide(CP_UTF8, text, Wide)) return false;
                // U+0080 and U+F8F0 to U+F8F3 are bytes of their own in Windows' 932 only.
                if (std::any_of(Wide.begin(), Wide.end(), [](wchar_t c) {
                        return c == 0x80 || (c >= 0xF8F0 && c <= 0xF8F3);
                    })) {
                    return false;
                }
                Replace(Wide, kJisForms, true);
                Replace(Wide, kAsciiForms, true);
                return AppendFromWide(kShiftJis, Wide, out);
            case TCharsetPair::Cp932ToUtf8:
                break;
        }
        return ToWide(kShiftJis, text, Wide) && AppendFromWide(CP_UTF8, Wide, out);
    }

    bool EucToCp932(std::string_view text, bool single, std::string& out) {
        // 0x8F is no trail byte in EUC-JP: here it always starts a three-byte code, which is
        // read one character at a time, from the table.
        if (text.find('\x8F') != std::string_view::npos) {
            return single && AppendSupplement(text, out);
        }
        if (!ToWide(kEucJp, text, Wide)) {
            const bool jisPair = single && text.size() == 2 &&
                                 static_cast<unsigned char>(text[0]) >= 0xA1 &&
                                 static_cast<unsigned char>(text[1]) >= 0xA1;
            if (!jisPair || !ToWide(kShiftJis, ShiftJisOf(text), Wide)) return false;
        }
        if (std::any_of(Wide.begin(), Wide.end(), IsC1Control)) return false;
        Replace(Wide, kJisForms, true);
        return AppendFromWide(kShiftJis, Wide, out);
    }

    bool Cp932ToEuc(std::string_view text, bool single, std::string& out) {
        if (!ToWide(kShiftJis, text, Wide)) return false;
        Replace(Wide, kJisForms, false);
        if (AppendFromWide(kEucJp, Wide, out)) return true;
        if (!single || text.size() != 2 || static_cast<unsigned char>(text[0]) != 0x87) {
            return false;
        }
        const std::string euc = EucOfRow13(text);
        if (euc.empty()) return false;
        out += euc;
        return true;
    }
};

TPlatformConverter::TPlatformConverter(TCharsetPair pair) : Impl(std::make_unique<TImpl>()) {
    Impl->Pair = pair;
    for (UINT codePage : {kEucJp, kShiftJis}) {
        if (!IsValidCodePage(codePage)) {
            throw std::runtime_error("Windows lacks code page " + std::to_string(codePage));
        }
    }
}

TPlatformConverter::~TPlatformConverter() = default;

std::size_t TPlatformConverter::ConvertPrefix(std::string_view in, std::string& out) {
    std::size_t done = 0;
    std::size_t chunk = kFirstChunk;
    while (done < in.size()) {
        // A run of whole characters, up to the chunk's size or the first byte that starts none.
        const std::string_view rest = in.substr(done);
        std::size_t run = 0;
        while (run < rest.size() && run < chunk) {
            const std::size_t length = CharacterLength(Impl->Pair, rest.substr(run));
            if (length == 0) break;
            run += length;
        }
        if (run == 0) return done;
        if (Impl->Convert(rest.substr(0, run), false, out)) {
            done += run;
            chunk = std::min(chunk * 2, kLargestChunk);
            continue;
        }
        // Something in the run does not convert: one character at a time up to it.
        for (std::size_t at = 0; at < run;) {
            const std::size_t length = CharacterLength(Impl->Pair, rest.substr(at));
            if (!Impl->Convert(rest.substr(at, length), true, out)) return done;
            at += length;
            done += length;
        }
        chunk = kFirstChunk;
    }
    return done;
}

}  // namespace mirrowin
