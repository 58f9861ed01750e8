#include "common/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/charset.h"
#include "common/markup.h"
#include "common/page_lines.h"

namespace mirrowin {
namespace {

using namespace std::string_literals;

TEST(Trim, RemovesControlBytesAndBlanksAtBothEndsOnly) {
    EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1f\x20"), "a b");
    EXPECT_EQ(Trim("\0x\0"s), "x");
    EXPECT_EQ(Trim("   "), "");
    // 0x81 0x40 is the ideographic space: not a blank byte.
    EXPECT_EQ(Trim("\x81\x40"), "\x81\x40");
}

TEST(Trim, WithItsOwnBlanksRemovesOnlyThoseAtBothEnds) {
    EXPECT_EQ(Trim(" \t a\tb \t", " \t"), "a\tb");
    EXPECT_EQ(Trim("\r x \x01", " \t"), "\r x \x01");
    EXPECT_EQ(Trim(" \t ", " \t"), "");
    EXPECT_EQ(Trim("", " \t"), "");
}

TEST(EqualsNoCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualsNoCase("Config", "cONFIG"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_FALSE(EqualsNoCase("Config", "Configs"));
    // '@' (0x40) and '`' (0x60) are no letters, nor are '[' and '{'.
    EXPECT_FALSE(EqualsNoCase("@[", "`{"));
    // 0x83 0x41 and 0x83 0x61 are two different katakana.
    EXPECT_FALSE(EqualsNoCase("\x83\x41", "\x83\x61"));
}

TEST(Find, NeverMatchesOnTheSecondByteOfADoubleByteCharacter) {
    constexpr std::size_t none = std::string_view::npos;
    struct Case {
        std::string marker, text;
        std::size_t expected;
    } cases[] = {
        {"b", "abc", 1},
        {"x", "abc", none},
        {"", "abc", none},
        // "ソ" is 83 5C: its trail byte is a backslash, which must not be found there.
        {"\\", "\x83\x5C", none},
        {"\\", "\x83\x5C\\", 2},
        // "モP" is 83 82 50: the bytes 82 50 ("１") start on a trail byte.
        {"\x82\x50", "\x83\x82\x50", none},
        {"\x82\x50", "a\x82\x50", 1},
        // A lead byte at the very end has no trail byte and counts as one character.
        {"a",
         "\x83\x82\x50\x81"
         "a",
         none},
        {"a",
         "\x83\x82\x50"
         "a",
         3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.text, c.marker), c.expected) << c.marker << " in " << c.text;
    }
}

TEST(HasAt, ComparesTheBytesFromAnOffsetAndFailsWhereTheTextIsShort) {
    EXPECT_TRUE(HasAt("<table", 1, "tab"));
    EXPECT_TRUE(HasAt("<a href", 0, "<a "));
    EXPECT_FALSE(HasAt("<t", 1, "tab"));
    EXPECT_FALSE(HasAt("<", 2, "t"));
    EXPECT_FALSE(HasAt("", 0, "<a "));
    EXPECT_TRUE(HasAt("", 0, ""));
}

TEST(ReplaceAll, IgnoresLetterCaseAndReplacesEveryOccurrence) {
    EXPECT_EQ(RemoveAll("A&nbsp;B&NBSP;C&Nbsp;", "&nbsp;"), "ABC");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("(x)(y)", "(", ""), "x)y)");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // Boundaries hold here too: "ソ" keeps its trail byte.
    EXPECT_EQ(RemoveAll("\x83\x5C\\", "\\"), "\x83\x5C");
}

TEST(StripTags, RemovesTagsFromLeftToRightAndKeepsUnclosedAngleBracket) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<b>abc</b>", "abc"},
        {"x<br/>y", "xy"},
        {"<>", ""},
        {"a<b", "a<b"},
        {"a<b>c<d", "ac<d"},
        {"<a<b>c", "c"},
        {"a>b", "a>b"},
        {"&nbsp;<i>x</i>", "&nbsp;x"},
        {"\x93\x8C<span>\x8B\x9E</span>", "\x93\x8C\x8B\x9E"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripTags(c.in), c.out) << c.in;
}

