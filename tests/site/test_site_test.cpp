/*
 * Starts the local HTTPS test site and checks, with plain libcurl requests, what it serves: search
 * pages chosen by the keyword's bytes, detail pages with fixed bytes, fault pages that fail in set
 * ways, station lists, a request log and counters, and synthetic lists. The TestSite fixture
 * starts one shared site for its tests. Tests that need their own log, options or process start a
 * private TTestSite. Fetch returns the curl code, the HTTP status and the body together, so a test
 * can tell a transport failure from an error page.
 */
#include "tests/site/test_site.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/charset.h"
#include "common/page_lines.h"
#include "common/text.h"

namespace mirrowin {
namespace {

using namespace std::string_literals;

// Status stays 0 when no response arrived, as for a reset or a timeout.
struct TAnswer {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
};

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A plain libcurl GET that shows the status and the raw body.
TAnswer Fetch(const TTestSite& site, const std::string& pathAndQuery, long timeoutMs = 10000) {
    TAnswer answer;
    CURL* easy = curl_easy_init();
    std::string url = site.BaseUrl() + pathAndQuery;
    std::string caFile = site.CaFile();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The per-request limit lets the hanging-office test give up after 400 ms instead of the
    // default 10 s.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.Body);
    answer.Code = curl_easy_perform(easy);
    // Read even after a failed transfer, when it reports 0.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.Status);
    curl_easy_cleanup(easy);
    return answer;
}

// Builds expected page bytes: UTF-8 text to the native form, then to EUC-JP, through the charset
// helpers.
std::string Euc(std::string_view utf8) { return NativeToEuc(Utf8ToNative(utf8)); }

class TestSite : public ::testing::Test {
  protected:
    // One site serves every TestSite test, so their requests share its counters; the tests that
    // read counters start their own site.
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Site = new TTestSite;
        ASSERT_TRUE(Site->Start(TestPagesDir() / "download"));
    }
    // Deleting the site runs its destructor, which stops and reaps the process.
    static void TearDownTestSuite() {
        delete Site;
        Site = nullptr;
    }
    static TTestSite* Site;
};

TTestSite* TestSite::Site = nullptr;

// Only the keyword parameter varies. Each expected paragraph is searched for in the body instead
// of being compared whole.
TEST_F(TestSite, SearchPicksThePageByTheKeywordsEucJpBytes) {
    struct Case {
        std::string keyword, expected;
    } cases[] = {
        {"%C5%EC%B5%FE%C5%D4", Euc("<p>東京都の一覧</p>")},  // 東京都
        {"%CB%CC%B3%A4%C6%BB", Euc("<p>該当なし</p>")},      // 北海道: no page, _none
        {"", Euc("<p>該当なし</p>")},
        {"%FF%FF", Euc("<p>該当なし</p>")},                // not EUC-JP at all
        {"%2E%2E%2Fdtl%2Fplain", Euc("<p>該当なし</p>")},  // "../dtl/plain" stays inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        auto answer = Fetch(*Site,
                            "/p/search/search.htm?&cond1=2&cond200=1&&&his=sw&type=ShopW"
                            "&keyword=" +
                                c.keyword + "&adcd=00&tod=00&mptn=");
        EXPECT_EQ(answer.Status, 200);
        EXPECT_NE(answer.Body.find(c.expected), std::string::npos);
    }
}

TEST_F(TestSite, ServesPagesInWindowsEucJpWithItsOwnBaseAddress) {
    auto answer = Fetch(*Site, "/p/search/dtl/plain/");
    ASSERT_EQ(answer.Status, 200);
    // The page's link carries the site's own base address, so the expected text is built from
    // BaseUrl.
    std::string expected = "<a href=\"" + Site->BaseUrl() +
                           "/p/search/dtl/plain/?x=1\">\xC5\xEC\xB5\xFE</a>\n"
                           // 9:00～17:00, ideographic space, ０３－１２３４
                           "<td>9:00\xA1\xC1"
                           "17:00\xA1\xA1\xA3\xB0\xA3\xB3\xA1\xDD"
                           "\xA3\xB1\xA3\xB2\xA3\xB3\xA3\xB4 "
                           // ① (NEC special row 13), wave dash, minus sign
                           "\xAD\xA1\xA1\xC1\xA1\xDD</td>\n";
    // Compared whole, so every EUC-JP byte, including the special rows named above, must match.
    EXPECT_EQ(answer.Body, expected);
}

