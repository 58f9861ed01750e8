/*
 * Tests how WalkDetailPage fills a TOfficeRecord from the lines of an office detail page. Each
 * test builds its page from UTF-8 lines, and Walk passes them through EucPage into a record that
 * starts from NewOfficeRecord(kUrl). Columns are read back with Utf8 to compare. FilledColumns
 * lists every non-empty column other than the id and the URL as "number=text", so one comparison
 * also proves that nothing else was written. The sections cover the record's start, titles, the
 * map link, headed blocks, service icons, contact lines, opening hours and what ends the walk.
 */
#include "worker/detail_page.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "tests/worker/euc_page.h"

namespace mirrowin {
namespace {

using test::EucPage;
using test::Filler;
using test::Join;
using test::Utf8;

// NewOfficeRecord takes the last path item of this URL, 300101001000, as the office id.
const std::string kUrl = "https://map.japanpost.jp/p/search/dtl/300101001000/";

// The default stop token never asks to stop, so the whole page is walked.
TOfficeRecord Walk(const std::vector<std::string>& lines, std::stop_token stop = {}) {
    TOfficeRecord record = NewOfficeRecord(kUrl);
    WalkDetailPage(EucPage(lines), record, std::move(stop));
    return record;
}

// Walks the lines and returns one column in UTF-8 for comparison.
std::string Column(const std::vector<std::string>& lines, TColumn column) {
    return Utf8(Walk(lines)[static_cast<std::size_t>(column)]);
}

// Every column but the two that the record starts with.
std::vector<std::string> FilledColumns(const TOfficeRecord& record) {
    std::vector<std::string> filled;
    // Runs from colName up to, but not including, colDetailUrl, so the office id before it is
    // skipped. The numbers are 1-based, so colName shows as 2 and the first telephone column as 8.
    for (int c = colName; c < colDetailUrl; ++c) {
        if (!record[static_cast<std::size_t>(c)].empty()) {
            filled.push_back(std::to_string(c + 1) + "=" +
                             Utf8(record[static_cast<std::size_t>(c)]));
        }
    }
    return filled;
}

// An opening hours row: the header cell, then the weekday, Saturday and holiday cells on every
// second line.
std::vector<std::string> HoursRow(const std::string& counter, const std::string& weekday,
                                  const std::string& saturday, const std::string& holiday) {
    return {
        "<tr>",        "\t<th><img src=\"/p/search/images/icon_yuubin.gif\">" + counter + "</th>",
        "\t<td>",      "\t\t" + weekday,
        "\t</td><td>", "\t\t" + saturday,
        "\t</td><td>", "\t\t" + holiday,
        "\t</td>",     "</tr>"};
}

// Closing lines put after a block so that the lines the walk reads ahead exist.
const std::vector<std::string> kPageEnd{"</div>", "</body>", "</html>"};

// ---------------------------------------------------------------------------------------------
// The record's start

struct TUrlCase {
    const char* Name;
    std::string Url;
    std::string Id;
};

class NewRecordCases : public testing::TestWithParam<TUrlCase> {};

// The id is the last non-empty path item and the URL is kept whole. Every other column stays
// empty.
TEST_P(NewRecordCases, TakesTheIdentifierFromTheLastPathItem) {
    TOfficeRecord record = NewOfficeRecord(GetParam().Url);
    EXPECT_EQ(record[colOfficeId], GetParam().Id);
    EXPECT_EQ(record[colDetailUrl], GetParam().Url);
    for (int c = colName; c < colDetailUrl; ++c) {
        EXPECT_TRUE(record[static_cast<std::size_t>(c)].empty()) << "column " << c + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DetailPage, NewRecordCases,
    testing::Values(TUrlCase{"TrailingSlash", kUrl, "300101001000"},
                    TUrlCase{"NoTrailingSlash", "https://h/p/search/dtl/fault-500-naha",
                             "fault-500-naha"},
                    TUrlCase{"DoubleSlashes", "https://h//dtl//42//", "42"},
                    TUrlCase{"NoSlash", "abc", "abc"}, TUrlCase{"OnlySlashes", "///", ""},
                    TUrlCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<TUrlCase>& tpi) { return std::string(tpi.param.Name); });

// An empty TPageLines has nothing to match, so the record must equal a fresh one.
TEST(DetailPage, EmptyPageLeavesTheRecordAsItStarted) {
    TOfficeRecord record = NewOfficeRecord(kUrl);
    WalkDetailPage(TPageLines{}, record);
    EXPECT_EQ(record, NewOfficeRecord(kUrl));
}

// ---------------------------------------------------------------------------------------------
// Titles

const std::vector<std::string> kTitle{
    "\t\t\t<div class=\"title_area\"><img src=\"/p/search/images/icon_post.gif\" alt=\"\" "
    "width=\"20\" height=\"20\" />",
    "\t\t\t\t<div class=\"str_title_hira\">札幌中央郵便局&nbsp;</div>",
    "\t\t\t\t<div class=\"str_title_kana\">(さっぽろちゅうおう)</div>", "\t\t\t</div><br />"};

// Here the icon sits on a line of its own, and the bank's name and reading on the two lines after
// it fill columns 4 and 5 instead of 2 and 3.
const std::vector<std::string> kBankTitle{
    "\t\t\t<div class=\"title_area\">",
    "\t\t\t<img src=\"/p/search/images/icon_bank.gif\" alt=\"\" width=\"20\" height=\"20\" />",
    "\t\t\t\t<div class=\"str_title_hira\">ゆうちょ銀行　札幌支店&nbsp;</div>",
    "\t\t\t\t<div class=\"str_title_kana\">(さっぽろ)</div>", "\t\t\t</div>"};

TEST(DetailPage, ReadsTheOfficeAndTheBankTitles) {
    // Both blocks on one page fill their own columns, and neither overwrites the other.
    auto record = Walk(Join({kTitle, kBankTitle, kPageEnd}));
    EXPECT_EQ(FilledColumns(record),
              (std::vector<std::string>{"2=札幌中央郵便局", "3=さっぽろちゅうおう",
                                        "4=ゆうちょ銀行　札幌支店", "5=さっぽろ"}));
}

struct TTitleCase {
    const char* Name;
    std::string NameLine;
    std::string ReadingLine;
    std::string ExpectedName;
    std::string ExpectedReading;
};

class TitleCases : public testing::TestWithParam<TTitleCase> {};

TEST_P(TitleCases, CleansTheNameAndTheReading) {
    // The title block is cut down to the icon line, the name line, the reading line and a closing
    // line.
    auto record = Walk({kTitle[0], GetParam().NameLine, GetParam().ReadingLine, "</div>"});
    EXPECT_EQ(Utf8(record[colName]), GetParam().ExpectedName);
    EXPECT_EQ(Utf8(record[colReading]), GetParam().ExpectedReading);
}

// &nbsp; is removed whatever its case, and tags and blanks at both ends go. ASCII parentheses are
// removed at any depth, while full-width ones are kept.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, TitleCases,
    testing::Values(TTitleCase{"NbspInCapitals", "<div>本町&NBSP;郵便局&Nbsp;</div>",
                               "<div>(ほんまち)</div>", "本町郵便局", "ほんまち"},
                    TTitleCase{"FullWidthParenthesesStay", "<div>本町郵便局</div>",
                               "<div>（ほんまち）</div>", "本町郵便局", "（ほんまち）"},
                    TTitleCase{"EveryAsciiParenthesisGoes", "<div>本町郵便局</div>",
                               "<div> ((ほん)まち) </div>", "本町郵便局", "ほんまち"},
                    TTitleCase{"EmptyReading", "<div>本町郵便局&nbsp; </div>",
                               "<div class=\"kana\"></div>", "本町郵便局", ""}),
    [](const testing::TestParamInfo<TTitleCase>& tpi) { return std::string(tpi.param.Name); });

TEST(DetailPage, TitleLineNeedsThePostIconAndTwoLinesBelow) {
    // Without icon_post.gif the title line is not read, not even as a map link.
    auto record =
        Walk({"<div class=\"title_area\"><a href=\"https://maps.google.co.jp/maps?q=1,2\">",
              kTitle[1], kTitle[2], "</div>"});
    EXPECT_TRUE(FilledColumns(record).empty());
    // The reading's line must exist.
    EXPECT_TRUE(FilledColumns(Walk({kTitle[0], kTitle[1]})).empty());
    EXPECT_TRUE(FilledColumns(Walk({kBankTitle[1], kBankTitle[2]})).empty());
}

TEST(DetailPage, LaterTitleOverwritesAnEarlierOne) {
    // The second block's name line holds an empty div, so the name column is emptied rather than
    // kept.
    auto record = Walk(Join({kTitle, {kTitle[0], "<div></div>", "<div>(にばん)</div>"}}));
    EXPECT_EQ(Utf8(record[colName]), "");
    EXPECT_EQ(Utf8(record[colReading]), "にばん");
}

// ---------------------------------------------------------------------------------------------
// The map link

struct TMapCase {
    const char* Name;
    std::string Line;
    std::string Latitude;
    std::string Longitude;
};

class MapLinkCases : public testing::TestWithParam<TMapCase> {};

TEST_P(MapLinkCases, TakesTheCoordinates) {
    // The link line is wrapped so that it is neither the first nor the last line of the page.
    auto record = Walk({"<html>", GetParam().Line, "</html>"});
    EXPECT_EQ(Utf8(record[colLatitude]), GetParam().Latitude);
    EXPECT_EQ(Utf8(record[colLongitude]), GetParam().Longitude);
}

// As the cases show, the longitude runs from the first comma of the line to the next quote, so a
// comma in an earlier attribute gives b. The latitude runs from q= after the question mark to the
// following comma and needs that comma. Both are trimmed of blanks. Only a maps.google link on a
// line holding a div counts.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, MapLinkCases,
    testing::Values(
        TMapCase{"GoogleCoJp",
                 "\t<div class=\"button-layout2\"><a href=\"https://maps.google.co.jp/"
                 "maps?q=43.063968,141.347899\" target=\"_blank\">Googleマップで見る</a></div>",
                 "43.063968", "141.347899"},
        TMapCase{"GoogleCom", "<div><a href=\"https://maps.google.com/?q=26.2124,127.6792\">",
                 "26.2124", "127.6792"},
        TMapCase{"BlanksInsideTheQuery",
                 "<div><a href=\"http://maps.google.com/maps?q= 35.0 , 135.7 \">", "35.0", "135.7"},
        TMapCase{"NoQuestionMarkGivesOnlyTheLongitude",
                 "<div><a href=\"https://maps.google.com/maps/place/35.0,135.7\">", "", "135.7"},
        TMapCase{"CommaBeforeTheQueryDecidesTheLongitude",
                 "<div style=\"a,b\"><a href=\"https://maps.google.com/maps?q=35.0,135.7\">",
                 "35.0", "b"},
        TMapCase{"NoCommaAfterTheQuestionMark",
                 "<div><a href=\"https://maps.google.com/maps?q=35.0\">", "", ""},
        TMapCase{"NoQuoteAfterTheComma", "<div>maps.google.com/maps?q=35.0,135.7</div>", "35.0",
                 ""},
        TMapCase{"OtherMapService", "<div><a href=\"https://www.example.jp/map?q=35.0,135.7\">", "",
                 ""},
        TMapCase{"NotADivLine", "<a href=\"https://maps.google.com/maps?q=35.0,135.7\">", "", ""}),
    [](const testing::TestParamInfo<TMapCase>& tpi) { return std::string(tpi.param.Name); });

// ---------------------------------------------------------------------------------------------
// Headings: address, parking, remarks

struct TAddressCase {
    const char* Name;
    std::string Line;
    std::string PostalCode;
    std::string Address;
};

class AddressCases : public testing::TestWithParam<TAddressCase> {};

TEST_P(AddressCases, SplitsPostalCodeAndAddress) {
    // The address line is the one right after the heading. The lines around it are only context.
    auto record = Walk({"<div id=\"kyotenDtl\">", "\t\t\t<h2>住所</h2>", GetParam().Line,
                        "\t\t\t<div id=\"exceptAddr\">"});
    EXPECT_EQ(Utf8(record[colPostalCode]), GetParam().PostalCode);
    EXPECT_EQ(Utf8(record[colAddress]), GetParam().Address);
}

// The postal code is the text before the first '<', trimmed only at its start, and empty when
// there is no '<'. The address is everything after the first '>', markup included. Its full-width
// digits, hyphens, parentheses and inner spaces become ASCII, tabs are removed and both ends are
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, AddressCases,
    testing::Values(
        TAddressCase{"Usual", "\t\t\t〒060-8799<br>北海道札幌市中央区北二条西４丁目３－１",
                     "〒060-8799", "北海道札幌市中央区北二条西4丁目3-1"},
        TAddressCase{
            "SpacesFoldedAndTabsRemoved",
            "〒060-8799<br>　北海道札幌市中央区\t北二条西４丁目３－１　札幌中央ビル（１階）　",
            "〒060-8799", "北海道札幌市中央区北二条西4丁目3-1 札幌中央ビル(1階)"},
        TAddressCase{"PostalCodeUntrimmedAtItsEnd", "〒040-8799 <br>北海道函館市新川町１－６",
                     "〒040-8799 ", "北海道函館市新川町1-6"},
        TAddressCase{"MarkupKeptAfterTheFirstBracket",
                     "〒900-8799<br>沖縄県那覇市旭町１１６－３<br>", "〒900-8799",
                     "沖縄県那覇市旭町116-3<br>"},
        TAddressCase{"NoClosingBracket", "〒600-8799 京都府京都市下京区<",
                     "〒600-8799 京都府京都市下京区", ""},
        TAddressCase{"NoTagAtAll", "〒600-8799 京都府京都市下京区", "", ""},
        TAddressCase{"NoOpeningBracket", "〒600-8799>京都府", "", "京都府"}),
    [](const testing::TestParamInfo<TAddressCase>& tpi) { return std::string(tpi.param.Name); });

