// The run's settings: one table of options read by both front ends, and the same rules held by
// MakeRunRequest for settings made in code.

#include "worker/run_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worker/run_request.h"

namespace mirrowin {
namespace {

using namespace std::chrono_literals;

// Option finds the row of RunOptions() whose name matches exactly; a name not in the table throws
// std::invalid_argument carrying that name, so a misspelt option in a case fails the test outright
// instead of reading nothing.
const TRunOption& Option(std::string_view name) {
    for (const TRunOption& option : RunOptions()) {
        if (option.Name == name) return option;
    }
    throw std::invalid_argument(std::string(name));
}

// Each case reads one value through the option's own Read, which returns no value when it takes
// the value and the refusal message when it refuses it.
TEST(RunOptions, ReadEachValueOrRefuseItWithTheOptionsMessage) {
    struct Case {
        const char* Option;
        const char* Value;
        const char* Refusal;  // the start of the message; empty when the value is taken
    } cases[] = {
        {"--base-url", "https://127.0.0.1:8443/", ""},
        {"--base-url", "http://127.0.0.1", "--base-url must be https://HOST"},
        {"--cacert", "/dev/null", ""},
        {"--cacert", "/nonexistent/ca.pem", "cannot read the CA certificate file"},
        {"--cacert", "/tmp", "cannot read the CA certificate file"},
        {"--pause-scale", "0", ""},
        {"--pause-scale", "-1", "--pause-scale takes a number of 0 or more, not '-1'"},
        {"--pause-scale", "inf", "--pause-scale takes a number of 0 or more"},
        {"--connect-timeout", "0.001", ""},
        {"--connect-timeout", "0", "--connect-timeout takes a number of seconds above 0"},
        {"--stall-timeout", "86401", "--stall-timeout takes a number of seconds above 0"},
        {"--outage-wait", "0", ""},
        {"--outage-wait", "1441", "--outage-wait takes a number of minutes from 0 to 1440"},
        {"--encoding", "utf-8", ""},
        {"--encoding", "UTF8", "--encoding takes cp932 or utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Option) + " " + c.Value);
        // Fresh default settings for each case, so a value taken by one case cannot carry over
        // into the next.
        TRunSettings settings;
        const std::optional<std::string> refused = Option(c.Option).Read(c.Value, settings);
        // Only the start of a refusal is compared, so a message may go on to quote the value, as
        // the '-1' case shows.
        if (*c.Refusal == '\0') {
            // The message is streamed only when the expectation fails, that is, only when refused
            // holds a value.
            EXPECT_FALSE(refused) << *refused;
        } else {
            ASSERT_TRUE(refused);
            EXPECT_TRUE(refused->starts_with(c.Refusal)) << *refused;
        }
    }
}

// The Window flag marks the options the window front end offers; the list keeps the table's order,
// so reordering the table changes the expected vector too.
TEST(RunOptions, WindowTakesTheSiteOptionsOnly) {
    std::vector<std::string_view> window;
    for (const TRunOption& option : RunOptions()) {
        if (option.Window) window.push_back(option.Name);
    }
    EXPECT_EQ(window, (std::vector<std::string_view>{"--base-url", "--cacert", "--pause-scale"}));
}

// A request made in code is held to the rules the command lines are: the pause scale, the
// loopback rule, the limits, the prefectures.
TEST(MakeRunRequest, RefusesWhatTheTableRefusesWithTheSameMessage) {
    struct Case {
        const char* Name;
        // Change edits default settings in place; each captureless lambda below converts to this
        // plain function pointer.
        void (*Change)(TRunSettings&);
        std::vector<int> Prefectures;
        const char* Refusal;
    } cases[] = {
        {"Defaults", [](TRunSettings&) {}, {1, 47}, ""},
        {"ScaleForALocalSite",
         [](TRunSettings& s) {
             // A loopback host is what lets the pause scale go below 1: the next case sets the
             // same scale under the default base URL and is refused.
             s.BaseUrl = "https://127.0.0.1:1";
             s.PauseScale = 0;
         },
         {13},
         ""},
        {"ScaleZeroForTheRealSite",
         [](TRunSettings& s) { s.PauseScale = 0; },
         {13},
         "--pause-scale below 1 is only allowed for a loopback host"},
        {"NegativeScale",
         [](TRunSettings& s) {
             s.BaseUrl = "https://localhost";
             s.PauseScale = -1;
         },
         {13},
         "--pause-scale takes a number of 0 or more, not '-1'"},
        {"NoTimeLimit",
         [](TRunSettings& s) { s.StallTimeout = 0ms; },
         {13},
         "--stall-timeout takes a number of seconds above 0"},
        {"OutageLongerThanADay",
         [](TRunSettings& s) { s.OutageLimit = 25h; },
         {13},
         "--outage-wait takes a number of minutes from 0 to 1440"},
        {"UnreadableCaFile",
         [](TRunSettings& s) { s.CaFile = "/nonexistent"; },
         {13},
         "cannot read the CA certificate file"},
        {"BaseUrlWithAPath",
         [](TRunSettings& s) { s.BaseUrl = "https://a/b"; },
         {13},
         "--base-url must be"},
        {"NoSuchPrefecture", [](TRunSettings&) {}, {48}, "unknown prefecture number 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRunSettings settings;
        c.Change(settings);
        std::string error;
        const std::optional<TRunRequest> request =
            MakeRunRequest(c.Prefectures, "out.csv", "tmp.dat", settings, error);
        // A request is made exactly when no refusal is expected; an empty prefix always passes
        // starts_with, so for accepted cases the second check holds whatever error contains.
        EXPECT_EQ(request.has_value(), *c.Refusal == '\0') << error;
        EXPECT_TRUE(error.starts_with(c.Refusal)) << error;
    }
}

}  // namespace
}  // namespace mirrowin
