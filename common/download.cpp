#include "common/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/pause.h"
#include "common/text.h"
#include "common/zero_byte_cut.h"

#if LIBCURL_VERSION_NUM < 0x075000
#error "the download needs libcurl 7.80 or later (CURLOPT_CAINFO_BLOB, CURLOPT_PREREQFUNCTION)"
#endif

namespace mirrowin {

namespace {

using TClock = std::chrono::steady_clock;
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
// The transfer loop looks at the stop request and the stall limit at least this often.
constexpr milliseconds PollStep{100};
constexpr long MaxRedirects = 10;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The system's certificate bundle as libcurl was built to use it.
std::string SystemBundlePath(CURL* easy) {
#if LIBCURL_VERSION_NUM >= 0x075400
    char* path = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) {
        return path;
    }
#else
    (void)easy;
#endif
    for (const char* known :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(known, ec)) return known;
    }
    return {};
}

// A Retry-After value (seconds, or an HTTP date) as a wait; negative when there is none.
milliseconds ParseRetryAfter(const std::string& value) {
    if (value.empty()) return milliseconds{-1};
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Anything beyond the cap is the cap; long digit strings must not overflow.
        if (value.size() > 6) return MaxRetryWait;
        return milliseconds{std::stol(value) * 1000L};
    }
    time_t when = curl_getdate(value.c_str(), nullptr);
    if (when == -1) return milliseconds{-1};
    time_t now = std::time(nullptr);
    if (when <= now) return milliseconds{0};
    auto seconds = static_cast<long long>(when - now);
    return seconds > 1000000 ? MaxRetryWait : milliseconds{seconds * 1000};
}

// Failures of the transfer that another try cannot mend: the address, the site's certificate
// or its redirects are wrong, whatever the network does.
bool IsRefusal(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_TOO_MANY_REDIRECTS:
            return true;
        default:
            return false;
    }
}

bool IsBusyStatus(long status) { return status == 429 || (status >= 500 && status <= 599); }

// How one try ended, as the retry decision sees it.
struct TTry {
    bool Stopped = false;
    bool Stalled = false;
    bool FileFailed = false;  // the body could not be written to the target
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string RetryAfter;
    std::string ErrorText;  // libcurl's own words for a transfer that failed
};

TFetchFailure FailureOf(const TTry& t) {
    if (t.Stopped) return TFetchFailure::Stopped;
    if (t.FileFailed) return TFetchFailure::LocalFile;
    if (t.Stalled) return TFetchFailure::NoAnswer;
    if (t.Code == CURLE_OUT_OF_MEMORY) return TFetchFailure::Setup;
    if (t.Code != CURLE_OK)
        return IsRefusal(t.Code) ? TFetchFailure::Refused : TFetchFailure::NoAnswer;
    if (IsBusyStatus(t.Status)) return TFetchFailure::BusyAnswer;
    return TFetchFailure::None;
}

// What went wrong, in a few words, for a try that failed; empty when it did not.
std::string DetailOf(const TTry& t, TFetchFailure failure, int errnoOfFile) {
    switch (failure) {
        case TFetchFailure::None:
        case TFetchFailure::Stopped:
            return {};
        case TFetchFailure::LocalFile:
            return std::generic_category().message(errnoOfFile);
        default:
            break;
    }
    if (t.Stalled) return "no data arrived for the stall limit";
    if (!t.ErrorText.empty()) return t.ErrorText;
    return "HTTP " + std::to_string(t.Status);
}

