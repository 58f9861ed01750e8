/*
 * Tests ParseCliOptions, which turns an argument list into options, or into an empty result with a
 * message left in its error out-parameter. Prefectures given by number or by full name come out
 * sorted and without repeats. Each option lands in its field, and the defaults fill whatever is
 * not given. Help and version stand alone without a prefecture, and each bad usage is refused with
 * a non-empty message.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace mirrowin {
namespace {

// Names and numbers mix in one list. 東京都 counts as 13, so {"東京都", "1", "47"} gives {1, 13, 47},
// and 京都府 given twice beside 26 collapses into a single 26.
TEST(ParseCliOptions, ReadsPrefecturesInListOrderWhateverTheOrderGiven) {
    struct Case {
        std::vector<std::string> args;
        std::vector<int> prefectures;
    } cases[] = {
        {{"13"}, {13}},
        {{"東京都", "1", "47"}, {1, 13, 47}},
        {{"京都府", "26", "京都府"}, {26}},
        {{"沖縄県", "北海道"}, {1, 47}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto options = ParseCliOptions(c.args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Prefectures, c.prefectures);
    }
    // "all" expands to the 47 prefectures; only the size and the two ends are checked.
    std::string error;
    auto all = ParseCliOptions({"all"}, error);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->Prefectures.size(), 47u);
    EXPECT_EQ(all->Prefectures.front(), 1);
    EXPECT_EQ(all->Prefectures.back(), 47);
}

TEST(ParseCliOptions, ReadsEveryOption) {
    std::string error;
    // The trailing slash of the base URL is dropped. Decimal seconds become milliseconds: 2.5
    // gives 2500 ms and 0.25 gives 250 ms. The pause scale 0 is accepted here only because the
    // host is the loopback 127.0.0.1.
    auto options =
        ParseCliOptions({"-o", "out.csv", "--base-url=https://127.0.0.1:8443/", "--cacert",
                         "/dev/null", "--pause-scale", "0", "-q", "--connect-timeout", "2.5",
                         "--stall-timeout=0.25", "--report", "/tmp/report.json", "1"},
                        error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->OutputPath, "out.csv");
    EXPECT_EQ(options->Run.BaseUrl, "https://127.0.0.1:8443");
    EXPECT_EQ(options->Run.CaFile, "/dev/null");
    EXPECT_EQ(options->Run.PauseScale, 0.0);
    EXPECT_TRUE(options->Quiet);
    EXPECT_EQ(options->Run.ConnectTimeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(options->Run.StallTimeout, std::chrono::milliseconds(250));
    EXPECT_EQ(options->ReportPath, "/tmp/report.json");

    // Given twice, the last one counts; "--" ends the options.
    auto twice = ParseCliOptions({"-o", "a.csv", "--output=b.csv", "--", "1"}, error);
    ASSERT_TRUE(twice) << error;
    EXPECT_EQ(twice->OutputPath, "b.csv");

    // Given only a prefecture, every field takes its default, including the output file name.
    auto defaults = ParseCliOptions({"1"}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->Run.BaseUrl, "https://map.japanpost.jp");
    EXPECT_EQ(defaults->Run.PauseScale, 1.0);
    EXPECT_EQ(defaults->OutputPath, "郵便局一覧.csv");
    EXPECT_EQ(defaults->Run.ConnectTimeout, std::chrono::seconds(30));
    EXPECT_EQ(defaults->Run.StallTimeout, std::chrono::seconds(60));
    EXPECT_EQ(defaults->Run.OutageLimit, std::chrono::minutes(30));
    EXPECT_EQ(defaults->ReportPath, "");
}

// Any other run needs a prefecture; the empty argument list is among the refusals below.
TEST(ParseCliOptions, HelpAndVersionNeedNoPrefecture) {
    std::string error;
    auto version = ParseCliOptions({"--version"}, error);
    ASSERT_TRUE(version) << error;
    EXPECT_TRUE(version->Version);
    auto help = ParseCliOptions({"-h"}, error);
    ASSERT_TRUE(help) << error;
    EXPECT_TRUE(help->Help);
}

// Prefectures outside 1..47 are refused, and so is a name not given whole. After "--", "-q" is
// read as a prefecture and refused. A base URL must be https, without a path, and with a numeric
// port.
TEST(ParseCliOptions, RefusesBadUsageWithAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"0"},
        {"48"},
        {"東京"},
        {"-x", "1"},
        {"--quiet=x", "1"},
        {"--", "-q"},
        {"-o"},
        {"-o", "", "1"},
        {"--base-url", "http://127.0.0.1", "1"},
        {"--base-url", "https://127.0.0.1/p/", "1"},
        {"--base-url", "https://127.0.0.1:port", "1"},
        {"--cacert", "/nonexistent/ca.pem", "1"},
        {"--pause-scale", "-1", "--base-url", "https://127.0.0.1", "1"},
        {"--pause-scale", "fast", "1"},
        // A time limit is a number of seconds above 0 and at most a day.
        {"--connect-timeout", "0", "1"},
        {"--connect-timeout", "-5", "1"},
        {"1", "--connect-timeout"},
        {"--stall-timeout", "soon", "1"},
        {"--stall-timeout", "nan", "1"},
        {"--stall-timeout=", "1"},
        {"--stall-timeout", "86401", "1"},
        // A report that could not be written is refused before the run.
        {"--report", "/nonexistent/report.json", "1"},
        {"--report", "", "1"},
        {"--report", "/tmp/", "1"},
        // The report would replace the CSV file itself, also through a link.
        {"-o", "/tmp/same.csv", "--report", "/tmp/same.csv", "1"},
        {"-o", "/tmp/same.csv", "--report", "/tmp/../tmp/same.csv", "1"},
        {"--encoding", "latin1", "1"},
        // Scaling the pauses down is refused for any host but a loopback one.
        {"--pause-scale", "0.5", "1"},
        {"--pause-scale", "0", "--base-url", "https://example.org", "1"},
        {"--pause-scale", "0", "--base-url", "https://127.example.org", "1"},
    };
    for (const auto& args : cases) {
        // A fresh error string for each case keeps a message left by an earlier case from passing
        // the non-empty check.
        std::string error;
        EXPECT_FALSE(ParseCliOptions(args, error)) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(ParseCliOptions, AllowsSlowerPausesForAnyHostAndFasterOnesOnLoopback) {
    const std::vector<std::vector<std::string>> cases = {
        {"--pause-scale", "2", "1"},
        {"--pause-scale", "0", "--base-url", "https://localhost:1", "1"},
        {"--pause-scale", "0.1", "--base-url", "https://127.0.0.2", "1"},
        {"--pause-scale", "0", "--base-url", "https://[::1]:8443", "1"},
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_TRUE(ParseCliOptions(args, error)) << error;
    }
}

}  // namespace
}  // namespace mirrowin
