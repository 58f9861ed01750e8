#include "common/download.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "common/download_transport.h"
#include "common/pause.h"
#include "common/zero_byte_cut.h"

namespace mirrowin {

namespace {

using std::chrono::milliseconds;

constexpr std::array<std::string_view, 5> AgentTable{
    "Mozilla/5.0 (Windows NT 6.2; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/64.0.3282.140 Safari/537.36 Edge/17.17134",
    "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.36 Edge/16.16299",
};

// Longest wait before a retry, whatever the server's Retry-After asks.
constexpr milliseconds MaxRetryWait{30000};

bool IsBusyStatus(long status) { return status == 429 || (status >= 500 && status <= 599); }

// How one try ended, as the retry decision sees it.
struct TTry {
    TTransfer Transfer;
    bool FileFailed = false;  // the target could not be created or written
    int ErrnoOfFile = 0;
};

TFetchFailure FailureOf(const TTry& t) {
    const TTransfer& x = t.Transfer;
    if (x.Stopped) return TFetchFailure::Stopped;
    if (t.FileFailed) return TFetchFailure::LocalFile;
    if (x.Stalled) return TFetchFailure::NoAnswer;
    switch (x.Error) {
        case TTransportError::OutOfMemory:
            return TFetchFailure::Setup;
        case TTransportError::Refused:
            return TFetchFailure::Refused;
        case TTransportError::Network:
            return TFetchFailure::NoAnswer;
        case TTransportError::None:
            break;
    }
    if (IsBusyStatus(x.Status)) return TFetchFailure::BusyAnswer;
    return TFetchFailure::None;
}

// What went wrong, in a few words, for a try that failed; empty when it did not.
std::string DetailOf(const TTry& t, TFetchFailure failure) {
    switch (failure) {
        case TFetchFailure::None:
        case TFetchFailure::Stopped:
            return {};
        case TFetchFailure::LocalFile:
            return std::generic_category().message(t.ErrnoOfFile);
        default:
            break;
    }
    if (t.Transfer.Stalled) return "no data arrived for the stall limit";
    if (!t.Transfer.ErrorText.empty()) return t.Transfer.ErrorText;
    return "HTTP " + std::to_string(t.Transfer.Status);
}

// The wait the server's Retry-After asks for, capped: a date already past means at once.
// Nothing without a Retry-After (or with one that cannot be read).
std::optional<milliseconds> ServerWait(const std::optional<std::chrono::seconds>& retryAfter) {
    if (!retryAfter) return std::nullopt;
    if (*retryAfter <= std::chrono::seconds::zero()) return milliseconds::zero();
    if (*retryAfter >= std::chrono::duration_cast<std::chrono::seconds>(MaxRetryWait)) {
        return MaxRetryWait;
    }
    return std::chrono::duration_cast<milliseconds>(*retryAfter);
}

// The wait before the next try, or nothing when the fetch has had its tries: only a failure
// of the site or the network is tried again (no answer, a 5xx, a 429), after the server's
// Retry-After, capped, or else 1 s, 2 s, 4 s ..., scaled like the run's pauses.
std::optional<milliseconds> RetryCheck(const TTry& t, int triesSoFar,
                                       const TDownloadSettings& settings) {
    if (!IsSiteFailure(FailureOf(t)) || triesSoFar > settings.MaxRetries) return std::nullopt;
    const milliseconds wait = ServerWait(t.Transfer.RetryAfter)
                                  .value_or(milliseconds{1000L << std::min(triesSoFar - 1, 5)});
    return milliseconds{static_cast<long long>(static_cast<double>(wait.count()) *
                                               std::max(settings.RetryWaitScale, 0.0))};
}

}  // namespace

const std::array<std::string_view, 5>& UserAgents() noexcept { return AgentTable; }

std::size_t NextAgentIndex() noexcept {
    // Default-seeded and never reseeded, so every process draws the same sequence. The draw
    // is done by hand (rejecting the one value that would favour index 0) rather than with a
    // standard distribution, whose results differ between standard libraries.
    static std::mutex mutex;
    static std::minstd_rand generator;
    constexpr auto span = std::minstd_rand::max() - std::minstd_rand::min() + 1;
    constexpr auto limit = span - span % AgentTable.size();
    std::lock_guard lock(mutex);
    for (;;) {
        auto value = generator() - std::minstd_rand::min();
        if (value < limit) return static_cast<std::size_t>(value % AgentTable.size());
    }
}

struct TDownloader::TImpl {
    TDownloadSettings Settings;
    TTransport Transport;
    long Requests = 0;