TEST(DetailPage, ReadsParkingAndRemarks) {
    // The parking line is taken as it is, full-width parentheses kept. The remarks are cut before
    // 詳しくは and their tags are removed.
    auto record =
        Walk({"<h2>駐車場</h2>", "\t\t\t\tあり（10台）", "</tr>", "<h2>備考</h2>",
              "\t\t\t\t<p>地下歩行空間に直結しています。詳しくは<a href=\"/x\">こちら</a></p>",
              "<h2>モバイルサイト</h2>"});
    EXPECT_EQ(Utf8(record[colParking]), "あり（10台）");
    EXPECT_EQ(Utf8(record[colRemarks]), "地下歩行空間に直結しています。");
}

TEST(DetailPage, RemarksWithoutSeeMoreAreKeptWhole) {
    // Quotes inside the remarks stay, and the blanks around them are trimmed.
    EXPECT_EQ(Column({"<h2>備考</h2>", " ATMは\"コンビニ\"内にあります。 ", "</div>"}, colRemarks),
              "ATMは\"コンビニ\"内にあります。");
}

TEST(DetailPage, HeadingsCompareTheWholeText) {
    // Only an h2 whose whole text, trimmed and with attributes allowed, is a known heading counts.
    // 住所・地図 and an h3 are passed over, so only parking, column 20, is filled.
    auto record = Walk({"<h2>住所・地図</h2>", "〒1<br>x", "<h2 class=\"a\"> 駐車場 </h2>", "なし",
                        "<h3>備考</h3>", "備考の本文", "</div>"});
    EXPECT_EQ(FilledColumns(record), (std::vector<std::string>{"20=なし"}));
}