// The wait before the next try, or nothing when the fetch has had its tries: only a failure
// of the site or the network is tried again (no answer, a 5xx, a 429), after the server's
// Retry-After, capped, or else 1 s, 2 s, 4 s ..., scaled like the run's pauses.
std::optional<milliseconds> RetryCheck(const TTry& t, int triesSoFar,
                                       const TDownloadSettings& settings) {
    if (!IsSiteFailure(FailureOf(t)) || triesSoFar > settings.MaxRetries) return std::nullopt;
    milliseconds wait = ParseRetryAfter(t.RetryAfter);
    if (wait < milliseconds::zero()) wait = milliseconds{1000L << std::min(triesSoFar - 1, 5)};
    wait = std::min(wait, MaxRetryWait);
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
    enum class EEnd { Done, Stopped, Stalled };

    TDownloadSettings Settings;
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    curl_slist* Headers = nullptr;
    long Connections = 0;
    long Requests = 0;

    // The try under way.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::FILE* File = nullptr;
    std::vector<char> WriteBuffer = std::vector<char>(64 * 1024);
    TZeroByteCut ZeroByteCut;
    TClock::time_point LastByte;
    std::string RetryAfter;
    bool WriteFailed = false;
    int ErrnoOfFile = 0;
    // Requests that reached the wire in this try: libcurl sends a request again by itself,
    // once, when a kept-alive connection turns out to be closed.
    int RequestsThisTry = 0;

    explicit TImpl(TDownloadSettings settings) : Settings(std::move(settings)) {
        InitCurlOnce();
        Easy = curl_easy_init();
        Multi = curl_multi_init();
        if (Easy == nullptr || Multi == nullptr) return;

        // Libcurl sends "Accept: */*" of its own; an empty value removes it, so the request
        // carries only Host and the user agent.
        Headers = curl_slist_append(nullptr, "Accept:");
        curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
        curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
        // A direct connection, whatever proxy the environment names.
        curl_easy_setopt(Easy, CURLOPT_PROXY, "");
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, MaxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(Easy, CURLOPT_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS});
        curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS, long{CURLPROTO_HTTP | CURLPROTO_HTTPS});