    // The try under way.
    std::FILE* File = nullptr;
    std::vector<char> WriteBuffer = std::vector<char>(64 * 1024);
    TZeroByteCut ZeroByteCut;
    int ErrnoOfFile = 0;

    explicit TImpl(TDownloadSettings settings)
        : Settings(std::move(settings)), Transport(Settings) {}

    bool CloseFile() {
        if (File == nullptr) return true;
        bool ok = std::fclose(File) == 0;
        if (!ok && ErrnoOfFile == 0) ErrnoOfFile = errno;
        File = nullptr;
        return ok;
    }

    // One try: the target created anew, the transfer, the target closed.
    TTry TryOnce(const std::string& url, std::string_view agent,
                 const std::filesystem::path& target, const std::stop_token& stop) {
        TTry t;
        ErrnoOfFile = 0;
        File = OpenTargetFile(target);
        if (File == nullptr) {
            t.ErrnoOfFile = errno;
            t.FileFailed = true;
            return t;
        }
        // A page of the site goes to the file in one write when the body is complete.
        std::setvbuf(File, WriteBuffer.data(), _IOFBF, WriteBuffer.size());
        ZeroByteCut.Reset();
        const TBodyReceiver receive = [this](std::string_view data) {
            const bool written = ZeroByteCut.Feed(data, [this](std::string_view part) {
                return std::fwrite(part.data(), 1, part.size(), File) == part.size();
            });
            if (!written) ErrnoOfFile = errno;
            return written;
        };
        t.Transfer = Transport.Transfer(url, agent, receive, stop);
        Requests += t.Transfer.Requests;
        // The body is written out at close; a full disk shows there.
        const bool closed = CloseFile();
        t.FileFailed = t.Transfer.BodyRefused || (!closed && !t.Transfer.Stopped);
        t.ErrnoOfFile = ErrnoOfFile;
        return t;
    }

    TFetchResult Fetch(const std::string& url, const std::filesystem::path& target,
                       const std::stop_token& stop) {
        // Drawn first, also for a fetch that then fails, so the sequence of agents is one
        // draw per fetch; the retries of a fetch repeat its request with the same agent.
        std::string_view agent = AgentTable[NextAgentIndex()];
        TFetchResult result;
        std::error_code ignored;
        // No caller may ever read a previous answer as if it belonged to this request.
        // (Removing the file and making it anew also costs less than emptying it in place: the
        // file system writes a file that was emptied and written again out to disk when it is
        // closed.)
        std::filesystem::remove(target, ignored);
        if (!Transport.Ready()) {
            result.Failure = TFetchFailure::Setup;
            result.Detail = "the network library could not be set up";
            return result;
        }
        if (stop.stop_requested()) {
            result.Failure = TFetchFailure::Stopped;
            return result;
        }
        for (;;) {
            const TTry t = TryOnce(url, agent, target, stop);
            // A request that the network library sent again by itself is a try of its own;
            // the requests that follow redirects belong to their try.
            result.Attempts += std::max(t.Transfer.Requests - t.Transfer.Redirects, 1);
            if (t.Transfer.Status > 0) {
                result.GotAnswer = true;
                result.Status = t.Transfer.Status;
            }
            result.Failure = FailureOf(t);
            result.Detail = DetailOf(t, result.Failure);
            const std::optional<milliseconds> wait = RetryCheck(t, result.Attempts, Settings);
            if (!wait) break;
            if (!PauseFor(*wait, stop)) {
                result.Failure = TFetchFailure::Stopped;
                break;
            }
        }
        result.Stored = result.Failure == TFetchFailure::None;
        if (!result.Stored) std::filesystem::remove(target, ignored);
        return result;
    }
};

TDownloader::TDownloader(TDownloadSettings settings)
    : Impl(std::make_unique<TImpl>(std::move(settings))) {}

TDownloader::~TDownloader() = default;

TFetchResult TDownloader::DownloadToFile(const std::string& url,
                                         const std::filesystem::path& target,
                                         std::stop_token stop) {
    return Impl->Fetch(url, target, stop);
}

long TDownloader::ConnectionsOpened() const noexcept { return Impl->Transport.Connections(); }

long TDownloader::RequestsSent() const noexcept { return Impl->Requests; }

}  // namespace mirrowin