TEST(DetailPage, HeadingOnTheLastLineIsSkipped) {
    // Each heading needs the line below it. On the page's last line there is none, so nothing is
    // read.
    EXPECT_TRUE(FilledColumns(Walk({"<html>", "<h2>住所</h2>"})).empty());
    EXPECT_TRUE(FilledColumns(Walk({"<html>", "<h2>駐車場</h2>"})).empty());
    EXPECT_TRUE(FilledColumns(Walk({"<html>", "<h2>備考</h2>"})).empty());
}

TEST(DetailPage, LaterBlocksWinEvenWhenEmpty) {
    // In the second round, the <p></p> parking and a remarks line that is only the see-more text
    // empty their columns, and the second address replaces the first.
    auto record =
        Walk({"<h2>住所</h2>", "〒1<br>一番目", "<h2>駐車場</h2>", "あり（3台）", "<h2>備考</h2>",
              "一番目", "<h2>住所</h2>", "〒2<br>二番目", "<h2>駐車場</h2>", "<p></p>",
              "<h2>備考</h2>", "詳しくはこちら", "</html>"});
    EXPECT_EQ(FilledColumns(record), (std::vector<std::string>{"6=〒2", "7=二番目"}));
}

// ---------------------------------------------------------------------------------------------
// Service icons