TEST_F(TestSite, ServesBinPagesByteForByte) {
    auto answer = Fetch(*Site, "/p/search/dtl/raw/");
    EXPECT_EQ(answer.Status, 200);
    // The s suffix keeps the embedded NUL and the bytes after it; a plain literal would end at the
    // NUL.
    EXPECT_EQ(answer.Body, "A\0B\xA4\x01\xFF\r\nline2"s);
}

TEST_F(TestSite, MissingDetailPageIsA404WithAnHtmlBody) {
    auto answer = Fetch(*Site, "/p/search/dtl/no-such-office/");
    EXPECT_EQ(answer.Status, 404);
    EXPECT_NE(answer.Body.find("<html>"), std::string::npos);
}

TEST_F(TestSite, OfficeIdsStartingWithAFaultWordMisbehave) {
    struct Case {
        std::string id;
        CURLcode code;
        long status;
        std::string body;  // "*": any non-empty HTML body
    } cases[] = {
        {"fault-500", CURLE_OK, 500, "*"},        {"fault-500-b", CURLE_OK, 500, "*"},
        {"fault-404x", CURLE_OK, 404, "*"},       {"fault-empty", CURLE_OK, 200, ""},
        {"fault-reset", CURLE_RECV_ERROR, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Each id is fetched twice to show that these faults repeat on every request, unlike the
        // once-faults below.
        for (int round = 0; round < 2; ++round) {
            auto answer = Fetch(*Site, "/p/search/dtl/" + c.id + "/");
            EXPECT_EQ(answer.Code, c.code);
            // For fault-reset no response arrives, so curl reports a receive error and Status
            // stays 0.
            EXPECT_EQ(answer.Status, c.status);
            // A "*" body only has to contain <html>; any other body must match exactly, an empty
            // one included.
            if (c.body == "*") {
                EXPECT_NE(answer.Body.find("<html>"), std::string::npos);
            } else {
                EXPECT_EQ(answer.Body, c.body);
            }
        }
    }
}

TEST_F(TestSite, FaultOnceFailsTheFirstRequestOfEachPathOnly) {
    auto first = Fetch(*Site, "/p/search/dtl/fault-500once-a/");
    // The same path with another query counts as a later request of that path, so it already gets
    // the page.
    auto second = Fetch(*Site, "/p/search/dtl/fault-500once-a/?again=1");
    auto third = Fetch(*Site, "/p/search/dtl/fault-500once-a/");
    EXPECT_EQ(first.Status, 500);
    EXPECT_EQ(second.Status, 200);
    EXPECT_EQ(second.Body, "<p>after the failure</p>\n");
    EXPECT_EQ(third.Status, 200);
    // Another id has a first request of its own (and no page afterwards).
    EXPECT_EQ(Fetch(*Site, "/p/search/dtl/fault-500once-b/").Status, 500);
    // The second request for this id gets past the fault and finds no page.
    EXPECT_EQ(Fetch(*Site, "/p/search/dtl/fault-500once-b/").Status, 404);
}

TEST_F(TestSite, HangingOfficeNeverAnswers) {
    // The site never answers, so only the client's 400 ms limit ends the request.
    auto answer = Fetch(*Site, "/p/search/dtl/fault-hang/", 400);
    EXPECT_EQ(answer.Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(answer.Status, 0);
}

TEST_F(TestSite, StationListIsChosenByTheCoordinatesInsideTarget) {
    auto station = [](const std::string& lat, const std::string& lon) {
        // The target parameter carries a percent-encoded inner address whose lat and lon pick the
        // list; unknown coordinates fall back to the default list.
        return "/p/search/zdcemaphttp.cgi?target=http%3A%2F%2F127.0.0.1%2Fp%2Fsearch%2Fneki.htm"
               "%3Flat%3D" +
               lat + "%26lon%3D" + lon +
               "%26page%3D0%26https_req%3D1%26encodeflg%3D0%26PARENT_HTTP_HOST%3D127.0.0.1"
               "&zdccnt=2&enc=EUC";
    };
    EXPECT_EQ(Fetch(*Site, station("35.68", "139.76")).Body,
              Euc("<ul><li><a>東京</a></li></ul>\n"));
    EXPECT_EQ(Fetch(*Site, station("1.5", "2.5")).Body, Euc("<ul><li><a>既定駅</a></li></ul>\n"));
    // A lat holding "../" segments stays inside the site's pages and gets the default list.
    EXPECT_EQ(Fetch(*Site, station("..%2F..", "x")).Body, Euc("<ul><li><a>既定駅</a></li></ul>\n"));
}

TEST_F(TestSite, LogShowsEachRequestWithItsAgentAndConnection) {
    // A private site, so its log and counters hold only this test's requests.
    TTestSite site;
    ASSERT_TRUE(site.Start(TestPagesDir() / "download"));
    CURL* easy = curl_easy_init();
    std::string caFile = site.CaFile();
    std::string sink;
    // One easy handle serves both requests so that libcurl can reuse its connection, which the log
    // and the connection count then show.
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "probe/1");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    for (const char* path : {"/agent?a=1", "/empty"}) {
        std::string url = site.BaseUrl() + path;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // /agent answers with the user agent and /empty adds nothing, so sink ends as exactly
        // "probe/1".
        ASSERT_EQ(curl_easy_perform(easy), CURLE_OK);
    }
    curl_easy_cleanup(easy);
    EXPECT_EQ(sink, "probe/1");

    // Both requests went over one connection; /_log and /_stats count for nothing.
    EXPECT_EQ(site.Get("/_log"), "GET /agent?a=1\tprobe/1\t1\nGET /empty\tprobe/1\t1\n");
    EXPECT_EQ(site.Get("/_stats"), "connections 1\nrequests 2\n");
    EXPECT_EQ(site.Get("/_stats"), "connections 1\nrequests 2\n");
}

TEST_F(TestSite, SyntheticSearchListsNOfficesTheWayTheListReaderExpects) {
    TTestSite site;
    ASSERT_TRUE(site.Start(TestPagesDir() / "download", {"--synthetic", "3"}));
    // 京都府: the generated addresses follow the keyword, so none holds 東京都.
    auto list = Fetch(site, "/p/search/search.htm?&cond1=2&keyword=%B5%FE%C5%D4%C9%DC&mptn=");
    ASSERT_EQ(list.Status, 200);
    // TPageLines splits the raw EUC-JP body into lines; the checks below look for the count and
    // the links line by line.
    TPageLines lines(list.Body);

    // The count: a table line naming searchShopListPage, "/3件" three lines below it.
    std::size_t countLine = 0;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        if (HasAt(Trim(lines[i]), 1, "tab") && Contains(lines[i], "searchShopListPage")) {
            countLine = i;
            break;
        }
    }
    // countLine 0 stands for not found.
    ASSERT_GT(countLine, 0u);
    ASSERT_TRUE(lines.Has(countLine + 3));
    EXPECT_TRUE(Contains(EucToNative(lines[countLine + 3]), Utf8ToNative("/3件")));

    // One link line per office, absolute, with the address cell within the look-ahead.
    std::vector<std::string> links;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        auto line = Trim(lines[i]);
        if (!HasAt(line, 0, "<a ") || !Contains(line, "/search/dtl/")) continue;
        auto link = Before(After(line, ":"), "?");
        links.emplace_back("https:" + std::string(link));
        bool address = false;
        // Looks at most 19 lines past the link and stops at the next link; the address is expected
        // on the line after a cell that opens with <td.
        for (std::size_t k = 1; k < 20 && lines.Has(i + k + 1); ++k) {
            auto cell = Trim(lines[i + k]);
            if (HasAt(cell, 0, "<a ") || HasAt(cell, 1, "/ta")) break;
            if (HasAt(cell, 0, "<td") &&
                Contains(EucToNative(Trim(lines[i + k + 1])), Utf8ToNative("京都府合成町"))) {
                address = true;
                break;
            }
        }
        EXPECT_TRUE(address) << link;
    }
    // With --synthetic 3 the ids run from syn1, so the third link ends in syn3.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[2], site.BaseUrl() + "/p/search/dtl/syn3/");

    auto detail = Fetch(site, "/p/search/dtl/syn2/");
    // The detail page names the base address, the id, its position and the total.
    EXPECT_EQ(detail.Body, "<p>" + site.BaseUrl() + " syn2 2 of 3</p>\n");
}

