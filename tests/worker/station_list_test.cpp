/*
 * Checks ReadStationNames against station answers built line by line from list items, each case a
 * parameterized test named by its Name field. Pages go through EucPage and names come back through
 * Utf8, so the expected strings are UTF-8; only the separator test compares the reader's own
 * bytes. The cases fix which line is read, how empty and malformed items join, and that a leading
 * item is dropped.
 */
#include "worker/station_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/worker/euc_page.h"

namespace mirrowin {
namespace {

using test::EucPage;
using test::Utf8;

// One list item as the answer writes it: the name inside the anchor, then text after it that must
// not reach the name.
std::string Item(const std::string& name) {
    return "<li><a href=\"javascript:ZdcEmapNekiClick(0);\">" + name + "</a>&nbsp;(約350m)</li>";
}

// Markup before the first item, so the line's first piece holds no station; kTail closes the list
// after the last item.
const std::string kLead = "ZdcEmapHttpResult[2] = '<div id=\"ZdcEmapNekiList\"><ul>";
const std::string kTail = "</ul></div>';";

// Answer holds the page's lines in order; Expected is the joined names in UTF-8.
struct TStationCase {
    const char* Name;
    std::vector<std::string> Answer;
    std::string Expected;
};

class StationCases : public testing::TestWithParam<TStationCase> {};

TEST_P(StationCases, JoinsTheNamesOfTheFirstLine) {
    EXPECT_EQ(Utf8(ReadStationNames(EucPage(GetParam().Answer))), GetParam().Expected);
}

// An empty name keeps its separator in the middle or at the end, but adds nothing before the first
// name.
INSTANTIATE_TEST_SUITE_P(
    StationList, StationCases,
    testing::Values(
        TStationCase{"TwoItemsAfterLeadingMarkup",
                     {kLead + Item("大通駅") + Item("西１１丁目駅") + kTail},
                     "大通駅、西１１丁目駅"},
        TStationCase{"OnlyTheFirstLineCounts",
                     {kLead + Item("京都駅") + Item("七条駅"), Item("東寺駅") + kTail},
                     "京都駅、七条駅"},
        TStationCase{"BlanksAroundTheLineDoNotMatter",
                     {"\t  " + kLead + Item("旭橋駅") + kTail + "  "},
                     "旭橋駅"},
        // Piece 0 is never read, so a line that begins with an item loses it.
        TStationCase{"LineBeginningWithAnItemLosesIt",
                     {Item("札幌駅") + Item("さっぽろ駅") + Item("大通駅")},
                     "さっぽろ駅、大通駅"},
        TStationCase{
            "NameTakenAsWritten", {kLead + "<li><a> 県庁前 駅 </a></li>" + kTail}, " 県庁前 駅 "},
        TStationCase{"NameOfAnItemWithoutInnerTag", {kLead + "<li>首里駅</li>" + kTail}, ""},
        TStationCase{"EmptyNameInTheMiddle",
                     {kLead + Item("旭橋駅") + Item("") + Item("県庁前駅") + kTail},
                     "旭橋駅、、県庁前駅"},
        TStationCase{"EmptyNameAtTheEnd", {kLead + Item("旭橋駅") + Item("") + kTail}, "旭橋駅、"},
        TStationCase{
            "EmptyNameFirstAddsNothing", {kLead + Item("") + Item("県庁前駅") + kTail}, "県庁前駅"},
        TStationCase{
            "PieceWithoutCloseBracket", {kLead + "<li>no tag" + Item("美栄橋駅")}, "美栄橋駅"},
        TStationCase{
            "PieceWithoutTagAfterTheName", {kLead + Item("牧志駅") + "<li><a>安里駅"}, "牧志駅"},
        TStationCase{"NoItems", {"<div id=\"ZdcEmapNekiList\">該当する駅がありません</div>"}, ""},
        TStationCase{"EmptyFirstLine", {"", kLead + Item("名護駅") + kTail}, ""},
        TStationCase{"NoLines", {}, ""}),
    [](const testing::TestParamInfo<TStationCase>& tpi) { return std::string(tpi.param.Name); });

// Compared without Utf8, so the separator's own bytes are checked.
TEST(StationList, SeparatorIsTheIdeographicComma) {
    auto names = ReadStationNames(EucPage({kLead + Item("A") + Item("B") + kTail}));
    EXPECT_EQ(names,
              "A\x81\x41"
              "B");
}

}  // namespace
}  // namespace mirrowin
