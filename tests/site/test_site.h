#pragma once

// The local HTTPS test site (tests/site/test_site.py) as the tests see it: started on
// 127.0.0.1 on a free port with a certificate made for the build folder, stopped (and its
// process reaped) by Stop or the destructor. Used by one test thread at a time; several sites
// may run side by side. Links no test framework and no Qt, so the gtest and the Qt tests
// share it.
//
// On Windows (under Wine) a test cannot start the Python site: the sites are started on the
// Linux side before the test (tests/site/with_test_sites.py), and Start takes the next of
// them, addressed as https://localhost:<port>; the pages and options are the starter's.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirrowin {

class TTestSite {
  public:
    TTestSite() = default;
    ~TTestSite();
    TTestSite(const TTestSite&) = delete;
    TTestSite& operator=(const TTestSite&) = delete;

    // Starts the site on the pages under pagesDir (extraArgs go to the script, for example
    // {"--synthetic", "100"}) and waits for it to listen, at most 10 s. False when it did not
    // come up. A running site is stopped first.
    bool Start(const std::filesystem::path& pagesDir, std::vector<std::string> extraArgs = {});
    // SIGTERM, then SIGKILL after 3 s; always reaps the process. Does nothing when stopped.
    void Stop();

    bool Running() const noexcept { return Pid > 0; }
    // "https://127.0.0.1:<port>" ("https://localhost:<port>" on Windows), without a trailing
    // slash.
    std::string BaseUrl() const;
    // The site's certificate, to be trusted as an extra certificate authority.
    std::string CaFile() const;
    // The body of a GET of BaseUrl() + pathAndQuery (for /_log and /_stats), empty on failure.
    // Uses its own connection and a fixed user agent, so it disturbs neither the site's
    // counters nor the engine's sequence of user agents.
    std::string Get(const std::string& pathAndQuery) const;

  private:
    pid_t Pid = -1;
    int StdinFd = -1;
    int Port = 0;
    std::string Host = "127.0.0.1";
};

// The repository's fixture pages (tests/pages).
std::filesystem::path TestPagesDir();

}  // namespace mirrowin
