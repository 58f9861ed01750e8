// What changed between two harvests: offices matched by identifier across two small files in
// memory, the prefecture an address names, and the changes file's bytes.

#include "worker/harvest_compare.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/charset.h"
#include "worker/csv_file.h"
#include "worker/csv_row.h"

namespace mirrowin {
namespace {

// An office as a file holds it (UTF-8 here, code page 932 in the row).
struct TOfficeRow {
    std::string Id;
    std::string Name = "本町郵便局";
    std::string Address = "北海道札幌市中央区1-1";
    std::string Hours = "平日：9:00～17:00";
    std::string Remarks = "";
    bool Failed = false;  // the row of a failed fetch: identifier and page address only
};

TOfficeRow Failed(const std::string& id) { return {.Id = id, .Failed = true}; }

std::string RowOf(const TOfficeRow& office) {
    TOfficeRecord record;
    record[colOfficeId] = office.Id;
    record[colDetailUrl] = "https://h/p/search/dtl/" + office.Id + "/";
    if (!office.Failed) {
        record[colName] = Utf8ToNative(office.Name);
        record[colAddress] = Utf8ToNative(office.Address);
        record[colPostHours] = Utf8ToNative(office.Hours);
        record[colRemarks] = Utf8ToNative(office.Remarks);
    }
    return ComposeRow(record);
}

// A file as a run writes it: code page 932 rows ending in a comma, or UTF-8 after a byte-order
// mark without that comma.
std::string FileOf(const std::vector<TOfficeRow>& offices,
                   TCsvEncoding encoding = TCsvEncoding::Cp932) {
    std::string file = HeaderLineOf(encoding) + "\r\n";
    for (const TOfficeRow& office : offices) {
        const std::string row = RowOf(office);
        file += encoding == TCsvEncoding::Utf8
                    ? std::string(WithoutTrailingComma(NativeToUtf8(row)))
                    : row;
        file += "\r\n";
    }
    return file;
}

// "変更 1 北海道 郵便窓口営業時間: 9:00 -> 10:00"; a value the office lacks in a file is "(none)".
std::string Told(const TChange& change) {
    auto value = [](const std::optional<std::string>& v) { return v ? *v : "(none)"; };
    return std::string(ChangeKindName(change.Kind)) + " " + change.Id + " " +
           (change.Prefecture < 0 ? "?" : std::to_string(change.Prefecture + 1)) + " " +
           std::string(ColumnNamesUtf8()[static_cast<std::size_t>(change.Column)]) + ": " +
           value(change.OldValue) + " -> " + value(change.NewValue);
}

THarvestComparison Compare(const std::string& oldFile, const std::string& newFile) {
    THarvestFile refused = THarvestFile::Old;
    std::string error;
    std::optional<THarvestComparison> comparison =
        CompareHarvests(oldFile, newFile, refused, error);
    EXPECT_TRUE(comparison) << error;
    return comparison.value_or(THarvestComparison{});
}

std::vector<std::string> ToldChanges(const THarvestComparison& comparison) {
    std::vector<std::string> told;
    for (const TChange& change : comparison.Changes) told.push_back(Told(change));
    return told;
}

const std::string kSapporo = "北海道札幌市中央区1-1";
const std::string kHakodate = "北海道函館市新川町1-6";
const std::string kFuchu = "東京都府中市府中町1-1";
const std::string kKyoto = "京都府京都市下京区1-1";

struct TCompareCase {
    const char* Name;
    std::vector<TOfficeRow> Old;
    std::vector<TOfficeRow> New;
    std::vector<std::string> Changes;
    long NotCompared = 0;
};

const TCompareCase kCompareCases[] = {
    TCompareCase{"SameOfficesNoChange",
                 {{"1"}, {"2", "函館郵便局", kHakodate}},
                 {{"1"}, {"2", "函館郵便局", kHakodate}},
                 {}},
    TCompareCase{"NewOfficeWithItsAddress",
                 {{"1"}},
                 {{"1"}, {"2", "函館郵便局", kHakodate}},
                 {"新規 2 1 住所: (none) -> " + kHakodate}},
    TCompareCase{"ClosedOfficeWithItsAddress",
                 {{"1"}, {"2", "函館郵便局", kHakodate}},
                 {{"1"}},
                 {"廃止 2 1 住所: " + kHakodate + " -> (none)"}},
    // One line per column, in column order; an empty column reads as the file holds it.
    TCompareCase{"ChangedColumnsEachOnALine",
                 {{"1", "本町郵便局", kSapporo, "平日：9:00～17:00", ""}},
                 {{"1", "本町郵便局", kHakodate, "平日：9:00～16:00", "移転しました"}},
                 {"変更 1 1 住所: " + kSapporo + " -> " + kHakodate,
                  "変更 1 1 郵便窓口営業時間: 平日：9:00～17:00 -> 平日：9:00～16:00",
                  "変更 1 1 備考: － -> 移転しました"}},
    // A failed fetch is neither 20 changed columns nor a closure.
    TCompareCase{
        "FailedFetchInOld", {Failed("1")}, {{"1"}}, {"未取得 1 1 住所: － -> " + kSapporo}, 1},
    TCompareCase{
        "FailedFetchInNewStillCoversItsPrefecture",
        {{"1"}, {"2", "函館郵便局", kHakodate}},
        {Failed("1")},
        {"未取得 1 1 住所: " + kSapporo + " -> －", "廃止 2 1 住所: " + kHakodate + " -> (none)"},
        1},
    TCompareCase{"FailedFetchInOneFileOnly",
                 {{"1"}, Failed("2")},
                 {{"1"}, Failed("3")},
                 {"未取得 3 ? 住所: (none) -> －", "未取得 2 ? 住所: － -> (none)"},
                 2},
    // Besides 北海道 the earlier file harvested 東京都 and the later one 沖縄県: offices
    // neither closed nor opened.
    TCompareCase{"PrefectureOneFileDoesNotCoverIsNotCompared",
                 {{"1"}, {"2", "府中郵便局", kFuchu}},
                 {{"1"}, {"3", "那覇郵便局", "沖縄県那覇市1-1"}},
                 {},
                 2},
    // 東京都府中市 holds 京都府 but does not begin with it; a postal code may come first.
    TCompareCase{"KyotoIsNotTokyo",
                 {{"1", "京都郵便局", kKyoto}, {"2", "府中郵便局", kFuchu}},
                 {{"3", "京都駅前郵便局", "〒600-8799 " + kKyoto}},
                 {"新規 3 26 住所: (none) -> 〒600-8799 " + kKyoto,
                  "廃止 1 26 住所: " + kKyoto + " -> (none)"},
                 1},
    TCompareCase{"AddressThatNamesNoPrefecture", {{"1"}, {"2", "謎郵便局", "－"}}, {{"1"}}, {}, 1},
    TCompareCase{"QuotesAndCommasInsideValues",
                 {{"1", "本町郵便局", kSapporo, "平日：9:00～17:00", "\"旧\"局舎, 1階"}},
                 {{"1", "本町郵便局", kSapporo, "平日：9:00～17:00", "\"新\"局舎, 2階"}},
                 {"変更 1 1 備考: \"旧\"局舎, 1階 -> \"新\"局舎, 2階"}},
    // The later file's order, then the offices only the earlier one holds, in its order.
    TCompareCase{
        "LinesInTheLaterFilesOrderThenTheEarliers",
        {{"5"}, {"1"}, {"4"}, {"2", "本町郵便局", kSapporo, "平日：9:00～16:00"}},
        {{"3"}, {"2"}, {"1"}},
        {"新規 3 1 住所: (none) -> " + kSapporo,
         "変更 2 1 郵便窓口営業時間: 平日：9:00～16:00 -> 平日：9:00～17:00",
         "廃止 5 1 住所: " + kSapporo + " -> (none)", "廃止 4 1 住所: " + kSapporo + " -> (none)"}},
    // A resume cut short leaves a failed fetch's row and the complete row of its office;
    // of two complete rows the first counts.
    TCompareCase{"IdentifierTwiceTakesItsFirstCompleteRow",
                 {{"1", "本町郵便局", kSapporo, "平日：9:00～16:00"}, {"2"}},
                 {Failed("1"), {"1"}, {"2"}, {"2", "本町郵便局", kSapporo, "平日：9:00～16:00"}},
                 {"変更 1 1 郵便窓口営業時間: 平日：9:00～16:00 -> 平日：9:00～17:00"}}};

void PrintTo(const TCompareCase& c, std::ostream* os) { *os << c.Name; }

class CompareHarvestsTest : public testing::TestWithParam<TCompareCase> {};

TEST_P(CompareHarvestsTest, TellsEachOfficesChange) {
    const TCompareCase& c = GetParam();
    const THarvestComparison comparison = Compare(FileOf(c.Old), FileOf(c.New));
    EXPECT_EQ(ToldChanges(comparison), c.Changes);
    EXPECT_EQ(comparison.NotCompared(), c.NotCompared);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareHarvestsTest, testing::ValuesIn(kCompareCases),
                         [](const testing::TestParamInfo<TCompareCase>& tpi) {
                             return std::string(tpi.param.Name);
                         });

TEST(CompareHarvests, CountsWhatItComparedAndWhatNot) {
    const THarvestComparison c =
        Compare(FileOf({{"1"},
                        {"2", "本町郵便局", kSapporo, "平日：9:00～16:00"},
                        {"3"},
                        Failed("4"),
                        {"5", "府中郵便局", kFuchu},
                        {"6", "府中北郵便局", kFuchu}}),
                FileOf({{"1"}, {"2"}, Failed("4"), {"7"}, {"7", "本町郵便局", kHakodate}}));
    EXPECT_EQ(c.Old.Rows, 6);
    EXPECT_EQ(c.Old.Offices, 6);
    EXPECT_EQ(c.New.Rows, 5);
    EXPECT_EQ(c.New.Offices, 4);
    EXPECT_EQ(c.New.RepeatedIds, std::vector<std::string>{"7"});
    EXPECT_EQ(c.Old.Unfetched, 1);
    EXPECT_EQ(c.NewOffices, 1);
    EXPECT_EQ(c.ClosedOffices, 1);
    EXPECT_EQ(c.ChangedOffices, 1);
    EXPECT_EQ(c.UnchangedOffices, 1);
    EXPECT_EQ(c.UnfetchedOffices, 1);
    EXPECT_EQ(c.UncoveredOffices, 2);
    EXPECT_EQ(c.ChangedColumns[colPostHours], 1);
    EXPECT_EQ(c.ChangedColumns[colAddress], 0);
    ASSERT_EQ(c.Uncovered.size(), 1u);
    EXPECT_EQ(c.Uncovered[0].Prefecture, 12);  // 東京都
    EXPECT_EQ(c.Uncovered[0].HeldBy, THarvestFile::Old);
    EXPECT_EQ(c.Uncovered[0].Offices, 2);
}

// Either file in either encoding: the same offices compare as the same, whatever the bytes.
TEST(CompareHarvests, MixedEncodingsCompareByCharacters) {
    const std::vector<TOfficeRow> old{
        {"1"}, {"2", "函館郵便局", kHakodate, "平日：9:00～17:00", "\"旧\"局舎, 1階"}};
    std::vector<TOfficeRow> later = old;
    later[1].Hours = "平日：9:00～12:00";
    for (TCsvEncoding oldEncoding : {TCsvEncoding::Cp932, TCsvEncoding::Utf8}) {
        for (TCsvEncoding newEncoding : {TCsvEncoding::Cp932, TCsvEncoding::Utf8}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(oldEncoding)) + " " +
                         std::to_string(static_cast<int>(newEncoding)));
            const THarvestComparison c =
                Compare(FileOf(old, oldEncoding), FileOf(later, newEncoding));
            EXPECT_EQ(c.Old.Encoding, oldEncoding);
            EXPECT_EQ(c.New.Encoding, newEncoding);
            EXPECT_EQ(ToldChanges(c),
                      std::vector<std::string>{"変更 2 1 郵便窓口営業時間: "
                                               "平日：9:00～17:00 -> 平日：9:00～12:00"});
            EXPECT_EQ(c.UnchangedOffices, 1);
        }
    }
}