std::string Icon(const std::string& file) {
    // An icon line as the service section holds it: tabs first, then the img tag.
    return "\t\t\t\t<img src=\"/p/search/images/" + file + "\" alt=\"\">";
}

TEST(DetailPage, ServiceIconsBecomeCounterNamesInPageOrder) {
    // Icons map to counter names by how the file name ends, and icon_parking and icon_atm_s give
    // nothing. Repeats stay, and the comment line does not stop the scan. The キャッシュレス heading ends
    // the service scan and starts the cashless one, and </tr> ends that before cashless_hoken.
    auto record =
        Walk({"<h2>取り扱いサービス</h2>", Icon("icon_atm.png"), Icon("icon_yuubin.png"),
              Icon("icon_parking.png"), Icon("icon_yuucho.png"), "<!-- 保険 -->",
              Icon("icon_hoken.png"), Icon("icon_yuuyuu.png"), Icon("icon_atm_s.png"),
              Icon("icon_atm.png"), "<h2>キャッシュレス</h2>", Icon("cashless_yuubin.png"),
              Icon("cashless_yuucho.png"), "</tr>", Icon("cashless_hoken.png"), "</html>"});
    EXPECT_EQ(Utf8(record[colServices]), "ATM、郵便窓口、貯金窓口、保険窓口、ゆうゆう窓口、ATM");
    EXPECT_EQ(Utf8(record[colCashless]), "郵便窓口、貯金窓口");
}

