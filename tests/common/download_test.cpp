/*
 * Tests the downloader against a local test site that is started once for the whole suite: bodies
 * that arrive whole, the zero-byte cut, what is stored or removed when a fetch fails, retries and
 * their waits, stalls, stop requests, the kept connection, the headers sent and the certificate
 * check. PauseFor and TZeroByteCut are also tested on their own. The site logs each request, and
 * ReadLog parses that log. Tests filter the log by a token from Token(), so that the site's
 * per-token counters and log lines of one case never mix with another's. SetUp gives each test its
 * own folder and TearDown removes it, and Fast() gives settings that trust the site and scale the
 * retry waits down.
 */
#include "common/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/pause.h"
#include "common/zero_byte_cut.h"
#include "tests/site/test_site.h"
#include "tests/test_process.h"

namespace mirrowin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The site's byte pattern: "abc...z" repeated.
std::string Pattern(std::size_t n) {
    // Position i holds letter i mod 26, so Pattern(28) is the alphabet followed by "ab"; a byte
    // that was lost, doubled or moved in a stored file therefore shows in the comparison.
    std::string text(n, ' ');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Gives nullopt when the file cannot be opened, so a test can tell a file that is absent from one
// that is empty.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Tests use this to put a "previous page" at the target first, which shows whether a fetch
// replaced or removed what was already there.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One request from the site's log, split into the four fields that ReadLog takes from each line.
struct TLogLine {
    std::string Method, Path, Agent;
    int Connection = 0;
};

// Each line is read as "METHOD PATH<tab>AGENT<tab>CONNECTION". It is split at the first space, the
// first tab and the last tab. A line lacking a space, or having fewer than two tabs, is skipped.
// For example, "GET /agent?i=0<tab>Mozilla/5.0 ...<tab>3" gives Path "/agent?i=0" and Connection
// 3.
std::vector<TLogLine> ReadLog(const TTestSite& site) {
    std::vector<TLogLine> lines;
    std::istringstream in(site.Get("/_log"));
    std::string line;
    while (std::getline(in, line)) {
        TLogLine entry;
        auto space = line.find(' ');
        auto tab1 = line.find('\t');
        auto tab2 = line.rfind('\t');
        if (space == std::string::npos || tab1 == std::string::npos || tab1 == tab2) continue;
        entry.Method = line.substr(0, space);
        entry.Path = line.substr(space + 1, tab1 - space - 1);
        entry.Agent = line.substr(tab1 + 1, tab2 - tab1 - 1);
        entry.Connection = std::stoi(line.substr(tab2 + 1));
        lines.push_back(entry);
    }
    return lines;
}

// Callers end the prefix with "?" or "&". This keeps the lines of a token ending "-1" apart from
// those of a token ending "-12", which would otherwise share the prefix.
std::vector<TLogLine> LogOf(const TTestSite& site, const std::string& pathPrefix) {
    auto lines = ReadLog(site);
    std::erase_if(lines, [&](const TLogLine& l) { return !l.Path.starts_with(pathPrefix); });
    return lines;
}

bool IsOneOfTheAgents(std::string_view agent) {
    const auto& agents = UserAgents();
    return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

// Restores an environment variable when the test ends.
class TScopedEnv {
  public:
    // The old value is read before the new one is set, so the destructor can put it back; a
    // variable that had no value is restored by passing null.
    TScopedEnv(const char* name, const char* value) : Name(name), Old(test::Environment(name)) {
        test::SetEnvironment(Name, value);
    }
    ~TScopedEnv() { test::SetEnvironment(Name, Old ? Old->c_str() : nullptr); }
    // Copying is refused, so that two objects can never both restore the same variable when they
    // are destroyed.
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

  private:
    std::string Name;
    std::optional<std::string> Old;
};

class Download : public ::testing::Test {
  protected:
    // One site serves every test of the suite. A test that must count connections starts a site of
    // its own, so that earlier tests do not add to the count.
    static void SetUpTestSuite() {
        Site = new TTestSite;
        ASSERT_TRUE(Site->Start(TestPagesDir() / "download"));
    }
    static void TearDownTestSuite() {
        delete Site;
        Site = nullptr;
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name joins the process id and the test name, so tests run in parallel, or in
        // separate processes, never share a folder.
        Dir = fs::temp_directory_path() /
              ("mirrowin-download-" + std::to_string(test::ProcessId()) + "-" + info->name());
        fs::create_directories(Dir);
        Target = Dir / "tmp.dat";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The site trusted, retry waits cut to a hundredth.
    static TDownloadSettings Fast() {
        TDownloadSettings settings;
        settings.CaFile = Site->CaFile();
        settings.RetryWaitScale = 0.01;
        return settings;
    }

    static std::string Url(const std::string& path) { return Site->BaseUrl() + path; }

    // A token that no other test uses, for the site's per-token counters.
    static std::string Token() {
        // The counter rises with every call in the process, so two calls within one test give two
        // different tokens, as the agent test needs for its two runs.
        static int next = 0;
        return std::to_string(test::ProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(++next);
    }

    // A raw pointer set up in SetUpTestSuite and deleted in TearDownTestSuite, shared by all tests
    // of the fixture.
    static TTestSite* Site;
    fs::path Dir;
    fs::path Target;
};

TTestSite* Download::Site = nullptr;

TEST_F(Download, TwoProcessesSendTheSameSequenceOfTheFiveAgents) {
    // Each call runs the probe in a new process, which fetches /agent 25 times under the given
    // tag.
    auto runProbe = [](const std::string& tag) {
        return test::RunProgram({MIRROWIN_AGENT_PROBE, Site->BaseUrl(), Site->CaFile(), tag, "25"});
    };
    std::string first = "first-" + Token();
    std::string second = "second-" + Token();
    ASSERT_EQ(runProbe(first), 0);
    ASSERT_EQ(runProbe(second), 0);

    auto agents = [](const std::string& tag) {
        std::vector<std::string> sent;
        // The trailing "&" after the tag keeps one run's lines from matching a tag that starts
        // with the same characters.
        for (const auto& line : LogOf(*Site, "/agent?run=" + tag + "&")) sent.push_back(line.Agent);
        return sent;
    };
    auto firstAgents = agents(first);
    ASSERT_EQ(firstAgents.size(), 25u);
    // Two fresh processes sending the same sequence shows that the agent draw starts from the same
    // state in every process.
    EXPECT_EQ(agents(second), firstAgents);
    std::set<std::string> distinct(firstAgents.begin(), firstAgents.end());
    for (const auto& agent : distinct) EXPECT_TRUE(IsOneOfTheAgents(agent)) << agent;
    // The sequence is drawn, not fixed: all five turn up in 25 draws.
    EXPECT_EQ(distinct.size(), 5u);
}

TEST_F(Download, TheAgentsAreTheFiveOfTheTable) {
    const auto& agents = UserAgents();
    std::set<std::string_view> distinct(agents.begin(), agents.end());
    EXPECT_EQ(distinct.size(), 5u);
    for (auto agent : agents) {
        EXPECT_TRUE(agent.starts_with("Mozilla/5.0 (Windows NT ")) << agent;
        EXPECT_TRUE(agent.find(" Safari/537.36 Edge/") != std::string_view::npos) << agent;
    }
    // Index 3 is pinned to one full string, so a table that was reordered or edited fails here.
    EXPECT_EQ(agents[3],
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/64.0.3282.140 Safari/537.36 Edge/17.17134");
}

TEST_F(Download, BodyArrivesWholeWhateverItsLength) {
    TDownloader downloader(Fast());
    // The cut works in 1000-byte pieces. Lengths 999, 1000, 1001 and 2500 therefore fall just
    // before, on and after piece boundaries, and 100000 spans many pieces and many network reads.
    for (std::size_t length : {1u, 999u, 1000u, 1001u, 2500u, 100000u}) {
        SCOPED_TRACE(length);
        auto result = downloader.DownloadToFile(Url("/bytes?n=" + std::to_string(length)), Target);
        EXPECT_TRUE(result.Stored);
        EXPECT_TRUE(result.GotAnswer);
        EXPECT_EQ(result.Status, 200);
        EXPECT_EQ(result.Attempts, 1);
        EXPECT_EQ(ReadFile(Target), Pattern(length));
    }
}

TEST_F(Download, ZeroByteCutsTheRestOfItsThousandBytePieceOnly) {
    TDownloader downloader(Fast());
    ASSERT_TRUE(downloader.DownloadToFile(Url("/zeros"), Target).Stored);
    // Zero bytes at 10 and 500 (piece 0), 2000 (piece 2 starts with one) and 3499 (the last
    // byte of the short piece 3); piece 1 has none.
    std::string body = Pattern(3500);
    // Piece 0 keeps its first 10 bytes and piece 1 is kept whole. Piece 2 starts with a zero, so
    // it keeps nothing. Piece 3, bytes 3000 to 3499, is cut at 3499 and keeps 499 bytes.
    EXPECT_EQ(ReadFile(Target),
              body.substr(0, 10) + body.substr(1000, 1000) + body.substr(3000, 499));
}

TEST_F(Download, EmptyBodyLeavesAnEmptyFile) {
    TDownloader downloader(Fast());
    // The old text must be gone afterwards: an empty body still replaces the target, and does not
    // leave it as it was.
    WriteFile(Target, "previous page");
    auto result = downloader.DownloadToFile(Url("/empty"), Target);
    EXPECT_TRUE(result.Stored);
    EXPECT_EQ(ReadFile(Target), "");
}

// A status that is not transient is stored like any page after a single attempt, and a redirect is
// followed, so its stored result has the target's status of 200.
TEST_F(Download, AnswersThatAreNotTransientAreStoredLikePages) {
    struct Case {
        std::string path;
        long status;
        std::string body;  // the start of the stored body
    } cases[] = {
        {"/status/404", 404, "<html><head><title>404</title>"},
        {"/status/403", 403, "<html><head><title>403</title>"},
        {"/status/410", 410, "<html><head><title>410</title>"},
        {"/p/search/dtl/fault-404/", 404, "<html>"},
        {"/redirect?to=/bytes%3Fn%3D30", 200, Pattern(30)},
    };
    TDownloader downloader(Fast());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = downloader.DownloadToFile(Url(c.path), Target);
        EXPECT_TRUE(result.Stored);
        EXPECT_TRUE(result.GotAnswer);
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(result.Attempts, 1);
        auto stored = ReadFile(Target);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->starts_with(c.body)) << *stored;
    }
}

TEST_F(Download, FailedFetchLeavesNoFileEvenAfterASuccessfulOne) {
    struct Case {
        std::string url;
        bool gotAnswer;
        long status;
        int attempts;
    } cases[] = {
        {Url("/status/500"), true, 500, 3},
        {Url("/status/503"), true, 503, 3},
        {Url("/status/429"), true, 429, 3},
        {Url("/p/search/dtl/fault-500/"), true, 500, 3},
        {Url("/reset"), false, 0, 3},
        {Url("/p/search/dtl/fault-reset/"), false, 0, 3},
        // Nothing listens on port 1.
        {"https://127.0.0.1:1/", false, 0, 3},
        // Endless redirects are given up at once.
        {Url("/redirect?loop=1"), true, 302, 1},
    };
    TDownloader downloader(Fast());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A successful fetch first puts a file at the target. Its absence after the failed fetch
        // then shows that a failure removes an existing file, not merely that it writes none.
        ASSERT_TRUE(downloader.DownloadToFile(Url("/bytes?n=10"), Target).Stored);
        ASSERT_TRUE(fs::exists(Target));
        auto result = downloader.DownloadToFile(c.url, Target);
        EXPECT_FALSE(result.Stored);
        EXPECT_FALSE(fs::exists(Target));
        EXPECT_EQ(result.GotAnswer, c.gotAnswer);
        EXPECT_EQ(result.Status, c.status);
        // With the default settings a transient failure is tried three times, while an endless
        // redirect stops after one attempt.
        EXPECT_EQ(result.Attempts, c.attempts);
    }
}

TEST_F(Download, TransientFailuresAreRetriedUpToTheLimit) {
    struct Case {
        int maxRetries;
        int failures;
        std::string code;
        bool stored;
        int attempts;
    } cases[] = {
        {2, 1, "500", true, 2},  {2, 2, "503", true, 3},   {2, 3, "503", false, 3},
        {2, 2, "429", true, 3},  {2, 2, "reset", true, 3}, {2, 3, "reset", false, 3},
        {0, 1, "500", false, 1}, {0, 0, "500", true, 1},   {4, 4, "502", true, 5},
    };
    for (const auto& c : cases) {
        std::string token = Token();
        SCOPED_TRACE(token + " " + c.code);
        auto settings = Fast();
        settings.MaxRetries = c.maxRetries;
        TDownloader downloader(settings);
        auto result = downloader.DownloadToFile(
            Url("/flaky/" + token + "?fail=" + std::to_string(c.failures) + "&code=" + c.code),
            Target);
        EXPECT_EQ(result.Stored, c.stored);
        EXPECT_EQ(result.Attempts, c.attempts);
        // The site's own log counts the requests that were actually sent, and this must agree with
        // the Attempts that the result reports.
        EXPECT_EQ(LogOf(*Site, "/flaky/" + token + "?").size(),
                  static_cast<std::size_t>(c.attempts));
        // The flaky path answers "ok" once its failures are used up; a fetch that is never stored
        // must leave no file at all.
        EXPECT_EQ(ReadFile(Target), c.stored ? std::optional<std::string>("ok") : std::nullopt);
        // The retries repeat the request with the fetch's one agent.
        std::set<std::string> agents;
        for (const auto& line : LogOf(*Site, "/flaky/" + token + "?")) agents.insert(line.Agent);
        EXPECT_EQ(agents.size(), 1u);
    }
}

TEST_F(Download, RetryWaitFollowsRetryAfterUpToThirtySeconds) {
    struct Case {
        std::string retryAfter;
        double scale;
        std::chrono::milliseconds atLeast, below;
    } cases[] = {
        // 4 s scaled by 0.05: 200 ms, where the first wait would otherwise be 50 ms. The upper
        // bounds only tell a capped or skipped wait from an uncapped one, with room for a
        // loaded machine.
        {"4", 0.05, 190ms, 10000ms},
        // An hour is capped at 30 s: 600 ms at 0.02 (72 s if it were not).
        {"3600", 0.02, 580ms, 20000ms},
        {"99999999999999999999", 0.02, 580ms, 20000ms},
        {"Fri,%2031%20Dec%202100%2023:59:59%20GMT", 0.02, 580ms, 20000ms},
        // A date in the past: retry at once, where the first wait would be 10 s.
        {"Thu,%2001%20Jan%201998%2000:00:00%20GMT", 10, 0ms, 5000ms},
        {"00", 10, 0ms, 5000ms},
        // A value that cannot be read is no Retry-After: the first wait, 1 s scaled to 50 ms,
        // not the longest (1.5 s).
        {"soon", 0.05, 40ms, 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        auto settings = Fast();
        settings.RetryWaitScale = c.scale;
        TDownloader downloader(settings);
        // The clock spans the whole fetch, so the measured time includes the single wait between
        // the failed try and the retry.
        auto started = TClock::now();
        auto result = downloader.DownloadToFile(
            Url("/flaky/" + Token() + "?fail=1&code=503&retry-after=" + c.retryAfter), Target);
        auto took = TClock::now() - started;
        EXPECT_TRUE(result.Stored);
        EXPECT_EQ(result.Attempts, 2);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

TEST_F(Download, SilentTransferIsAbandonedAfterTheStallLimit) {
    struct Case {
        std::string path;
        int maxRetries;
        bool stored;
        int attempts;
        // Cases that give no limit of their own use 300 ms.
        std::chrono::milliseconds stall = 300ms;
    } cases[] = {
        {"/hang", 0, false, 1},
        {"/hang", 1, false, 2},
        {"/p/search/dtl/fault-hang/", 0, false, 1},
        {"/slow?ms=1500&n=10", 0, false, 1},
        // Slow but never silent for the limit: 20 bytes over 2 s, one every 100 ms, arrive
        // whole under a 1 s limit. The gaps stay far below the limit even on a loaded
        // machine under a sanitizer.
        {"/trickle?n=20&every=100", 0, true, 1, 1000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto settings = Fast();
        settings.StallTimeout = c.stall;
        settings.MaxRetries = c.maxRetries;
        TDownloader downloader(settings);
        auto started = TClock::now();
        auto result = downloader.DownloadToFile(Url(c.path), Target);
        auto took = TClock::now() - started;
        EXPECT_EQ(result.Stored, c.stored);
        EXPECT_EQ(result.Attempts, c.attempts);
        EXPECT_EQ(fs::exists(Target), c.stored);
        if (!c.stored) {
            // Each attempt lasts at least the stall limit, less 10 ms of slack, and at most 1200
            // ms more. For example, /hang with one retry must take from 580 ms up to 3000 ms, a
            // range that also holds the short retry wait.
            EXPECT_GE(took, c.attempts * (c.stall - 10ms));
            EXPECT_LT(took, c.attempts * (c.stall + 1200ms));
        }
    }
    // The next fetch after an abandoned one works.
    TDownloader downloader(Fast());
    // A new downloader fetches at once, which shows the site still answers after the abandoned
    // transfers.
    EXPECT_TRUE(downloader.DownloadToFile(Url("/bytes?n=3"), Target).Stored);
}

TEST_F(Download, StopRequestEndsTheTransferAndTheRetryWaitWithinASecond) {
    struct Case {
        std::string path;
        double scale;
    } cases[] = {
        {"/hang", 1.0},
        {"/trickle?n=100&every=100", 1.0},
        // The first try fails at once; the stop comes during the 10 s wait before the second.
        {"/status/503", 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto settings = Fast();
        settings.RetryWaitScale = c.scale;
        TDownloader downloader(settings);
        // The target holds a page beforehand, so the test also checks that a stopped fetch removes
        // the file.
        WriteFile(Target, "previous page");
        std::stop_source stop;
        TClock::time_point stoppedAt;
        // The stop comes 300 ms after the start, so it falls in the hang, in the trickle, or in
        // the wait before the retry. The time is measured from the stop itself.
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stoppedAt = TClock::now();
            stop.request_stop();
        });
        auto result = downloader.DownloadToFile(Url(c.path), Target, stop.get_token());
        auto ended = TClock::now();
        stopper.join();
        EXPECT_FALSE(result.Stored);
        // One attempt, even for the 503 case, shows that the stop during the wait kept the second
        // try from being sent.
        EXPECT_EQ(result.Attempts, 1);
        EXPECT_FALSE(fs::exists(Target));
        EXPECT_LT(ended - stoppedAt, 1000ms);
    }
}

TEST_F(Download, StopRequestedBeforehandSendsNothing) {
    std::string token = Token();
    TDownloader downloader(Fast());
    WriteFile(Target, "previous page");
    std::stop_source stop;
    stop.request_stop();
    auto result = downloader.DownloadToFile(Url("/flaky/" + token), Target, stop.get_token());
    EXPECT_FALSE(result.Stored);
    // No attempt is made and the log holds nothing for the token, yet the old target is still
    // removed.
    EXPECT_EQ(result.Attempts, 0);
    EXPECT_FALSE(fs::exists(Target));
    EXPECT_TRUE(LogOf(*Site, "/flaky/" + token).empty());
}

TEST_F(Download, OneConnectionServesTheRequestsOfADownloader) {
    // A site of its own, so that /_stats counts only the connections and requests of this test.
    TTestSite site;
    ASSERT_TRUE(site.Start(TestPagesDir() / "download"));
    auto settings = Fast();
    settings.CaFile = site.CaFile();
    TDownloader downloader(settings);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            downloader.DownloadToFile(site.BaseUrl() + "/agent?i=" + std::to_string(i), Target)
                .Stored);
    }
    // Four requests over one connection show the connection is kept alive between fetches.
    EXPECT_EQ(site.Get("/_stats"), "connections 1\nrequests 4\n");
    EXPECT_EQ(downloader.ConnectionsOpened(), 1);
    EXPECT_EQ(downloader.RequestsSent(), 4);
    // The agent is still chosen per request on the kept connection.
    for (const auto& line : ReadLog(site)) EXPECT_TRUE(IsOneOfTheAgents(line.Agent));

    // A connection that broke is replaced.
    EXPECT_FALSE(downloader.DownloadToFile(site.BaseUrl() + "/reset", Target).Stored);
    EXPECT_TRUE(downloader.DownloadToFile(site.BaseUrl() + "/empty", Target).Stored);
    auto log = ReadLog(site);
    ASSERT_FALSE(log.empty());
    // The site numbers its connections, so a last line with a higher number than the first shows
    // that a new connection replaced the one that broke.
    EXPECT_GT(log.back().Connection, log.front().Connection);
}

TEST_F(Download, ProxySettingsOfTheEnvironmentAreIgnored) {
    // Port 9 (discard) has no listener: a fetch through any of these proxies would fail.
    std::vector<std::unique_ptr<TScopedEnv>> env;
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        env.push_back(std::make_unique<TScopedEnv>(name, "http://127.0.0.1:9"));
    }
    // NO_PROXY and no_proxy are cleared so that no exception for the loopback address could let
    // the fetch skip the proxies. The fetch succeeding then shows the proxy variables were not
    // read at all.
    env.push_back(std::make_unique<TScopedEnv>("NO_PROXY", nullptr));
    env.push_back(std::make_unique<TScopedEnv>("no_proxy", nullptr));
    TDownloader downloader(Fast());
    auto result = downloader.DownloadToFile(Url("/bytes?n=5"), Target);
    EXPECT_TRUE(result.Stored);
    EXPECT_EQ(ReadFile(Target), Pattern(5));
}

// Nothing of the downloader's own goes with a request: no Accept, no Connection, no cache
// headers, and no cookie that an earlier answer set.
TEST_F(Download, RequestCarriesOnlyHostAndUserAgent) {
    TDownloader downloader(Fast());
    // /cookie sets a cookie, and /headers then stores the headers it received, one "Name: value"
    // per line; a cookie sent back would show here as a third header.
    ASSERT_TRUE(downloader.DownloadToFile(Url("/cookie"), Target).Stored);
    ASSERT_TRUE(downloader.DownloadToFile(Url("/headers"), Target).Stored);
    std::map<std::string, std::string> headers;
    std::istringstream in(*ReadFile(Target));
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    ASSERT_EQ(headers.size(), 2u);
    // Host is the base address without its scheme, host and port together, as the site sees them.
    EXPECT_EQ(headers["Host"], Site->BaseUrl().substr(std::string("https://").size()));
    EXPECT_TRUE(IsOneOfTheAgents(headers["User-Agent"])) << headers["User-Agent"];
}

// A certificate authority that signed nothing of the test site's: trusting it must not let
// the site's own unknown authority pass.
constexpr std::string_view OtherAuthority = R"(-----BEGIN CERTIFICATE-----
MIIBzDCCAXOgAwIBAgIUflE/hy31wiPe9+/40kHAk1WroZcwCgYIKoZIzj0EAwIw
OzE5MDcGA1UEAwwwTWlycm93aW4gdGVzdHM6IGFuIGF1dGhvcml0eSB0aGF0IHNp
Z25lZCBub3RoaW5nMCAXDTI2MTIxMzEwMzEzN1oYDzIxMjYxMTE5MTAzMTM3WjA7
MTkwNwYDVQQDDDBNaXJyb3dpbiB0ZXN0czogYW4gYXV0aG9yaXR5IHRoYXQgc2ln
bmVkIG5vdGhpbmcwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAASZ12gUyAeBmytL
07IP1U4JCRDCDiDGH+3xjThVLwcGYjosP8haWZh2hVbBgW0zXtJm8J9eVCTbWtse
YE/OuMe+o1MwUTAdBgNVHQ4EFgQUugviMxxCulf7at0JAgNM2CIH3TUwHwYDVR0j
BBgwFoAUugviMxxCulf7at0JAgNM2CIH3TUwDwYDVR0TAQH/BAUwAwEB/zAKBggq
hkjOPQQDAgNHADBEAiAS3tcVpOPc63Rmc1eKwzUuEzuphgnbEgtulWcX/mB5agIg
LIIimDFNNlw6gE9O+PC/sKl9KuPWxhcpp6zpbqiQ4GE=
-----END CERTIFICATE-----
)";

// The impostor beside the site's certificate has the site's subject, issuer and serial number
// but a key of its own: trusting it must not let the site pass either.
TEST_F(Download, UntrustedCertificateIsAFailureThatIsNotRetried) {
    WriteFile(Dir / "other.pem", std::string(OtherAuthority));
    const std::string impostor = (fs::path(Site->CaFile()).parent_path() / "impostor.pem").string();
    ASSERT_TRUE(fs::exists(impostor));
    // Four ways to lack the right authority: an empty name, a missing file, an unrelated authority
    // and the impostor. Each must fail after one attempt, with no answer, and remove the previous
    // page.
    for (std::string caFile :
         {""s, (Dir / "missing.pem").string(), (Dir / "other.pem").string(), impostor}) {
        SCOPED_TRACE(caFile);
        TDownloadSettings settings = Fast();
        settings.CaFile = caFile;
        TDownloader downloader(settings);
        WriteFile(Target, "previous page");
        auto result = downloader.DownloadToFile(Url("/bytes?n=5"), Target);
        EXPECT_FALSE(result.Stored);
        EXPECT_FALSE(result.GotAnswer);
        EXPECT_EQ(result.Attempts, 1);
        EXPECT_FALSE(fs::exists(Target));
    }
}

TEST_F(Download, TargetThatCannotBeCreatedIsALocalFailureThatSendsNothing) {
    const std::string token = Token();
    TDownloader downloader(Fast());
    auto result =
        downloader.DownloadToFile(Url("/flaky/" + token), Dir / "no-such-folder" / "tmp.dat");
    EXPECT_FALSE(result.Stored);
    EXPECT_EQ(result.Failure, TFetchFailure::LocalFile);
    // Detail holds the system's text for the error, and the folder is not created.
    EXPECT_EQ(result.Detail, "No such file or directory");
    EXPECT_FALSE(fs::exists(Dir / "no-such-folder"));
    // The empty log shows the target is opened before any request is sent.
    EXPECT_TRUE(LogOf(*Site, "/flaky/" + token).empty());
}

// The failure says whose it is: the site's or the network's (tried again), the request's own
// (not tried again), or the stop request's; a failure also says what went wrong, for the
// user's message.
TEST_F(Download, EachFailureCarriesItsReason) {
    struct Case {
        std::string url;
        TFetchFailure failure;
        bool detailed;  // Detail names what went wrong
    } cases[] = {
        {Url("/bytes?n=3"), TFetchFailure::None, false},
        {Url("/status/404"), TFetchFailure::None, false},
        {Url("/status/503"), TFetchFailure::BusyAnswer, true},
        {Url("/status/429"), TFetchFailure::BusyAnswer, true},
        {Url("/reset"), TFetchFailure::NoAnswer, true},
        {"https://127.0.0.1:1/", TFetchFailure::NoAnswer, true},
        {Url("/redirect?loop=1"), TFetchFailure::Refused, true},
        // Only http and https are fetched, also where a redirect leads.
        {Url("/redirect?to=ftp%3A//localhost/page"), TFetchFailure::Refused, true},
        {"ftp://localhost/page", TFetchFailure::Refused, true},
        {"https://127.0.0.1:1/%zz\x7f bad", TFetchFailure::Refused, true},
    };
    TDownloader downloader(Fast());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TFetchResult result = downloader.DownloadToFile(c.url, Target);
        EXPECT_EQ(result.Failure, c.failure);
        // A stored page, a 404 included, carries no Detail; every failure carries one.
        EXPECT_EQ(!result.Detail.empty(), c.detailed) << result.Detail;
    }
    // A busy answer's Detail is "HTTP " followed by the status.
    EXPECT_EQ(downloader.DownloadToFile(Url("/status/503"), Target).Detail, "HTTP 503");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(downloader.DownloadToFile(Url("/bytes?n=3"), Target, stop.get_token()).Failure,
              TFetchFailure::Stopped);
}