#endif
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(Settings.ConnectTimeout.count()));
        curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TImpl::OnBody);
        curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
        curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(Easy, CURLOPT_PREREQFUNCTION, &TImpl::OnRequest);
        curl_easy_setopt(Easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorBuffer);

        if (!Settings.CaFile.empty()) {
            // A certificate blob replaces libcurl's bundle file (its certificate folder, if
            // any, still counts), so the blob carries the system's bundle and the extra file.
            // An unreadable extra file adds nothing: the site it was meant for then fails
            // verification instead of being trusted blindly.
            std::string caBundle = ReadWholeFile(SystemBundlePath(Easy)).value_or("");
            if (!caBundle.empty() && caBundle.back() != '\n') caBundle += '\n';
            caBundle += ReadWholeFile(Settings.CaFile).value_or("");
            curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_COPY};
            curl_easy_setopt(Easy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    ~TImpl() {
        if (Easy != nullptr) curl_easy_cleanup(Easy);
        if (Multi != nullptr) curl_multi_cleanup(Multi);
        curl_slist_free_all(Headers);
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<TImpl*>(user);
        size_t length = size * count;
        self->LastByte = TClock::now();
        bool written = self->ZeroByteCut.Feed({data, length}, [self](std::string_view part) {
            return std::fwrite(part.data(), 1, part.size(), self->File) == part.size();
        });
        if (!written) {
            self->WriteFailed = true;
            self->ErrnoOfFile = errno;
        }
        return written ? length : 0;
    }

    static int OnRequest(void* user, char*, char*, int, int) {
        ++static_cast<TImpl*>(user)->RequestsThisTry;
        return CURL_PREREQFUNC_OK;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<TImpl*>(user);
        size_t length = size * count;
        self->LastByte = TClock::now();
        std::string_view line(data, length);
        // A status line starts a new answer (after a redirect or an interim answer).
        if (line.starts_with("HTTP/")) {
            self->RetryAfter.clear();
        } else if (StartsWithNoCase(line, "retry-after:")) {
            self->RetryAfter = Trim(line.substr(12));
        }
        return length;
    }

    // Runs the transfer that is set up on Easy until it ends, the stop request comes or
    // nothing has arrived for the stall limit. Returns how it ended; code is libcurl's result
    // when it ended by itself.
    EEnd Transfer(const std::stop_token& stop, CURLcode& code) {
        code = CURLE_OK;
        LastByte = TClock::now();
        curl_multi_add_handle(Multi, Easy);
        // The stop request wakes the loop at once instead of at its next poll.
        std::stop_callback wake(stop, [multi = Multi] { curl_multi_wakeup(multi); });
        EEnd end = EEnd::Done;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(Multi, &running) != CURLM_OK) {
                code = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0) break;
            if (stop.stop_requested()) {
                end = EEnd::Stopped;
                break;
            }
            auto quiet = std::chrono::duration_cast<milliseconds>(TClock::now() - LastByte);
            if (quiet >= Settings.StallTimeout) {
                end = EEnd::Stalled;
                break;
            }
            auto wait = std::min(PollStep, Settings.StallTimeout - quiet);
            curl_multi_poll(Multi, nullptr, 0, static_cast<int>(wait.count()) + 1, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == Easy) {
                code = message->data.result;
            }
        }
        // Taking the handle out mid-transfer abandons it and drops its connection.
        curl_multi_remove_handle(Multi, Easy);
        return end;
    }

    void CountRequests() {
        long connects = 0;
        curl_easy_getinfo(Easy, CURLINFO_NUM_CONNECTS, &connects);
        Connections += connects;
        Requests += RequestsThisTry;
    }

    bool CloseFile() {
        if (File == nullptr) return true;
        bool ok = std::fclose(File) == 0;
        if (!ok && ErrnoOfFile == 0) ErrnoOfFile = errno;
        File = nullptr;
        return ok;
    }

    // One try: the target created anew, the transfer, the target closed.
    TTry TryOnce(const std::filesystem::path& target, const std::stop_token& stop) {
        TTry t;
        WriteFailed = false;
        ErrnoOfFile = 0;
        RequestsThisTry = 0;
        File = std::fopen(target.c_str(), "wb");
        if (File == nullptr) {
            ErrnoOfFile = errno;
            t.FileFailed = true;
            return t;
        }
        // A page of the site goes to the file in one write when the body is complete.
        std::setvbuf(File, WriteBuffer.data(), _IOFBF, WriteBuffer.size());
        ZeroByteCut.Reset();
        RetryAfter.clear();
        ErrorBuffer[0] = '\0';
        const EEnd end = Transfer(stop, t.Code);
        CountRequests();
        curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &t.Status);
        t.Stopped = end == EEnd::Stopped;
        t.Stalled = end == EEnd::Stalled;
        t.RetryAfter = RetryAfter;
        if (t.Code != CURLE_OK) {
            t.ErrorText = ErrorBuffer[0] != '\0' ? ErrorBuffer : curl_easy_strerror(t.Code);
        }
        // The body is written out at close; a full disk shows there.
        const bool closed = CloseFile();
        t.FileFailed = WriteFailed || (!closed && !t.Stopped);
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
        if (Easy == nullptr || Multi == nullptr) {
            result.Failure = TFetchFailure::Setup;
            result.Detail = "the network library could not be set up";
            return result;
        }
        if (stop.stop_requested()) {
            result.Failure = TFetchFailure::Stopped;
            return result;
        }
        curl_easy_setopt(Easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(Easy, CURLOPT_USERAGENT, std::string(agent).c_str());
        for (;;) {
            const TTry t = TryOnce(target, stop);
            // A request that libcurl sent again by itself is a try of its own; the requests
            // that follow redirects belong to their try.
            long redirects = 0;
            curl_easy_getinfo(Easy, CURLINFO_REDIRECT_COUNT, &redirects);
            result.Attempts += std::max(RequestsThisTry - static_cast<int>(redirects), 1);
            if (t.Status > 0) {
                result.GotAnswer = true;
                result.Status = t.Status;
            }
            result.Failure = FailureOf(t);
            result.Detail = DetailOf(t, result.Failure, ErrnoOfFile);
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

long TDownloader::ConnectionsOpened() const noexcept { return Impl->Connections; }

long TDownloader::RequestsSent() const noexcept { return Impl->Requests; }

}  // namespace mirrowin
