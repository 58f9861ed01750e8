/*
 * Tests for building requests to the site and rows of the output: prefecture names as
 * percent-encoded EUC-JP keywords, the CSV header and a composed row, the list and station
 * addresses built from a base address, and which base addresses and list links are accepted.
 * Expected keywords are written out as literal escapes rather than produced through the converter,
 * so a fault in the conversion cannot hide in both sides of a comparison. Failure messages name
 * the case by its UTF-8 prefecture name or by its address.
 */
#include "worker/keyword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/charset.h"
#include "worker/csv_row.h"
#include "worker/prefectures.h"
#include "worker/site_forms.h"

namespace mirrowin {
namespace {

// The EUC-JP bytes of all 47 names, written out independently of the converter.
constexpr std::array<std::string_view, kPrefectureCount> kKeywords{
    "%CB%CC%B3%A4%C6%BB", "%C0%C4%BF%B9%B8%A9",       "%B4%E4%BC%EA%B8%A9", "%B5%DC%BE%EB%B8%A9",
    "%BD%A9%C5%C4%B8%A9", "%BB%B3%B7%C1%B8%A9",       "%CA%A1%C5%E7%B8%A9", "%B0%F1%BE%EB%B8%A9",
    "%C6%CA%CC%DA%B8%A9", "%B7%B2%C7%CF%B8%A9",       "%BA%EB%B6%CC%B8%A9", "%C0%E9%CD%D5%B8%A9",
    "%C5%EC%B5%FE%C5%D4", "%BF%C0%C6%E0%C0%EE%B8%A9", "%BF%B7%B3%E3%B8%A9", "%C9%D9%BB%B3%B8%A9",
    "%C0%D0%C0%EE%B8%A9", "%CA%A1%B0%E6%B8%A9",       "%BB%B3%CD%FC%B8%A9", "%C4%B9%CC%EE%B8%A9",
    "%B4%F4%C9%EC%B8%A9", "%C0%C5%B2%AC%B8%A9",       "%B0%A6%C3%CE%B8%A9", "%BB%B0%BD%C5%B8%A9",
    "%BC%A2%B2%EC%B8%A9", "%B5%FE%C5%D4%C9%DC",       "%C2%E7%BA%E5%C9%DC", "%CA%BC%B8%CB%B8%A9",
    "%C6%E0%CE%C9%B8%A9", "%CF%C2%B2%CE%BB%B3%B8%A9", "%C4%BB%BC%E8%B8%A9", "%C5%E7%BA%AC%B8%A9",
    "%B2%AC%BB%B3%B8%A9", "%B9%AD%C5%E7%B8%A9",       "%BB%B3%B8%FD%B8%A9", "%C6%C1%C5%E7%B8%A9",
    "%B9%E1%C0%EE%B8%A9", "%B0%A6%C9%B2%B8%A9",       "%B9%E2%C3%CE%B8%A9", "%CA%A1%B2%AC%B8%A9",
    "%BA%B4%B2%EC%B8%A9", "%C4%B9%BA%EA%B8%A9",       "%B7%A7%CB%DC%B8%A9", "%C2%E7%CA%AC%B8%A9",
    "%B5%DC%BA%EA%B8%A9", "%BC%AF%BB%F9%C5%E7%B8%A9", "%B2%AD%C6%EC%B8%A9",
};

// Each native name in the list order must match the written escape at the same index, so the list
// order is pinned as well as the bytes.
TEST(EncodeKeyword, EncodesEveryPrefectureOfTheList) {
    const auto& names = PrefectureNames();
    ASSERT_EQ(names.size(), kKeywords.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(EncodeKeyword(names[i]), kKeywords[i]) << PrefectureNamesUtf8()[i];
        // A kanji is 3 bytes in UTF-8 and 2 in EUC-JP, each byte written as "%XX", so 6 characters
        // a kanji: a three-kanji name is 9 UTF-8 bytes, 3 characters, 18 characters of keyword.
        std::size_t chars = PrefectureNamesUtf8()[i].size() / 3;  // UTF-8: 3 bytes a kanji
        EXPECT_EQ(EncodeKeyword(names[i]).size(), chars * 6);
    }
}

TEST(EncodeKeyword, TrimsEncodesEveryByteInUpperCaseAndStopsAt40Bytes) {
    // Spaces and tabs on both sides are trimmed before encoding, so only the three characters' six
    // bytes remain.
    EXPECT_EQ(EncodeKeyword(" \t" + Utf8ToNative("東京都") + "  "), "%C5%EC%B5%FE%C5%D4");
    // Letters, digits and the inner space are escaped too, never passed as they stand, and the hex
    // digits are upper case.
    EXPECT_EQ(EncodeKeyword("A1 z"), "%41%31%20%7A");
    EXPECT_EQ(EncodeKeyword(""), "");
    std::string longName(30, 'x');  // 30 bytes; only 40 would fit, and 30 are there
    EXPECT_EQ(EncodeKeyword(longName).size(), 30u * 3);
    std::string kanji;
    // 25 two-byte characters give 50 bytes; the cut at 40 bytes leaves 20 whole characters and 120
    // characters of keyword.
    for (int i = 0; i < 25; ++i) kanji += Utf8ToNative("東");  // 50 EUC-JP bytes
    EXPECT_EQ(EncodeKeyword(kanji).size(), 40u * 3);
}

// 24 names, each in its own pair of quotes, give 48 quotes and 23 commas between them, with no
// comma after the last, so the header begins and ends with a quote.
TEST(CsvHeader, HasTwentyFourQuotedNamesIn353Bytes) {
    const Text& header = CsvHeader();
    EXPECT_EQ(header.size(), 353u);
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 23);
    EXPECT_EQ(std::count(header.begin(), header.end(), '"'), 48);
    EXPECT_EQ(header.front(), '"');
    EXPECT_EQ(header.back(), '"');
}

TEST(ComposeRow, QuotesEveryFieldDoublesQuotesAndMarksEmptyColumns) {
    TOfficeRecord record;
    record[colOfficeId] = "123";
    record[colRemarks] = "say \"hi\"";
    record[colDetailUrl] = "https://h/p/search/dtl/123/";
    Text dash = Utf8ToNative("－");
    Text expected = "\"123\",";
    // The first and last columns are written outside the loop; every column left empty reads as a
    // quoted dash, and every field, the last included, ends in a comma.
    for (int c = 1; c < kColumnCount - 1; ++c) {
        expected += c == colRemarks ? "\"say \"\"hi\"\"\"," : "\"" + dash + "\",";
    }
    expected += "\"https://h/p/search/dtl/123/\",";
    EXPECT_EQ(ComposeRow(record), expected);
}

TEST(SiteForms, BuildsTheThreeRequestsFromTheBaseAddress) {
    // The keyword goes in as given, already escaped; the base address is only prefixed to the
    // fixed path and query.
    EXPECT_EQ(SearchListUrl("https://map.japanpost.jp", "%C5%EC"),
              "https://map.japanpost.jp/p/search/search.htm?&cond1=2&cond200=1&&&his=sw&"
              "type=ShopW&keyword=%C5%EC&adcd=00&tod=00&col=FREE_SRCH_02&slogflg=1&mptn=");
    // The inner target is itself percent-encoded, uses http and the host without its port, while
    // the outer request keeps the base's scheme and port.
    EXPECT_EQ(StationListUrl("https://127.0.0.1:8443", "35.1", "139.2"),
              "https://127.0.0.1:8443/p/search/zdcemaphttp.cgi?target=http%3A%2F%2F127.0.0.1%2F"
              "p%2Fsearch%2Fneki.htm%3Flat%3D35.1%26lon%3D139.2%26page%3D0%26https_req%3D1%"
              "26encodeflg%3D0%26PARENT_HTTP_HOST%3D127.0.0.1&zdccnt=2&enc=EUC");
    EXPECT_EQ(HostOf("https://map.japanpost.jp"), "map.japanpost.jp");
    // The port is dropped and the brackets of an IPv6 host are kept.
    EXPECT_EQ(HostOf("https://[::1]:99"), "[::1]");
}

// The host as the connection takes it: its numeric forms are those of the address they stand
// for, and a name that merely starts like one is a name.
TEST(IsLoopbackBaseUrl, OnlyAddressesOfThisMachine) {
    struct Case {
        const char* base;
        bool loopback;
    } cases[] = {
        {"https://127.0.0.1:8443", true},
        {"https://127.255.3.4", true},
        {"https://127.1:8443", true},
        {"https://0x7f.0.0.1", true},
        {"https://localhost:8443", true},
        {"https://[::1]:8443", true},
        {"https://[0::1]", true},
        {"https://128.0.0.1", false},
        {"https://127.0.0.1.example", false},
        {"https://127.0.0.1.5", false},
        {"https://[::2]", false},
        {"https://map.japanpost.jp", false},
        {"not an address", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLoopbackBaseUrl(c.base), c.loopback) << c.base;
}

TEST(IsSearchListAddress, OnlyTheSiteOwnListIsFollowed) {
    struct Case {
        std::string address;
        bool followed;
    } cases[] = {
        {"https://map.japanpost.jp/p/search/search.htm?page=1", true},
        {"https://MAP.JAPANPOST.JP:443/p/search/search.htm", true},
        {"http://map.japanpost.jp/p/search/search.htm?page=1", false},
        {"https://map.japanpost.jp:8443/p/search/search.htm?page=1", false},
        {"https://evil.example/p/search/search.htm?page=1", false},
        {"https://map.japanpost.jp.evil.example/p/search/search.htm", false},
        {"https://map.japanpost.jp/p/search/dtl/1/", false},
        {"https://map.japanpost.jp/p/search/search.html", false},
        {"https://map.japanpost.jp/P/SEARCH/SEARCH.HTM", false},
    };
    for (const Case& c : cases) {
        std::optional<TUrl> url = ParseUrl(c.address);
        ASSERT_TRUE(url) << c.address;
        // Only https to the base's exact host and port, or the default port, with the exact
        // case-sensitive path counts; the host compares without regard to case.
        EXPECT_EQ(IsSearchListAddress(*url, kDefaultBaseUrl), c.followed) << c.address;
    }
    // A test site's own port is part of its address.
    std::optional<TUrl> local = ParseUrl("https://127.0.0.1:4433/p/search/search.htm?page=1");
    ASSERT_TRUE(local);
    EXPECT_TRUE(IsSearchListAddress(*local, "https://127.0.0.1:4433"));
    EXPECT_FALSE(IsSearchListAddress(*local, "https://127.0.0.1:4434"));
}

}  // namespace
}  // namespace mirrowin