// Libcurl sends a request a second time by itself when the kept-alive connection it used turns
// out to be closed; that request is one of the three tries, not a fourth.
TEST_F(Download, ResetOnAKeptConnectionIsStillAskedThreeTimesInAll) {
    const std::string token = Token();
    TDownloader downloader(Fast());
    // This first fetch leaves a kept connection, which the reset case then reuses.
    ASSERT_TRUE(downloader.DownloadToFile(Url("/bytes?n=3"), Target).Stored);
    auto result = downloader.DownloadToFile(Url("/flaky/" + token + "?fail=9&code=reset"), Target);
    EXPECT_EQ(result.Failure, TFetchFailure::NoAnswer);
    EXPECT_EQ(result.Attempts, 3);
    EXPECT_EQ(LogOf(*Site, "/flaky/" + token + "?").size(), 3u);
    // One request for the first fetch plus three tries gives four in all; the tries the library
    // resends on its own are not counted as extra.
    EXPECT_EQ(downloader.RequestsSent(), 4);
}

// PauseFor gives true when the whole pause ran, and false when a stop cut it short or had already
// been requested before the call.
TEST(PauseFor, SaysWhetherTheStopRequestCutItShort) {
    std::stop_source stop;
    EXPECT_TRUE(PauseFor(10ms, stop.get_token()));
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    auto started = TClock::now();
    EXPECT_FALSE(PauseFor(10s, stop.get_token()));
    EXPECT_LT(TClock::now() - started, 1s);
    stopper.join();
    EXPECT_FALSE(PauseFor(10s, stop.get_token()));
}