struct TScanCase {
    const char* Name;
    std::vector<std::string> Below;  // the lines below the heading
    std::string Expected;
};

class ServiceScanCases : public testing::TestWithParam<TScanCase> {};

TEST_P(ServiceScanCases, EndsWhereItShould) {
    auto lines = Join({{"<h2>取り扱いサービス</h2>"}, GetParam().Below});
    EXPECT_EQ(Column(lines, colServices), GetParam().Expected);
}

// The scan stops at a line holding an h2 or a </tr>, but not at </table>. It looks at no more than
// 19 lines below the heading and never at the page's last line. It counts only icons at the start
// of a line, after tabs, whose file name is lowercase.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, ServiceScanCases,
    testing::Values(
        TScanCase{
            "NextHeading", {Icon("a_atm.png"), "<h2>駐車場</h2>", Icon("b_hoken.png"), "x"}, "ATM"},
        TScanCase{"ClosingRow", {Icon("a_atm.png"), "\t</tr>", Icon("b_hoken.png"), "x"}, "ATM"},
        TScanCase{"ClosingTableDoesNotEndIt",
                  {Icon("a_atm.png"), "</table>", Icon("b_hoken.png"), "x"},
                  "ATM、保険窓口"},
        TScanCase{"IconOnLine19", Join({Filler(18), {Icon("a_atm.png"), "x", "x"}}), "ATM"},
        TScanCase{"IconOnLine20", Join({Filler(19), {Icon("a_atm.png"), "x", "x"}}), ""},
        TScanCase{"IconOnTheLastLine", {Icon("a_atm.png"), Icon("b_hoken.png")}, "ATM"},
        TScanCase{"IconNotAtTheLineStart", {"<p>" + Icon("a_atm.png") + "</p>", "x"}, ""},
        TScanCase{"UppercaseFileName", {Icon("ICON_ATM.PNG"), "x"}, ""}),
    [](const testing::TestParamInfo<TScanCase>& tpi) { return std::string(tpi.param.Name); });

TEST(DetailPage, ServiceSectionWithoutIconsIsEmpty) {
    // The second heading starts a new scan that finds no icon, and its empty result replaces the
    // ATM found by the first.
    auto record = Walk({"<h2>取り扱いサービス</h2>", Icon("a_atm.png"), "x",
                        "<h2>取り扱いサービス</h2>", "<p>なし</p>", "</html>"});
    EXPECT_EQ(Utf8(record[colServices]), "");
}

// ---------------------------------------------------------------------------------------------
// Contact lines

