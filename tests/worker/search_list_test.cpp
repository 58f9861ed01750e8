/*
 * Tests the three readers of a search-result list page: ReadHitCount for the hit count,
 * ListOfficeLinks for the office detail links, and FindNextPageHref for the link to the next page.
 * Each test builds a page as a vector of lines from the helpers below, passes it through EucPage
 * and checks what the reader returns. ListOfficeLinks is called with a count and a prefecture. The
 * count caps how many links are taken. The prefecture decides which offices come back marked as
 * skipped. ReadHitCount also takes a stop token, which is checked between lines.
 */
#include "worker/search_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/worker/euc_page.h"

namespace mirrowin {
namespace {

using test::EucPage;
using test::Filler;
using test::Join;
using test::Utf8;

// The count table below the office list, with the count line as given.
std::vector<std::string> CountTable(const std::string& countLine) {
    // The count line is the fourth line, three below the table line, which is where ReadHitCount
    // looks for it.
    return {"\t\t\t<table id=\"searchShopListPage\">",
            "\t\t\t\t<tr>",
            "\t\t\t\t\t<td>",
            "\t\t\t\t\t\t" + countLine,
            "\t\t\t\t\t</td>",
            "\t\t\t\t</tr>",
            "\t\t\t</table>"};
}

// The form every expected office URL takes: https, the detail path and the id, with no query.
std::string DetailUrl(const std::string& id) {
    return "https://map.japanpost.jp/p/search/dtl/" + id + "/";
}

std::string LinkLine(const std::string& id) {
    // The href carries a query after '?'. ListOfficeLinks keeps only the text from the first colon
    // up to that '?' and puts https in front, so the link for an id reads back as DetailUrl(id).
    return "\t\t\t\t\t\t<a href=\"" + DetailUrl(id) + "?&cond1=2&cond200=1&his=sw\">";
}

// One office of the list as the site writes it: the link, then the address cell nine lines
// below it, inside the inner table.
std::vector<std::string> Office(const std::string& id, const std::string& address) {
    // Only the id and the address change between offices; the name line is the same for each one.
    return {
        "\t\t\t\t<tr>",
        "\t\t\t\t\t<td class=\"searchShopListDataNm\">",
        LinkLine(id),
        "\t\t\t\t\t\t\t<p><img src=\"/p/search/images/icon_post.gif\">&nbsp;本町郵便局</p>",
        "\t\t\t\t\t\t</a>",
        "\t\t\t\t\t\t<p class=\"listNote\">",
        "\t\t\t\t\t\t</p>",
        "\t\t\t\t\t</td>",
        "\t\t\t\t\t<td class=\"searchShopListDataDt\">",
        "\t\t\t\t\t\t<table class=\"searchShopListDtTable\">",
        "\t\t\t\t\t\t\t<tr>",
        "\t\t\t\t\t\t\t\t<td>",
        "\t\t\t\t\t\t\t\t\t" + address,
        "\t\t\t\t\t\t\t\t</td>",
        "\t\t\t\t\t\t\t</tr>",
        "\t\t\t\t\t\t</table>",
        "\t\t\t\t\t</td>",
        "\t\t\t\t</tr>",
    };
}

// The count written in the page's count table is separate from the count the tests pass to
// ListOfficeLinks, so a test can give the two different values.
std::vector<std::string> ListPage(std::vector<std::vector<std::string>> offices, int count) {
    // Each element is a run of lines; Join flattens them into one page in this order.
    std::vector<std::vector<std::string>> parts;
    parts.push_back({"<html>", "<body>", "\t\t\t<table id=\"searchShopListData\">"});
    for (auto& office : offices) parts.push_back(office);
    parts.push_back({"\t\t\t</table>"});
    parts.push_back(
        CountTable("1-" + std::to_string(count) + "件/" + std::to_string(count) + "件中"));
    parts.push_back({"</td></tr></table>", "</body>", "</html>"});
    return Join(parts);
}

// Keeps page order, so comparing the whole vector checks both which links were found and their
// order.
std::vector<std::string> Urls(const std::vector<TOfficeLink>& links) {
    std::vector<std::string> urls;
    for (const auto& link : links) urls.push_back(link.Url);
    return urls;
}

// std::vector<bool> compares element by element, which checks the skip mark of every link at its
// position.
std::vector<bool> SkipMarks(const std::vector<TOfficeLink>& links) {
    std::vector<bool> marks;
    for (const auto& link : links) marks.push_back(link.Skipped);
    return marks;
}

// ---------------------------------------------------------------------------------------------
// The hit count

struct TCountCase {
    // Used as the test name suffix, so each one must be unique within the suite.
    const char* Name;
    std::vector<std::string> Page;
    // Zero is also what ReadHitCount returns when it finds no readable count.
    int Expected;
};

class ReadHitCountCases : public testing::TestWithParam<TCountCase> {};

TEST_P(ReadHitCountCases, ReadsTheCountBelowTheListTable) {
    // The stop token is left out here, so every case runs to a result.
    EXPECT_EQ(ReadHitCount(EucPage(GetParam().Page)), GetParam().Expected);
}

// A head with no count table, so each case's count comes from the CountTable joined after it.
const std::vector<std::string> kHead{"<html>", "<body>"};

// A number counts only when its digits run unbroken between commas, which may be ASCII or full
// width: "1，2,345" gives 12345. A comma at either end, two commas together, a dot or a blank gives
// 0. So do letters and 99999999999, which is above the 2147483647 an int holds. Only lines
// starting with the exact lowercase table tag and id are used. The first such table ends the
// search even when its count cannot be read.
INSTANTIATE_TEST_SUITE_P(
    SearchList, ReadHitCountCases,
    testing::Values(
        TCountCase{"Plain", Join({kHead, CountTable("1-3件/3件中")}), 3},
        TCountCase{"TagsAndBlanksAround",
                   Join({kHead, CountTable("<b>1-20件</b>/ <em>1234</em> 件中&nbsp;")}), 1234},
        TCountCase{"UppercaseTableTagIsPassedOver",
                   Join({{"<TABLE ID=\"searchShopListPage\">", "<tr>", "<td>", "1-9件/9件中"},
                         CountTable("1-2件/2件中")}),
                   2},
        // The count of a large prefecture, grouped by thousands, in ASCII or full width.
        TCountCase{"ThousandsSeparator", Join({kHead, CountTable("1-30件/1,503件中")}), 1503},
        TCountCase{"FullWidthDigitsAndComma", Join({kHead, CountTable("1-30件/１，５０３件中")}),
                   1503},
        TCountCase{"FullWidthDigitsWithoutComma", Join({kHead, CountTable("1-3件/２４件中")}), 24},
        TCountCase{"MixedForms", Join({kHead, CountTable("1-30件/1，2,345件中")}), 12345},
        TCountCase{"CommaFirstIsNoNumber", Join({kHead, CountTable("1-3件/,503件中")}), 0},
        TCountCase{"CommaLastIsNoNumber", Join({kHead, CountTable("1-3件/1503,件中")}), 0},
        TCountCase{"TwoCommasInARowAreNoNumber", Join({kHead, CountTable("1-3件/1,,503件中")}), 0},
        TCountCase{"OtherSeparatorsAreNoNumber", Join({kHead, CountTable("1-3件/1.503件中")}), 0},
        TCountCase{"BlankInsideIsNoNumber", Join({kHead, CountTable("1-3件/1 503件中")}), 0},
        TCountCase{"NoSlash", Join({kHead, CountTable("3件中")}), 0},
        TCountCase{"NoKenAfterTheSlash", Join({kHead, CountTable("1-3件/3")}), 0},
        TCountCase{"EmptyBetweenSlashAndKen", Join({kHead, CountTable("1-3件/件中")}), 0},
        TCountCase{"LettersAreNoNumber", Join({kHead, CountTable("1-3件/3a件中")}), 0},
        TCountCase{"OutOfRangeIsNoNumber", Join({kHead, CountTable("1-3件/99999999999件中")}), 0},
        TCountCase{"OnlyTheFirstCountTableCounts",
                   Join({CountTable("1-5件/5件中"), CountTable("1-7件/7件中")}), 5},
        TCountCase{"AFailingFirstCountTableStillEndsTheSearch",
                   Join({CountTable("no count here"), CountTable("1-7件/7件中")}), 0},
        TCountCase{"TableWithoutTheMarkerIsPassedOver",
                   Join({{"<table id=\"searchShopListData\">", "<tr>", "<td>", "1-9件/9件中"},
                         CountTable("1-4件/4件中")}),
                   4},
        TCountCase{"MarkerNotAtATableLine",
                   Join({{"<div id=\"searchShopListPage\">", "<tr>", "<td>", "1-9件/9件中"},
                         CountTable("1-4件/4件中")}),
                   4},
        // The table line needs a line three lines below it.
        TCountCase{
            "TableLineTooCloseToTheEnd", {"<table id=\"searchShopListPage\">", "<tr>", "<td>"}, 0},
        TCountCase{"EmptyPage", {}, 0}),
    [](const testing::TestParamInfo<TCountCase>& tpi) { return std::string(tpi.param.Name); });

// The stop request is already set before either call, so these checks show where the token is
// looked at, not when a stop arrives.
TEST(ReadHitCount, StopIsTestedOnlyAfterLinesThatDoNotHoldTheCount) {
    std::stop_source source;
    source.request_stop();
    // The count table on the first line is read before the stop request is looked at.
    EXPECT_EQ(ReadHitCount(EucPage(CountTable("1-3件/3件中")), source.get_token()), 3);
    // One line above it is enough for the stop request to end the search.
    EXPECT_EQ(
        ReadHitCount(EucPage(Join({{"<html>"}, CountTable("1-3件/3件中")})), source.get_token()),
        0);
}

// ---------------------------------------------------------------------------------------------
// The office links

TEST(ListOfficeLinks, BuildsHttpsAddressesFromTheLinksInPageOrder) {
    // Two Hokkaido offices with a count of 2: both links come back in page order and neither is
    // marked skipped.
    auto page = EucPage(ListPage({Office("300101001000", "北海道札幌市中央区北二条西４丁目３－１"),
                                  Office("300101002000", "北海道函館市新川町１－６")},
                                 2));
    auto links = ListOfficeLinks(page, 2, Utf8ToNative("北海道"));
    EXPECT_EQ(Urls(links),
              (std::vector<std::string>{DetailUrl("300101001000"), DetailUrl("300101002000")}));
    EXPECT_EQ(SkipMarks(links), (std::vector<bool>{false, false}));
}

struct TLinkCase {
    const char* Name;
    std::string Line;
    // Each line passed over must also leave the count untouched, so an empty expectation means an
    // empty result.
    std::string Expected;  // empty: the line is passed over
};

class LinkLineCases : public testing::TestWithParam<TLinkCase> {};

TEST_P(LinkLineCases, TakesTheAddressBetweenTheFirstColonAndTheNextQuestionMark) {
    // The page has only one line that could match, so the count of 5 never limits the result.
    auto page = EucPage({"<html>", GetParam().Line, "</html>"});
    auto links = ListOfficeLinks(page, 5, "x");
    if (GetParam().Expected.empty()) {
        EXPECT_TRUE(links.empty());
    } else {
        EXPECT_EQ(Urls(links), std::vector<std::string>{GetParam().Expected});
    }
}

// Only the text from the first colon to the next '?' is kept, and https replaces the scheme, so
// http becomes https and a port survives. A '?' that comes only before the colon, or no '?' after
// it, drops the line. The line must start, after tabs, with a lowercase "<a" tag whose href has
// the detail path.
INSTANTIATE_TEST_SUITE_P(
    SearchList, LinkLineCases,
    testing::Values(
        TLinkCase{"Https", "<a href=\"https://map.japanpost.jp/p/search/dtl/1/?a=b\">",
                  "https://map.japanpost.jp/p/search/dtl/1/"},
        TLinkCase{"HttpBecomesHttps", "<a href=\"http://map.japanpost.jp/p/search/dtl/2/?\">",
                  "https://map.japanpost.jp/p/search/dtl/2/"},
        TLinkCase{"PortKept", "\t<a href=\"https://127.0.0.1:8443/p/search/dtl/3/?x\">",
                  "https://127.0.0.1:8443/p/search/dtl/3/"},
        TLinkCase{"NoColon", "<a href=\"/p/search/dtl/4/?x\">", ""},
        TLinkCase{"NoQuestionMarkAfterTheColon", "<a href=\"https://h/p/search/dtl/5/\">", ""},
        TLinkCase{"QuestionMarkOnlyBeforeTheColon", "<a href=\"/p/search/dtl/6/?x\" title=\"a:b\">",
                  ""},
        TLinkCase{"NotALinkLine", "<p><a href=\"https://h/p/search/dtl/7/?x\"></a></p>", ""},
        TLinkCase{"LinkWithoutDetailPath", "<a href=\"https://h/p/search/search.htm?page=2\">", ""},
        TLinkCase{"UppercaseTagIsNoLinkLine", "<A href=\"https://h/p/search/dtl/8/?x\">", ""}),
    [](const testing::TestParamInfo<TLinkCase>& tpi) { return std::string(tpi.param.Name); });

// Five offices but a count of 3: reading stops after the third link even though the page has more.
TEST(ListOfficeLinks, HandlesNoMoreLinksThanTheCount) {
    std::vector<std::vector<std::string>> offices;
    for (int n = 1; n <= 5; ++n) offices.push_back(Office(std::to_string(n), "沖縄県那覇市"));
    auto page = EucPage(ListPage(offices, 3));
    EXPECT_EQ(Urls(ListOfficeLinks(page, 3, Utf8ToNative("沖縄県"))),
              (std::vector<std::string>{DetailUrl("1"), DetailUrl("2"), DetailUrl("3")}));
}

// The count is larger than the number of links, so reading ends at the last line of the page with
// the two links found.
TEST(ListOfficeLinks, EndsAtThePageEndWhenTheCountIsHigher) {
    auto page = EucPage(ListPage({Office("1", "a"), Office("2", "b")}, 2));
    EXPECT_EQ(ListOfficeLinks(page, 10, "x").size(), 2u);
}

// A zero or negative count gives no links at all, even when the page holds one.
TEST(ListOfficeLinks, NoCountNoLinks) {
    auto page = EucPage(ListPage({Office("1", "a")}, 1));
    EXPECT_TRUE(ListOfficeLinks(page, 0, "x").empty());
    EXPECT_TRUE(ListOfficeLinks(page, -1, "x").empty());
}

// The two bad lines, one with no colon and one with no '?', sit between good links. They do not
// use up the count of 2, so links 1 and 2 both come back.
TEST(ListOfficeLinks, LinesPassedOverAreNotCounted) {
    auto page = EucPage({"<html>", "<a href=\"/p/search/dtl/bad1/?x\">", LinkLine("1"),
                         "<a href=\"https://h/p/search/dtl/bad2/\">", LinkLine("2"), LinkLine("3"),
                         "</html>"});
    EXPECT_EQ(Urls(ListOfficeLinks(page, 2, "x")),
              (std::vector<std::string>{DetailUrl("1"), DetailUrl("2")}));
}

// ---------------------------------------------------------------------------------------------
// Offices of 東京都 in a search for 京都府

const std::string kTokyoAddress = "東京都府中市府中町１－３０－１";
// The Tokyo address holds the characters 京都府 inside 東京都府中市, so a plain substring match for the
// Kyoto prefecture would take it in.
const std::string kKyotoAddress = "京都府京都市下京区東塩小路町８４３－１２";

// The Tokyo office keeps its place in the list and is only marked as skipped, so callers still see
// all three URLs.
TEST(ListOfficeLinks, SkipsTokyoOfficesInTheKyotoSearchButCountsThem) {
    auto page = EucPage(ListPage(
        {Office("1", kKyotoAddress), Office("2", kTokyoAddress), Office("3", kKyotoAddress)}, 3));
    auto links = ListOfficeLinks(page, 3, Utf8ToNative("京都府"));
    EXPECT_EQ(Urls(links),
              (std::vector<std::string>{DetailUrl("1"), DetailUrl("2"), DetailUrl("3")}));
    EXPECT_EQ(SkipMarks(links), (std::vector<bool>{false, true, false}));
    // The skipped office uses up one of the count: with a count of 2 the third is not reached.
    EXPECT_EQ(ListOfficeLinks(page, 2, Utf8ToNative("京都府")).size(), 2u);
}

// Skipped is the mark expected for the single Tokyo office under this search prefecture.
struct TPrefectureCase {
    const char* Name;
    std::string Prefecture;
    bool Skipped;
};

class KyotoPrefectureCases : public testing::TestWithParam<TPrefectureCase> {};

// Only 京都府 marks the Tokyo office, also with blanks around it. 京都 alone, like any other
// prefecture, does not.
TEST_P(KyotoPrefectureCases, OnlyTheKyotoSearchSkips) {
    auto page = EucPage(ListPage({Office("1", kTokyoAddress)}, 1));
    auto links = ListOfficeLinks(page, 1, Utf8ToNative(GetParam().Prefecture));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Skipped, GetParam().Skipped);
}

INSTANTIATE_TEST_SUITE_P(
    SearchList, KyotoPrefectureCases,
    testing::Values(TPrefectureCase{"Kyoto", "京都府", true},
                    TPrefectureCase{"KyotoWithBlanksAround", " 京都府\t", true},
                    TPrefectureCase{"Tokyo", "東京都", false},
                    TPrefectureCase{"Osaka", "大阪府", false},
                    TPrefectureCase{"KyotoCity", "京都", false}),
    [](const testing::TestParamInfo<TPrefectureCase>& tpi) { return std::string(tpi.param.Name); });

// The page is "<html>", the link line, these lines, and then TrailingLines copies of "</html>".
struct TLookAheadCase {
    const char* Name;
    std::vector<std::string> Below;  // the lines below the link line
    std::size_t TrailingLines;       // lines after them at the page's end
    bool Skipped;
};

class KyotoLookAheadCases : public testing::TestWithParam<TLookAheadCase> {};

TEST_P(KyotoLookAheadCases, ReadsTheCellsBelowTheLink) {
    // With this layout the link is the second line, so Below starts on the page's third line.
    auto lines = Join({{"<html>", LinkLine("1")},
                       GetParam().Below,
                       std::vector<std::string>(GetParam().TrailingLines, "</html>")});
    auto links = ListOfficeLinks(EucPage(lines), 1, Utf8ToNative("京都府"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Skipped, GetParam().Skipped);
}

// The address counts only on the line right after a line that starts, after blanks, with "<td". A
// cell line holding the address itself does not count. With 18 filler lines the cell is 19 lines
// below the link and is still read; at 20 it is not. The search also ends at the next link line or
// at "</table>". With one trailing line the cell is third from the end and is read; with none it
// is second to last and is not.
INSTANTIATE_TEST_SUITE_P(
    SearchList, KyotoLookAheadCases,
    testing::Values(
        TLookAheadCase{"CellRightBelow", {"<td>", kTokyoAddress}, 2, true},
        TLookAheadCase{"CellWithAttributes", {"\t<td class=\"x\">", "\t" + kTokyoAddress}, 2, true},
        TLookAheadCase{
            "TokyoInTheCellLineItself", {"<td>" + kTokyoAddress + "</td>", "</tr>"}, 2, false},
        TLookAheadCase{"NotBelowACell", {"<p>", kTokyoAddress}, 2, false},
        TLookAheadCase{"CellOnLine19", Join({Filler(18), {"<td>", kTokyoAddress}}), 2, true},
        TLookAheadCase{"CellOnLine20", Join({Filler(19), {"<td>", kTokyoAddress}}), 2, false},
        TLookAheadCase{"AfterTheNextLink", {"<p>", LinkLine("2"), "<td>", kTokyoAddress}, 2, false},
        TLookAheadCase{"AfterTheTableEnd", {"</table>", "<td>", kTokyoAddress}, 2, false},
        // The cell line must lie before the page's last two lines.
        TLookAheadCase{"CellThirdLastLine", {"<td>", kTokyoAddress}, 1, true},
        TLookAheadCase{"CellSecondLastLine", {"<td>", kTokyoAddress}, 0, false}),
    [](const testing::TestParamInfo<TLookAheadCase>& tpi) { return std::string(tpi.param.Name); });

// Reading below link 1 stops at link 2, so the Tokyo address further down is matched only to
// office 2.
TEST(ListOfficeLinks, SkippedOfficeDoesNotHideTheNextOne) {
    // The next office's address lies within 19 lines of the first link but below the next
    // link, so it is the second office that is skipped, not the first.
    auto page = EucPage({"<html>", LinkLine("1"), "<td>", kKyotoAddress, LinkLine("2"), "<td>",
                         kTokyoAddress, "</td>", "</table>", "</html>"});
    auto links = ListOfficeLinks(page, 2, Utf8ToNative("京都府"));
    EXPECT_EQ(SkipMarks(links), (std::vector<bool>{false, true}));
    EXPECT_EQ(Utf8(links[1].Url), DetailUrl("2"));
}

// ---------------------------------------------------------------------------------------------
// The next page's link

// The count block of a list page as the site renders it, with the links it is given.
std::vector<std::string> PagingBlock(const std::string& prevHref, const std::string& nextHref) {
    // The previous-page link sits before the count text and the next-page link after it. An empty
    // href leaves that link out, as on the first or last page.
    std::vector<std::string> lines{"\t\t\t<table id=\"searchShopListPage\">", "\t\t\t\t<tr>",
                                   "\t\t\t\t\t<td>"};
    if (!prevHref.empty()) {
        lines.push_back("\t\t\t\t\t\t<a href=\"" + prevHref + "\">前へ</a>&nbsp;←&nbsp;");
    }
    lines.push_back("\t\t\t\t\t\t31-60件/65件中");
    if (!nextHref.empty()) {
        lines.push_back("\t\t\t\t\t\t&nbsp;→&nbsp;<a href=\"" + nextHref + "\">次へ</a>");
    }
    lines.insert(lines.end(), {"\t\t\t\t\t</td>", "\t\t\t\t</tr>", "\t\t\t</table>"});
    return lines;
}

struct TNextCase {
    const char* Name;
    std::vector<std::string> Lines;
    // nullopt when the page has no next link; otherwise the href as written, with entities
    // decoded.
    std::optional<std::string> Expected;
};

class NextPageCases : public testing::TestWithParam<TNextCase> {};

TEST_P(NextPageCases, FindsTheLinkWhoseTextIsNext) {
    EXPECT_EQ(FindNextPageHref(EucPage(GetParam().Lines)), GetParam().Expected);
}

// The &amp; entities in this href must come back as plain '&' in the expected result.
const std::string kPage2 =
    "https://map.japanpost.jp/p/search/search.htm?&amp;cond1=2&amp;keyword=%C5%EC&amp;page=2";

// The href is returned as written, relative or not, once &amp; and &#38; are decoded to '&'. The
// link text, with tags and blanks taken out, must be exactly 次へ. Uppercase tags, single quotes and
// unquoted values are accepted, and a '>' inside a quoted value does not end the tag. The first
// match wins, even when it is the second link on a line. An abbr element, a missing href or a
// missing closing tag yields nothing.
INSTANTIATE_TEST_SUITE_P(
    SearchList, NextPageCases,
    testing::Values(
        // The entities of the attribute are decoded; 前へ is not the next page.
        TNextCase{"BetweenPreviousAndNext", PagingBlock("/p/search/search.htm?page=0", kPage2),
                  "https://map.japanpost.jp/p/search/search.htm?&cond1=2&keyword=%C5%EC&page=2"},
        TNextCase{"LastPageHasOnlyPrevious", PagingBlock("/p/search/search.htm?page=1", ""),
                  std::nullopt},
        TNextCase{"OnePageHasNone", CountTable("1-3件/3件中"), std::nullopt},
        TNextCase{"RelativeHrefAsWritten", PagingBlock("", "search.htm?page=1&#38;x=1"),
                  "search.htm?page=1&x=1"},
        TNextCase{"TagsAndBlanksAroundTheText",
                  {"<a class=\"next\" href=\"?page=1\"> <b>次へ</b> </a>"},
                  "?page=1"},
        TNextCase{
            "UppercaseTagSingleQuotes", {"<A HREF='?page=3' title=\"a>b\">次へ</A>"}, "?page=3"},
        TNextCase{"UnquotedHref", {"<a href=?page=4>次へ</a>"}, "?page=4"},
        TNextCase{"OtherTextIsNoNextLink", {"<a href=\"?page=5\">次へ進む</a>"}, std::nullopt},
        TNextCase{"TextOutsideTheLink", {"<a href=\"?page=6\">&gt;</a>次へ"}, std::nullopt},
        TNextCase{"NoHref", {"<a name=\"next\">次へ</a>"}, std::nullopt},
        TNextCase{"AbbrIsNoLink", {"<abbr href=\"?page=7\">次へ</abbr>"}, std::nullopt},
        TNextCase{"FirstOfSeveral",
                  {"<a href=\"?page=8\">次へ</a>", "<a href=\"?page=9\">次へ</a>"},
                  "?page=8"},
        TNextCase{"SecondLinkOnTheLine",
                  {"<a href=\"?page=0\">前へ</a> | <a href=\"?page=2\">次へ</a>"},
                  "?page=2"},
        TNextCase{"UnclosedElement", {"<a href=\"?page=2\">次へ"}, std::nullopt}),
    [](const testing::TestParamInfo<TNextCase>& tpi) { return std::string(tpi.param.Name); });

}  // namespace
}  // namespace mirrowin