// The cut follows the position in the body, whatever pieces the network hands over.
std::string KeptByTheZeroByteRule(const std::string& body, const std::vector<std::size_t>& sizes) {
    // The body is fed in pieces whose sizes cycle through the list, the last one clipped to what
    // is left. For example, {3, 997, 1500} over 2500 bytes feeds 3, 997 and 1500 bytes. The writer
    // always accepts, so nothing stops the feeding.
    TZeroByteCut cut;
    std::string kept;
    std::size_t at = 0;
    for (std::size_t i = 0; at < body.size(); ++i) {
        std::size_t size = std::min(sizes[i % sizes.size()], body.size() - at);
        cut.Feed(std::string_view(body).substr(at, size), [&](std::string_view part) {
            kept += part;
            return true;
        });
        at += size;
    }
    return kept;
}

TEST(ZeroByteCut, CutsEachThousandBytePieceAtItsFirstZeroByte) {
    struct Case {
        std::string name;
        std::vector<std::size_t> zeros;
        std::size_t length;
        std::string expected;  // built from the pattern below
    };
    std::string body = Pattern(3000);
    auto with = [&](std::vector<std::size_t> zeros, std::size_t length) {
        std::string text = body.substr(0, length);
        for (auto at : zeros) text[at] = '\0';
        return text;
    };
    // In "a zero in every piece" piece 0 is cut at byte 0 and keeps nothing. Piece 1 keeps only
    // byte 1000, and piece 2 keeps bytes 2000 to 2998, which is 999 bytes.
    Case cases[] = {
        {"no zero", {}, 2500, body.substr(0, 2500)},
        {"zero last in a piece", {999}, 1500, body.substr(0, 999) + body.substr(1000, 500)},
        {"zero first in a piece", {1000}, 1500, body.substr(0, 1000)},
        {"two zeros in one piece", {5, 7}, 1001, body.substr(0, 5) + body.substr(1000, 1)},
        {"a zero in every piece",
         {0, 1001, 2999},
         3000,
         body.substr(1000, 1) + body.substr(2000, 999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = with(c.zeros, c.length);
        for (std::vector<std::size_t> sizes :
             {std::vector<std::size_t>{1}, {7}, {999}, {1000}, {1001}, {16384}, {3, 997, 1500}}) {
            EXPECT_EQ(KeptByTheZeroByteRule(input, sizes), c.expected) << "first size " << sizes[0];
        }
    }
}

TEST(ZeroByteCut, ArbitraryDeliveriesKeepWhatWholePiecesWouldKeep) {
    // The fixed seed makes the 200 rounds repeatable. About one byte in 40 is a zero, and bodies
    // run from empty up to 5000 bytes.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string body(std::uniform_int_distribution<std::size_t>(0, 5000)(random), 'x');
        for (auto& c : body) c = static_cast<char>(random() % 40 == 0 ? 0 : 'a' + random() % 26);
        std::string expected;
        // The expected text cuts each whole 1000-byte piece at its first zero. Deliveries of 1 to
        // 2500 bytes must give the same text, wherever they split the pieces.
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            std::string piece = body.substr(at, 1000);
            expected += piece.substr(0, piece.find('\0'));
        }
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 10; ++i) {
            sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 2500)(random));
        }
        ASSERT_EQ(KeptByTheZeroByteRule(body, sizes), expected) << "round " << round;
    }
}

TEST(ZeroByteCut, StopsWhenTheWriterFails) {
    TZeroByteCut cut;
    int calls = 0;
    // Pattern(2500) has no zero byte, so all of it goes to the writer. The writer fails on its
    // second call, and a count of two shows that Feed calls it no more after that and gives false.
    EXPECT_FALSE(cut.Feed(Pattern(2500), [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mirrowin