std::string Contact(const std::string& label, const std::string& number) {
    // The number follows the semicolon of &nbsp; and ends at the next '<'.
    return "\t\t\t\t\t<dl class=\"clearfix teltxt\"><dt>" + label + "</dt><dd>：&nbsp;" + number +
           "</dd></dl>";
}

struct TContactCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<std::string> Expected;  // the filled columns
};

class ContactCases : public testing::TestWithParam<TContactCase> {};

TEST_P(ContactCases, FillsTelephoneAndFaxColumns) {
    EXPECT_EQ(FilledColumns(Walk(GetParam().Lines)), GetParam().Expected);
}

// A line is read only when it starts with <dl, after tabs, and holds a ';' with a '<' after it;
// the trimmed text between them is the number, and an empty number is skipped. FAX番号 goes to
// column 11, and a later fax replaces an earlier one. Other labels fill columns 8 to 10 in order,
// skipping any number already stored and dropping all numbers after the third.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, ContactCases,
    testing::Values(
        TContactCase{
            "ThreeDifferentNumbers",
            {Contact("代表電話番号", "011-231-0203"), Contact("集荷について", " 0800-0800-111 "),
             Contact("保険サービスについて", "011-231-0500")},
            {"8=011-231-0203", "9=0800-0800-111", "10=011-231-0500"}},
        TContactCase{"RepeatedNumberWrittenOnce",
                     {Contact("代表電話番号", "011-231-0203"), Contact("窓口業務", "011-231-0203"),
                      Contact("集荷について", "0800-0800-111"),
                      Contact("貯金サービスについて", "0800-0800-111")},
                     {"8=011-231-0203", "9=0800-0800-111"}},
        TContactCase{"FourthNumberDropped",
                     {Contact("a", "1"), Contact("b", "2"), Contact("c", "3"), Contact("d", "4")},
                     {"8=1", "9=2", "10=3"}},
        TContactCase{"ThirdEqualToTheFirstDropped",
                     {Contact("a", "1"), Contact("b", "2"), Contact("c", "1"), Contact("d", "3")},
                     {"8=1", "9=2", "10=3"}},
        TContactCase{"FaxNeverATelephone",
                     {Contact("FAX番号", "011-231-0209"), Contact("代表電話番号", "011-231-0203")},
                     {"8=011-231-0203", "11=011-231-0209"}},
        TContactCase{"LaterFaxWins",
                     {Contact("FAX番号", "1"), Contact("FAX番号", "2"), Contact("x", "3")},
                     {"8=3", "11=2"}},
        TContactCase{"NoSemicolon", {"<dl><dt>※24時間ご利用いただけるATMについて</dt>"}, {}},
        TContactCase{"NoTagAfterTheSemicolon",
                     {"<dl style=\"display:none;\" class=\"dlTypeA\">", "<dd>x</dd>"},
                     {}},
        TContactCase{"EmptyNumber", {Contact("代表電話番号", "")}, {}},
        TContactCase{"DefinitionLinesAreNoContacts",
                     {"<dl class=\"clearfix teltxt\">", "<dt>貯金サービスについて</dt>",
                      "<dd>：&nbsp;011-222-3333</dd>", "</dl>"},
                     {}}),
    [](const testing::TestParamInfo<TContactCase>& tpi) { return std::string(tpi.param.Name); });

// ---------------------------------------------------------------------------------------------
// Opening hours

TEST(DetailPage, ReadsTheHoursOfEveryCounter) {
    // The row of day headings is not a counter row and adds nothing. Each counter fills its own
    // column, 15 to 19, and an empty cell is left out together with its label.
    auto record = Walk(Join({
        {"<table>", "<tr>", "<th class=\"first\">&nbsp;</th>", "<th>平日</th>", "<th>土曜日</th>",
         "<th>日曜日・休日</th>", "</tr>"},
        HoursRow("郵便窓口", "9:00～19:00", "9:00～17:00", "9:00～12:30"),
        HoursRow("ゆうゆう窓口", "0:00～24:00", "0:00～24:00", "0:00～24:00"),
        HoursRow("貯金窓口", "9:00～18:00", "お取り扱いしません", "お取り扱いしません"),
        HoursRow("ATM", "7:00～23:00", "9:00～21:00", "9:00～21:00"),
        HoursRow("保険窓口", "9:00～17:00", "", ""),
        kPageEnd,
    }));
    EXPECT_EQ(
        FilledColumns(record),
        (std::vector<std::string>{
            "15=平日：9:00～19:00、土曜日：9:00～17:00、日曜日・休日：9:00～12:30",
            "16=平日：0:00～24:00、土曜日：0:00～24:00、日曜日・休日：0:00～24:00",
            "17=平日：9:00～18:00、土曜日：お取り扱いしません、日曜日・休日：お取り扱いしません",
            "18=平日：7:00～23:00、土曜日：9:00～21:00、日曜日・休日：9:00～21:00",
            "19=平日：9:00～17:00"}));
    // The tilde and the colon are the full-width characters of code page 932.
    EXPECT_EQ(record[colInsuranceHours],
              "\x95\xBD\x93\xFA\x81\x46"
              "9:00\x81\x60"
              "17:00");
}