TEST(CompareHarvests, RefusesAFileNotWrittenByMirrowinAndSaysWhich) {
    const std::string good = FileOf({{"1"}});
    struct Case {
        const char* Name;
        std::string Old;
        std::string New;
        THarvestFile Refused;
    } cases[] = {
        {"OldNotOurs", "id,name\r\n1,x\r\n", good, THarvestFile::Old},
        {"NewLineEndsInLf", good, HeaderLineOf(TCsvEncoding::Cp932) + "\n" + RowOf({"1"}) + "\n",
         THarvestFile::New},
        {"NewRowOfTooFewFields", good, HeaderLineOf(TCsvEncoding::Cp932) + "\r\n\"1\",\"2\",\r\n",
         THarvestFile::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        THarvestFile refused = THarvestFile::Old;
        std::string error;
        EXPECT_FALSE(CompareHarvests(c.Old, c.New, refused, error));
        EXPECT_EQ(refused, c.Refused);
        EXPECT_FALSE(error.empty());
    }
}

TEST(PrefectureOfAddress, ReadsOnlyTheStartPastAPostalCode) {
    struct Case {
        std::string Address;
        int Prefecture;  // 1-based, 0 for none
    } cases[] = {
        {"京都府京都市下京区", 26},
        {"東京都府中市府中町", 13},
        {"〒600-8799 京都府京都市", 26},
        {"〒６００－８７９９　京都府京都市", 26},
        {"　北海道札幌市", 1},
        {"府中市京都府通り", 0},
        {"－", 0},
        {"〒600-8799", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrefectureOfAddress(c.Address) + 1, c.Prefecture) << c.Address;
    }
}

// The harvest's own conventions: every field quoted, a quote inside doubled, CR LF; in code
// page 932 each line but the header ends in a comma, in UTF-8 after a byte-order mark none does.
TEST(ChangesFileContent, WritesTheHarvestsOwnCsvInEitherEncoding) {
    const THarvestComparison c =
        Compare(FileOf({{"1", "本町郵便局", kSapporo, "平日：9:00～17:00", "\"旧\", 1階"}}),
                FileOf({{"1", "本町郵便局", kSapporo, "平日：9:00～17:00", "－"}, {"2"}}));
    const std::string header =
        "\"種別\",\"店舗ID\",\"郵便局名称\",\"都道府県\",\"項目\",\"変更前\",\"変更後\"";
    const std::string changed =
        "\"変更\",\"1\",\"本町郵便局\",\"北海道\",\"備考\",\"\"\"旧\"\", 1階\",\"－\"";
    const std::string added =
        "\"新規\",\"2\",\"本町郵便局\",\"北海道\",\"住所\",\"\",\"" + kSapporo + "\"";
    EXPECT_EQ(ChangesFileContent(c, TCsvEncoding::Cp932),
              Utf8ToNative(header + "\r\n" + changed + ",\r\n" + added + ",\r\n"));
    EXPECT_EQ(ChangesFileContent(c, TCsvEncoding::Utf8),
              "\xEF\xBB\xBF" + header + "\r\n" + changed + "\r\n" + added + "\r\n");
}

}  // namespace
}  // namespace mirrowin