TEST(TestSiteProcess, SitesRunSideBySideAndStopCleanly) {
    TTestSite first;
    TTestSite second;
    ASSERT_TRUE(first.Start(TestPagesDir() / "download"));
    ASSERT_TRUE(second.Start(TestPagesDir() / "download"));
    // Each site listens on its own free port, so their base addresses differ.
    EXPECT_NE(first.BaseUrl(), second.BaseUrl());
    EXPECT_EQ(first.Get("/agent"), "mirrowin-test-site-client");
    EXPECT_EQ(second.Get("/agent"), "mirrowin-test-site-client");
    first.Stop();
    EXPECT_FALSE(first.Running());
    // After Stop, Port is 0 and nothing answers, so Get returns empty while the second site still
    // serves.
    EXPECT_EQ(first.Get("/agent"), "");
    EXPECT_EQ(second.Get("/agent"), "mirrowin-test-site-client");
}

TEST(TestSiteProcess, StartReportsASiteThatExitsAtOnce) {
    // Bad arguments end the script before it listens: Start says so instead of waiting.
    TTestSite site;
    // The unknown option makes the script exit; ReadPort sees end-of-file and Start returns
    // without waiting out the 10 s limit.
    EXPECT_FALSE(site.Start(TestPagesDir() / "download", {"--no-such-option"}));
    // Start's failure path calls Stop, which reaps the exited child and resets Pid.
    EXPECT_FALSE(site.Running());
}

