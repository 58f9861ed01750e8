#pragma once

// Characters the site can send on which the platforms' own tables disagree: glibc's iconv
// (EUC-JP-MS to CP932, Linux) and Windows' code pages 20932 and 932 as a plain conversion
// uses them (flags 0, the code page's default character). The engine mends each disagreement
// on Windows (common/charset_windows.cpp), so that the row holds the same character on both.

#include <string_view>

namespace mirrowin {

struct TCodePageCase {
    std::string_view Name;
    std::string_view Euc;
    // What code pages 20932 and 932 give under Wine 8.
    std::string_view Windows;
    // What glibc gives, what EucToNative gives on both platforms, and so what the row holds
    // (where an hours column would hold "?", the row holds ～; an address folds it to "-").
    std::string_view Row;
};

inline constexpr TCodePageCase CodePageCases[] = {
    // 20932 maps these to their JIS code points, which 932 lacks.
    {"wave dash 〜", "\xA1\xC1", "?", "\x81\x60"},
    {"double vertical line ‖", "\xA1\xC2", "?", "\x81\x61"},
    {"minus sign −", "\xA1\xDD", "?", "\x81\x7C"},
    // The same, but Wine's 932 finds the forms by best fit.
    {"cent ¢", "\xA1\xF1", "\x81\x91", "\x81\x91"},
    {"pound £", "\xA1\xF2", "\x81\x92", "\x81\x92"},
    {"not sign ￢", "\xA2\xCC", "\x81\xCA", "\x81\xCA"},
    // NEC special characters (row 13): 20932 lacks them and gives its default, ・.
    {"circled digit one ①", "\xAD\xA1", "\x81\x45", "\x87\x40"},
    {"roman numeral one Ⅰ", "\xAD\xB5", "\x81\x45", "\x87\x54"},
    {"numero sign №", "\xAD\xE2", "\x81\x45", "\x87\x82"},
    {"parenthesised kabushiki ㈱", "\xAD\xEA", "\x81\x45", "\x87\x8A"},
    // Row 13's copy of a row 2 character: 932 writes the row 2 code.
    {"approximately equal ≒", "\xAD\xF0", "\x81\x45", "\x81\xE0"},
    // A code no table assigns: glibc refuses it, 20932 gives ・.
    {"unassigned row 2 code", "\xA2\xAF", "\x81\x45", "?"},
    // JIS X 0212: 20932 under Wine reads 0x8F as a control character and the other two bytes
    // as a JIS X 0208 character, another character than the one sent. Every three-byte code
    // is read from glibc's own table on Windows (common/charset_supplement_windows.h).
    {"kanji 彅 (JIS X 0212, IBM extension FA67)", "\x8F\xBC\xF4", "?\x8E\xF2", "\xFA\x67"},
    {"full-width tilde in JIS X 0212", "\x8F\xA2\xB7", "?\x81\x45", "\x81\x60"},
    {"e acute é (JIS X 0212, not in 932)", "\x8F\xAB\xB1", "?\x81\x45", "?"},
    // Microsoft's EUC-JP puts the IBM extensions that JIS X 0212 lacks into 0212's rows for
    // users' own characters, which no table of Windows' 20932 holds, Wine's or Windows' own.
    {"kanji 﨑 (IBM extension FAB1)", "\x8F\xF4\xBD", "?\x81\x45", "\xFA\xB1"},
    {"kanji 髙 (IBM extension FBFC)", "\x8F\xF4\xFB", "?\x81\x45", "\xFB\xFC"},
    // A user's own character (rows F5 to FE): in 932's rows for them, F0 to F9.
    {"user's own character", "\x8F\xF5\xA1", "?\xF0\x40", "\xF5\x40"},
};

}  // namespace mirrowin