struct THoursCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::string Expected;  // column 15
};

class HoursCases : public testing::TestWithParam<THoursCase> {};

TEST_P(HoursCases, BuildsTheHoursText) {
    // Only column 15, the post counter, is compared.
    EXPECT_EQ(Column(GetParam().Lines, colPostHours), GetParam().Expected);
}

// Markup-only cells such as <span></span> count as empty, and a ? between times becomes ～. The
// first table with text wins, while an all-empty one leaves room for the next. The values are read
// two, four and six lines below the header, whatever those lines hold. A header whose last value
// line is past the page end gives nothing. The header text must match the counter name whole.
INSTANTIATE_TEST_SUITE_P(
    DetailPage, HoursCases,
    testing::Values(
        THoursCase{"OnlySaturday", Join({HoursRow("郵便窓口", "", "9:00～12:00", ""), kPageEnd}),
                   "土曜日：9:00～12:00"},
        THoursCase{
            "WeekdayAndHoliday",
            Join({HoursRow("郵便窓口", "9:00～17:00", "<span></span>", "10:00～15:00"), kPageEnd}),
            "平日：9:00～17:00、日曜日・休日：10:00～15:00"},
        THoursCase{"QuestionMarkBecomesTilde",
                   Join({HoursRow("郵便窓口", "9:00?17:00", "", ""), kPageEnd}),
                   "平日：9:00～17:00"},
        THoursCase{"AllCellsEmpty", Join({HoursRow("郵便窓口", "", "", ""), kPageEnd}), ""},
        THoursCase{"FirstTableWins",
                   Join({HoursRow("郵便窓口", "9:00～17:00", "", ""),
                         HoursRow("郵便窓口", "8:00～20:00", "8:00～20:00", ""), kPageEnd}),
                   "平日：9:00～17:00"},
        THoursCase{"EmptyFirstTableDoesNotBlockTheNext",
                   Join({HoursRow("郵便窓口", "", "", ""),
                         HoursRow("郵便窓口", "8:00～20:00", "", ""), kPageEnd}),
                   "平日：8:00～20:00"},
        THoursCase{"OddLinesNotRead",
                   {"<th>郵便窓口</th>", "9:00～1:00", "<td>a</td>", "<td>x</td>", "<td>b</td>",
                    "<td>y</td>", "<td>c</td>"},
                   "平日：a、土曜日：b、日曜日・休日：c"},
        THoursCase{
            "HeaderWithinTheLastSixLines",
            {"<html>", "<th>郵便窓口</th>", "<td>", "9:00", "</td><td>", "9:00", "</td><td>"},
            ""},
        THoursCase{"OtherHeaderCell",
                   Join({HoursRow("郵便窓口（ゆうゆう）", "9:00～17:00", "", ""), kPageEnd}), ""}),
    [](const testing::TestParamInfo<THoursCase>& tpi) { return std::string(tpi.param.Name); });

// ---------------------------------------------------------------------------------------------
// The end of the walk

const std::string kNotice = "\t\t<th>通帳やカードの紛失・盗難に伴うお取引の停止</th>";

TEST(DetailPage, NoticeCellEndsTheWalk) {
    // Everything after the notice row is ignored, so the fax, the second parking block and the
    // hours never reach the record. The phone and parking before the notice are kept.
    auto record = Walk(Join({{"<h2>駐車場</h2>", "なし", Contact("代表電話番号", "1")},
                             {"<tr>", kNotice, "<td>カード紛失センター</td>", "</tr>"},
                             {Contact("FAX番号", "2"), "<h2>駐車場</h2>", "あり（5台）"},
                             HoursRow("郵便窓口", "9:00～17:00", "", ""),
                             kPageEnd}));
    EXPECT_EQ(FilledColumns(record), (std::vector<std::string>{"8=1", "20=なし"}));
}