// True when an IPv6 socket can bind to ::1, so the IPv6 pass runs only where that loopback address
// exists.
bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// For a client that checks the certificate's name but not an IP address (WinINet under Wine):
// the site is https://localhost:<port>, on whichever loopback address localhost resolves to,
// and its pages link to it by that name.
TEST(TestSiteLocalhost, AnswersUnderItsNameOnEitherLoopbackAddress) {
    TTestSite site;
    ASSERT_TRUE(site.Start(TestPagesDir() / "download", {"--localhost"}));
    // The port is whatever follows the last ':' of the base address.
    const std::string port = site.BaseUrl().substr(site.BaseUrl().rfind(':') + 1);
    const std::string base = "https://localhost:" + port;
    std::vector<std::string> addresses{"127.0.0.1"};
    if (HasIpv6Loopback()) addresses.push_back("[::1]");
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        // CURLOPT_RESOLVE pins localhost:port to one loopback address per pass, so each address is
        // tried whatever the resolver prefers.
        curl_slist* resolve =
            curl_slist_append(nullptr, ("localhost:" + port + ":" + address).c_str());
        std::string body;
        long status = 0;
        const std::string caFile = site.CaFile();
        const std::string url = base + "/p/search/dtl/plain/";
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
        curl_slist_free_all(resolve);
        EXPECT_EQ(status, 200);
        // The page must link to the localhost base, not to an IP address.
        EXPECT_NE(body.find("<a href=\"" + base + "/p/search/dtl/plain/?x=1\">"), std::string::npos)
            << body;
    }
}

}  // namespace
}  // namespace mirrowin
