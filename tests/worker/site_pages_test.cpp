// The test site's pages read by the page readers alone, without a network: the records must be
// the rows of the expected CSV that the end-to-end run is compared with. A failure here points
// at a reader or at a page; a failure only in the end-to-end run points at the run around them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "common/page_lines.h"
#include "tests/worker/euc_page.h"
#include "worker/detail_page.h"
#include "worker/search_list.h"
#include "worker/station_list.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

const fs::path kSite = fs::path(MIRROWIN_TEST_PAGES_DIR) / "site";
const std::string kBase = "https://127.0.0.1:8443";
const std::string kEmpty = "－";

std::optional<std::string> ReadFile(const fs::path& path) { return ReadWholeFile(path); }

std::string FillIn(std::string text, const std::string& placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// A page as the test site sends it: the base address filled in, EUC-JP.
std::optional<TPageLines> SitePage(const fs::path& relative) {
    auto content = ReadFile(kSite / relative);
    if (!content) return std::nullopt;
    return TPageLines(test::Euc(FillIn(*content, "{{BASE}}", kBase)));
}

// The fields of one line of the expected file: every field quoted, a doubled quote standing
// for one, a comma after every field.
std::vector<std::string> SplitRow(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        EXPECT_EQ(line[i], '"') << line;
        std::string field;
        for (++i; i < line.size(); ++i) {
            if (line[i] != '"') {
                field += line[i];
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                break;
            }
        }
        fields.push_back(field);
        i += 2;  // the closing quote and the comma
    }
    return fields;
}

std::vector<std::vector<std::string>> ExpectedRows() {
    auto content = ReadFile(kSite / "expected_hokkaido_kyoto_okinawa.csv.utf8");
    EXPECT_TRUE(content);
    std::vector<std::vector<std::string>> rows;
    std::string text = FillIn(content.value_or(""), "{{BASE}}", kBase);
    std::size_t start = text.find("\r\n");  // after the header
    while (start != std::string::npos && start + 2 < text.size()) {
        std::size_t end = text.find("\r\n", start + 2);
        rows.push_back(SplitRow(text.substr(start + 2, end - start - 2)));
        start = end;
    }
    return rows;
}

// One office the way the run handles it: its detail page (a page the site does not have reads
// as an empty one) and, with both coordinates, the station answer for them.
std::vector<std::string> ReadOffice(const std::string& url) {
    TOfficeRecord record = NewOfficeRecord(url);
    if (auto page = SitePage(fs::path("dtl") / (record[colOfficeId] + ".html"))) {
        WalkDetailPage(*page, record);
    }
    if (!record[colLatitude].empty() && !record[colLongitude].empty()) {
        auto answer = SitePage(fs::path("station") /
                               (record[colLatitude] + "_" + record[colLongitude] + ".html"));
        if (!answer) answer = SitePage("station/_default.html");
        if (answer) record[colStations] = ReadStationNames(*answer);
    }
    std::vector<std::string> row;
    for (const Text& column : record) row.push_back(column.empty() ? kEmpty : test::Utf8(column));
    return row;
}

TEST(SitePages, ReadersGiveTheRowsOfTheExpectedFile) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> skipped;
    for (const std::string prefecture : {"北海道", "京都府", "沖縄県"}) {
        auto list = SitePage(fs::path("search") / (prefecture + ".html"));
        ASSERT_TRUE(list) << prefecture;
        const int hits = ReadHitCount(*list);
        for (const TOfficeLink& link : ListOfficeLinks(*list, hits, Utf8ToNative(prefecture))) {
            if (link.Skipped) {
                skipped.push_back(link.Url);
            } else {
                rows.push_back(ReadOffice(link.Url));
            }
        }
    }
    EXPECT_EQ(skipped, std::vector<std::string>{kBase + "/p/search/dtl/131201000000/"});

    auto expected = ExpectedRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(expected[r].size(), static_cast<std::size_t>(kColumnCount)) << "row " << r + 1;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            EXPECT_EQ(rows[r][c], expected[r][c]) << "row " << r + 1 << ", column " << c + 1;
        }
    }
}

TEST(SitePages, ListCountsAreThoseOfTheirPages) {
    const std::vector<std::pair<std::string, int>> counts{
        {"北海道", 2}, {"京都府", 3}, {"沖縄県", 3}};
    for (const auto& [prefecture, count] : counts) {
        auto list = SitePage(fs::path("search") / (prefecture + ".html"));
        ASSERT_TRUE(list) << prefecture;
        EXPECT_EQ(ReadHitCount(*list), count) << prefecture;
    }
    // 沖縄県 links five offices under a count of three.
    auto okinawa = SitePage("search/沖縄県.html");
    EXPECT_EQ(ListOfficeLinks(*okinawa, 99, "x").size(), 5u);
}

TEST(SitePages, SyntheticDetailPageFillsEveryColumnButTheThirdTelephone) {
    auto content = ReadFile(kSite / "dtl/_synthetic.html");
    ASSERT_TRUE(content);
    std::string page =
        FillIn(FillIn(FillIn(*content, "{{BASE}}", kBase), "{{ID}}", "syn7"), "{{K}}", "7");
    TPageLines lines(test::Euc(page));
    EXPECT_GT(test::Euc(page).size(), 55000u);

    TOfficeRecord record = NewOfficeRecord(kBase + "/p/search/dtl/syn7/");
    WalkDetailPage(lines, record);
    EXPECT_EQ(test::Utf8(record[colName]), "合成7郵便局");
    EXPECT_EQ(test::Utf8(record[colAddress]), "東京都千代田区合成町7丁目1-1");
    for (int c = colOfficeId; c < kColumnCount; ++c) {
        if (c == colStations || c == colPhone3) continue;
        EXPECT_FALSE(record[static_cast<std::size_t>(c)].empty()) << "column " << c + 1;
    }
}

}  // namespace
}  // namespace mirrowin
