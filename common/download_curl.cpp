#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "common/download_transport.h"
#include "common/files.h"
#include "common/text.h"

#if LIBCURL_VERSION_NUM < 0x075000
#error "the download needs libcurl 7.80 or later (CURLOPT_CAINFO_BLOB, CURLOPT_PREREQFUNCTION)"
#endif

namespace mirrowin {

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

// Failures of the transfer that another try cannot mend: the address, the site's certificate
// or its redirects are wrong, whatever the network does.
TTransportError ErrorOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return TTransportError::None;
        case CURLE_OUT_OF_MEMORY:
            return TTransportError::OutOfMemory;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_TOO_MANY_REDIRECTS:
            return TTransportError::Refused;
        default:
            return TTransportError::Network;
    }
}

}  // namespace

std::FILE* OpenTargetFile(const std::filesystem::path& target) {
    return std::fopen(target.c_str(), "wb");
}

struct TTransport::TImpl {
    enum class EEnd { Done, Stopped, Stalled };

    TDownloadSettings Settings;
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    curl_slist* Headers = nullptr;
    long Connections = 0;

    // The try under way.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    const TBodyReceiver* Receive = nullptr;
    bool BodyRefused = false;
    TClock::time_point LastByte;
    // The last answer's Retry-After as it came, and whether it came: libcurl reads the value,
    // but tells 0 alike for none, for 0 and for what it cannot read.
    bool RetryAfterSent = false;
    std::string RetryAfterText;
    // Requests that reached the wire in this try: libcurl sends a request again by itself,
    // once, when a kept-alive connection turns out to be closed.
    int RequestsThisTry = 0;

    explicit TImpl(const TDownloadSettings& settings) : Settings(settings) {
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
        curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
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
        if (!(*self->Receive)({data, length})) {
            self->BodyRefused = true;
            return 0;
        }
        return length;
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
            self->RetryAfterSent = false;
            self->RetryAfterText.clear();
        } else if (StartsWithNoCase(line, "retry-after:")) {
            self->RetryAfterSent = true;
            self->RetryAfterText = Trim(line.substr(12));
        }
        return length;
    }

    // libcurl's reading of the last answer's Retry-After. It gives 0 for "0", for a date
    // already past, for a number too large for it and for what it cannot read: the too large
    // number is the longest wait, and what cannot be read no Retry-After at all, so that the
    // usual waits apply.
    std::optional<std::chrono::seconds> RetryAfter() const {
        if (!RetryAfterSent) return std::nullopt;
        curl_off_t seconds = 0;
        curl_easy_getinfo(Easy, CURLINFO_RETRY_AFTER, &seconds);
        if (seconds != 0) return std::chrono::seconds{seconds};
        const std::string& text = RetryAfterText;
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
            return text.find_first_not_of('0') == std::string::npos ? std::chrono::seconds::zero()
                                                                    : std::chrono::seconds::max();
        }
        if (curl_getdate(text.c_str(), nullptr) != -1) return std::chrono::seconds::zero();
        return std::nullopt;
    }

    // Runs the transfer that is set up on Easy until it ends, the stop request comes or
    // nothing has arrived for the stall limit. Returns how it ended; code is libcurl's result
    // when it ended by itself.
    EEnd Run(const std::stop_token& stop, CURLcode& code) {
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
            auto wait = std::min(kTransportPollStep, Settings.StallTimeout - quiet);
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

    TTransfer Transfer(const std::string& url, std::string_view agent, const TBodyReceiver& receive,
                       const std::stop_token& stop) {
        TTransfer t;
        curl_easy_setopt(Easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(Easy, CURLOPT_USERAGENT, std::string(agent).c_str());
        Receive = &receive;
        BodyRefused = false;
        RetryAfterSent = false;
        RetryAfterText.clear();
        RequestsThisTry = 0;
        ErrorBuffer[0] = '\0';
        CURLcode code = CURLE_OK;
        const EEnd end = Run(stop, code);
        Receive = nullptr;

        long connects = 0;
        curl_easy_getinfo(Easy, CURLINFO_NUM_CONNECTS, &connects);
        Connections += connects;
        long redirects = 0;
        curl_easy_getinfo(Easy, CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &t.Status);
        t.Requests = RequestsThisTry;
        t.Redirects = static_cast<int>(redirects);
        t.Stopped = end == EEnd::Stopped;
        t.Stalled = end == EEnd::Stalled;
        t.BodyRefused = BodyRefused;
        t.RetryAfter = RetryAfter();
        // A body the receiver refused ends the transfer with a write error of libcurl's; the
        // receiver's failure is the one that counts.
        if (code != CURLE_OK && !BodyRefused) {
            t.Error = ErrorOf(code);
            t.ErrorText = ErrorBuffer[0] != '\0' ? ErrorBuffer : curl_easy_strerror(code);
        }
        return t;
    }
};

TTransport::TTransport(const TDownloadSettings& settings)
    : Impl(std::make_unique<TImpl>(settings)) {}

TTransport::~TTransport() = default;

bool TTransport::Ready() const noexcept { return Impl->Easy != nullptr && Impl->Multi != nullptr; }

TTransfer TTransport::Transfer(const std::string& url, std::string_view agent,
                               const TBodyReceiver& receive, const std::stop_token& stop) {
    return Impl->Transfer(url, agent, receive, stop);
}

long TTransport::Connections() const noexcept { return Impl->Connections; }

}  // namespace mirrowin
