#include "common/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/charset_cases.h"

namespace mirrowin {
namespace {

using namespace std::string_literals;

TEST(EucToNative, ConvertsWithMicrosoftTablesAndKeepsAscii) {
    struct Case {
        std::string euc, native;
    } cases[] = {
        {"", ""},
        {"<a href=\"https://x/?q=1\">", "<a href=\"https://x/?q=1\">"},
        {"\xC5\xEC\xB5\xFE\xC5\xD4", "\x93\x8C\x8B\x9E\x93\x73"},  // 東京都
        {"\xA1\xC1", "\x81\x60"},                                  // wave dash → ～
        {"\xA1\xDD", "\x81\x7C"},                                  // minus → －
        {"\xAD\xA1", "\x87\x40"},                                  // ①
        {"\x8E\xB1", "\xB1"},                                      // half-width ｱ
        {"ab\0cd"s, "ab"},                                         // ends at a zero byte
        {"\xC5\xEC\0\xC5\xD4"s, "\x93\x8C"},
    };
    for (const Case& c : cases) EXPECT_EQ(EucToNative(c.euc), c.native);
}

TEST(EucToNative, ReplacesABadSequenceByAQuestionMarkAndGoesOn) {
    struct Case {
        std::string euc, native;
    } cases[] = {
        {"a\xFF"
         "b",
         "a?b"},
        // A lead byte followed by ASCII: only the lead byte is lost, the marker stays.
        {"\xC5<td>", "?<td>"},
        // A lead byte cut off at the end of the line.
        {"x\xC5", "x?"},
        {"\xC5\xEC\xFF\xC5\xD4", "\x93\x8C?\x93\x73"},
        // Three-byte JIS X 0212 character that code page 932 lacks.
        {"\x8F\xB0\xA1"
         "z",
         "?z"},
    };
    for (const Case& c : cases) EXPECT_EQ(EucToNative(c.euc), c.native);
}

// The row is built from what EucToNative gives, so a character that converts alike gives the
// same row on both platforms.
TEST(CodePageDisagreements, EucToNativeGivesBothPlatformsTheSameCharacter) {
    for (const TCodePageCase& c : CodePageCases) {
        SCOPED_TRACE(std::string(c.Name));
        EXPECT_EQ(EucToNative(c.Euc), c.Row);
    }
}

TEST(CodePageDisagreements, TextFromUtf8AndBackTakesGlibcsForms) {
    struct Case {
        std::string_view Name, Utf8, Native;
    } cases[] = {
        // glibc takes these JIS and Latin-1 forms one way; Windows' 932 has none of them.
        {"wave dash", "\u301C", "\x81\x60"},
        {"double vertical line", "\u2016", "\x81\x61"},
        {"minus sign", "\u2212", "\x81\x7C"},
        {"cent", "\u00A2", "\x81\x91"},
        {"pound", "\u00A3", "\x81\x92"},
        {"not sign", "\u00AC", "\x81\xCA"},
        {"em dash", "\u2014", "\x81\x5C"},
        {"yen sign", "\u00A5", "\x5C"},
        {"overline", "\u203E", "\x7E"},
        // Windows' 932 gives these single bytes of its own; glibc has no form for them.
        {"U+0080", "\u0080", "?"},
        {"U+F8F0", "\uF8F0", "?"},
        {"U+F8F3", "\uF8F3", "?"},
        // A character outside the Basic Multilingual Plane is one "?", not two.
        {"outside the BMP", "a\U0001F600b", "a?b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name));
        EXPECT_EQ(Utf8ToNative(c.Utf8), c.Native);
    }
    // The same bytes back: 80, A0 and FD to FF are no characters of 932 as glibc reads it
    // (Windows maps them to private code points).
    EXPECT_EQ(NativeToUtf8("a\x80"
                           "b\xA0"
                           "c\xFD\xFE\xFF"),
              "a?b?c???");
    EXPECT_EQ(NativeToUtf8("\x81\x60\x87\x40"), "\uFF5E\u2460");
}

TEST(CodePageDisagreements, KeywordTextTakesMicrosoftsEucForms) {
    struct Case {
        std::string_view Name, Native, Euc;
    } cases[] = {
        {"full-width tilde", "\x81\x60", "\xA1\xC1"},
        {"parallel to", "\x81\x61", "\xA1\xC2"},
        {"full-width hyphen-minus", "\x81\x7C", "\xA1\xDD"},
        {"circled digit one (row 13)", "\x87\x40", "\xAD\xA1"},
        // Row 13's copy of a row 2 character goes to row 2, as glibc writes it.
        {"approximately equal (row 13 copy)", "\x87\x90", "\xA2\xE2"},
        {"prefecture", "\x93\x8C\x8B\x9E\x93\x73", "\xC5\xEC\xB5\xFE\xC5\xD4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name));
        EXPECT_EQ(NativeToEuc(c.Native), c.Euc);
    }
}

}  // namespace
}  // namespace mirrowin
