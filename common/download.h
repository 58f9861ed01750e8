#pragma once

// The engine's only access to the network: one GET of an https address into a file.
//
// A TDownloader belongs to one run and is used by one thread at a time (the worker). It keeps
// its connection open between requests, so a run over one site costs one handshake. The user
// agent of every request is drawn from a fixed table of five by a process-wide generator that
// is never seeded differently, so every process sends the same sequence of agents.

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace mirrowin {

struct TDownloadSettings {
    // A PEM file of one more certificate authority to trust besides the system's (a local
    // test site); empty for none.
    std::string CaFile;
    // Connecting gives up after this long.
    std::chrono::milliseconds ConnectTimeout{30000};
    // A transfer that delivers nothing for this long is abandoned.
    std::chrono::milliseconds StallTimeout{60000};
    // A failure of the site or the network (no HTTP answer, 429, 5xx) is tried again until
    // this many more requests have been sent.
    int MaxRetries = 2;
    // The waits before the retries (1 s, then 2 s, or the server's Retry-After capped at
    // 30 s) are multiplied by this, as the run's pauses are.
    double RetryWaitScale = 1.0;
};

// Why a fetch stored nothing.
enum class TFetchFailure {
    None,        // the answer's body is stored (a 404 page too)
    NoAnswer,    // no HTTP answer after the tries: the site or the network is down
    BusyAnswer,  // a 5xx or a 429 after the tries: the site is there but does not serve
    Refused,     // no try can mend it: a bad address, a certificate not trusted, a redirect loop
    LocalFile,   // the target file could not be created or written: nothing about the site
    Setup,       // the network library could not be set up, or ran out of memory
    Stopped,     // the stop request ended the fetch
};

// The failures of the site or the network, the ones another try may mend.
constexpr bool IsSiteFailure(TFetchFailure failure) noexcept {
    return failure == TFetchFailure::NoAnswer || failure == TFetchFailure::BusyAnswer;
}

struct TFetchResult {
    // The answer's body is in the target file. False after a failed fetch, and then no
    // target file exists.
    bool Stored = false;
    TFetchFailure Failure = TFetchFailure::None;
    // For every failure but Stopped: what went wrong, in a few words ("Connection refused",
    // "HTTP 503", "SSL peer certificate or SSH remote key was not OK"), for the user's message.
    std::string Detail;
    // Some HTTP answer came back, on any of the tries.
    bool GotAnswer = false;
    // The status of the last answer, 0 when none came.
    long Status = 0;
    // Requests sent, 1 to 1 + MaxRetries: the tries, counting the one libcurl makes by itself
    // when a kept-alive connection turns out to be closed.
    int Attempts = 0;
};

class TDownloader {
  public:
    explicit TDownloader(TDownloadSettings settings = {});
    ~TDownloader();
    TDownloader(const TDownloader&) = delete;
    TDownloader& operator=(const TDownloader&) = delete;

    // Deletes the target, then fetches url into it. The body is written as it arrives, each
    // piece of at most 1000 bytes cut at its first zero byte. Any answer that is not
    // transient (a 404 included) is stored like a page; a fetch that fails for good leaves no
    // target file. A stop request ends the fetch (and any wait between tries) within a second
    // and counts as a failure.
    TFetchResult DownloadToFile(const std::string& url, const std::filesystem::path& target,
                                std::stop_token stop = {});

    // Counters for the benchmarks: connections opened and requests sent so far.
    long ConnectionsOpened() const noexcept;
    long RequestsSent() const noexcept;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The five user agents.
const std::array<std::string_view, 5>& UserAgents() noexcept;

// The next index into UserAgents() from the process-wide generator (thread-safe).
std::size_t NextAgentIndex() noexcept;

}  // namespace mirrowin