TEST(DetailPage, StopRequestEndsTheWalkAfterTheCurrentLine) {
    std::stop_source source;
    source.request_stop();
    // The title block on line 0 is read in full, since it reads ahead; line 3 is never reached.
    auto record = Walk(Join({kTitle, {"<h2>駐車場</h2>", "なし", "</html>"}}), source.get_token());
    EXPECT_EQ(FilledColumns(record),
              (std::vector<std::string>{"2=札幌中央郵便局", "3=さっぽろちゅうおう"}));
}

TEST(DetailPage, StopRequestEndsTheServiceScan) {
    // With a stop already requested, the heading line is still handled, but the scan below it ends
    // before its first icon.
    std::stop_source source;
    source.request_stop();
    auto record = Walk({"<h2>取り扱いサービス</h2>", Icon("a_atm.png"), Icon("b_hoken.png"), "x"},
                       source.get_token());
    EXPECT_TRUE(FilledColumns(record).empty());
}

TEST(DetailPage, LineEndsOfEveryKindSplitTheLines) {
    // CR, LF and CR LF all end a line; the hours need line i+6 to exist.
    std::string content = test::Euc("<th>郵便窓口</th>\r<td>\n9:00～17:00\r\n</td><td>\r\r") +
                          test::Euc("</td><td>\nお取り扱いしません\n");
    TOfficeRecord record = NewOfficeRecord(kUrl);
    WalkDetailPage(TPageLines(content), record);
    EXPECT_EQ(Utf8(record[colPostHours]), "平日：9:00～17:00、日曜日・休日：お取り扱いしません");
}

// Bytes that are not EUC-JP cost the character they stand in and nothing else: the bad
// sequence reads as "?", a zero byte ends its line's text, and the markers and values around
// them are still found.
TEST(DetailPage, BrokenBytesCostOnlyTheCharactersTheyStandIn) {
    using namespace std::string_literals;
    using test::Euc;
    const std::string title = Euc(kTitle[0]);
    const std::string kana = Euc(kTitle[2]);
    struct Case {
        const char* Name;
        std::string Line;      // the name line of the title block, as the site sends it
        std::string Expected;  // column 2 afterwards (UTF-8)
    } cases[] = {
        {"ByteThatStartsNothing",
         Euc("<div class=\"str_title_hira\">札幌") + "\xFF" + Euc("中央郵便局&nbsp;</div>"),
         "札幌?中央郵便局"},
        {"LeadByteBeforeAscii",
         Euc("<div class=\"str_title_hira\">札幌") + "\xA4" + Euc("1郵便局</div>"), "札幌?1郵便局"},
        {"CutAtTheLineEnd", Euc("<div class=\"str_title_hira\">札幌郵便局") + "\xA4",
         "札幌郵便局?"},
        {"ZeroByteEndsTheLineText",
         Euc("<div class=\"str_title_hira\">札幌") + "\0"s + Euc("中央郵便局</div>"), "札幌"},
    };
    // Each case rebuilds the whole page with CR LF line ends, so the lines around the broken name
    // line must still be read as before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A contact line with a broken byte right before its number follows the title.
        const std::string content = title + "\r\n" + c.Line + "\r\n" + kana + "\r\n" +
                                    Euc("<dl><dt>電話</dt><dd>：&nbsp;") + "\x8F" +
                                    "011-231-0000</dd></dl>\r\n</html>\r\n";
        TOfficeRecord record = NewOfficeRecord(kUrl);
        WalkDetailPage(TPageLines(content), record);
        EXPECT_EQ(Utf8(record[colName]), c.Expected);
        EXPECT_EQ(Utf8(record[colReading]), "さっぽろちゅうおう");
        // The broken byte before the number becomes ? and stays part of it, so the contact line is
        // still read.
        EXPECT_EQ(Utf8(record[colPhone1]), "?011-231-0000");
    }
}

}  // namespace
}  // namespace mirrowin