TEST(DecodeAttributeEntities, DecodesWhatStandsForAsciiAndKeepsTheRest) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"?a=1&amp;b=2&AMP;c=3", "?a=1&b=2&c=3"},
        {"&lt;&gt;&quot;&apos;&#39;&#x26;&#X3D;&#0038;", "<>\"''&=&"},
        // An "&" that begins no reference, or one without its ";", stays as it is written.
        {"a&b=1&amp", "a&b=1&amp"},
        {"&nbsp;&copy;", "&nbsp;&copy;"},
        // Numeric references beyond ASCII, to zero, or not numbers at all are kept.
        {"&#12354;&#0;&#x;&#;&#1a;", "&#12354;&#0;&#x;&#;&#1a;"},
        {"&amp;amp;", "&amp;"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeAttributeEntities(c.in), c.out) << c.in;
}

TEST(SplitText, AppendsOnlyNonEmptyPiecesAfterWhatTheListHolds) {
    struct Case {
        std::string text, separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", "/", {}},
        {"abc", "/", {"abc"}},
        {"a/b", "/", {"a", "b"}},
        {"/a", "/", {"a"}},
        {"a/", "/", {"a"}},
        {"a//b", "/", {"a", "b"}},
        {"//a//", "/", {"a"}},
        {"x<li>y<li>", "<li>", {"x", "y"}},
        {"abc", "", {"abc"}},
        {"https://h/p/search/dtl/123/", "/", {"https:", "h", "p", "search", "dtl", "123"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list{"kept"};
        SplitText(c.text, c.separator, list);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << c.text;
    }
}

TEST(FoldFullWidth, FoldsDigitsHyphensParenthesesAndQuestionMarksOnCharacterBoundaries) {
    struct Case {
        std::string utf8In, out;
    } cases[] = {
        {"０３－１２－３４", "03-12-34"}, {"（代）", "(代)"},   {"a?b", "a-b"}, {"１‐２", "1-2"},
        {"５６７８９０", "567890"},       {"東京都", "東京都"}, {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoldFullWidth(Utf8ToNative(c.utf8In)), Utf8ToNative(c.out)) << c.utf8In;
    }
    // "モP" is 83 82 50: no "１" there.
    EXPECT_EQ(FoldFullWidth("\x83\x82\x50"), "\x83\x82\x50");
}

TEST(PageLines, EndsLinesAtCrLfOrCrLfAndAddsNoLineForTheFinalEnd) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\r\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\r\n", {"a", ""}},
    };
    for (const Case& c : cases) {
        TPageLines page(c.content);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < page.Count(); ++i) got.emplace_back(page[i]);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(PageLines, LoadFromFileReadsTheWholeFileAsAssignWould) {
    // Sizes around the read buffer's steps, a file much larger than a page, every line end and
    // a last line without one; the same page object is reused, as the run reuses it.
    std::string big;
    for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    big += "last";
    const std::string cases[] = {
        "",
        "a",
        "a\r\nb\rc\nd\n",
        std::string(4095, 'x') + "\n",
        std::string(4096, 'x'),
        std::string(4097, 'x') + "\r\n\r\n",
        big,
        "\r",
    };
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("mirrowin-page-lines-" + std::to_string(::getpid()) + ".dat");
    TPageLines page;
    for (const std::string& content : cases) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << content;
        }
        ASSERT_TRUE(page.LoadFromFile(path)) << content.size();
        TPageLines expected(content);
        ASSERT_EQ(page.Count(), expected.Count()) << content.size();
        for (std::size_t i = 0; i < page.Count(); ++i) {
            ASSERT_EQ(page[i], expected[i]) << content.size() << " line " << i;
        }
    }
    std::filesystem::remove(path);
    // A folder is no page.
    EXPECT_FALSE(page.LoadFromFile(std::filesystem::temp_directory_path()));
    EXPECT_EQ(page.Count(), 0u);
}

TEST(PageLines, MissingFileGivesNoLines) {
    TPageLines page("old\nlines");
    EXPECT_FALSE(page.LoadFromFile("/nonexistent/dir/tmp.dat"));
    EXPECT_EQ(page.Count(), 0u);
}

}  // namespace
}  // namespace mirrowin
