// The download's transport on Windows: WinINet, the Windows Internet functions, in their
// asynchronous mode.
//
// Why WinINet: with its flags the request carries Host and the user agent and nothing else
// (WinHTTP always adds "Connection: Keep-Alive"); INTERNET_OPEN_TYPE_DIRECT ignores every proxy
// setting; INTERNET_FLAG_NO_CACHE_WRITE, _RELOAD and _NO_COOKIES keep the answers out of the
// user's Internet cache and cookie jar; INTERNET_FLAG_NO_UI and _NO_AUTH keep every dialog
// and credential away. Redirects are followed here rather than by WinINet, so that their limit
// and the http/https rule are ours (Wine's WinINet follows a redirect loop forever).
//
// Why asynchronous: a blocking call cannot be cut short from outside (Wine ignores a handle
// closed under it), so every call that may wait is started, and the worker waits for its
// completion in steps of at most 100 ms, watching the stop request and the stall limit. A
// request given up that way is closed and left to WinINet: its state (what a pending call
// writes to) belongs to WinINet's callback from then on, which frees it when the handle is
// gone.

#include <fcntl.h>
#include <io.h>
#include <windows.h>  // with the crypto API of wincrypt.h
#include <wininet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/download_transport.h"
#include "common/windows_text.h"

namespace mirrowin {

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD BufferSize = 64 * 1024;

// WinINet's words for one of its errors, or the system's for another.
std::string ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
        FORMAT_MESSAGE_IGNORE_INSERTS |
        (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                    : 0);
    const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 ? Utf8FromWide({text, length}) : std::string();
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    if (words.empty()) words = "WinINet error " + std::to_string(code);
    return words;
}

// Failures that another try cannot mend: the address, the site's certificate.
TTransportError ErrorOf(DWORD code) {
    switch (code) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return TTransportError::OutOfMemory;
        case ERROR_INTERNET_INVALID_URL:
        case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
        case ERROR_INTERNET_INVALID_CA:
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        case ERROR_INTERNET_SEC_CERT_ERRORS:
        case ERROR_INTERNET_SEC_CERT_NO_REV:
        case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        case ERROR_INTERNET_SEC_CERT_REVOKED:
        case ERROR_INTERNET_SEC_INVALID_CERT:
        case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
            return TTransportError::Refused;
        default:
            return TTransportError::Network;
    }
}

// Retry-After read as libcurl reads it on Linux (download_curl.cpp), so that both platforms
// wait alike: a number of seconds (its leading digits), else an HTTP date; a value that cannot
// be read is no Retry-After at all.
std::optional<std::chrono::seconds> ReadRetryAfter(const std::wstring& raw) {
    const auto first = raw.find_first_not_of(L" \t");
    const auto last = raw.find_last_not_of(L" \t");
    const std::wstring value =
        first == std::wstring::npos ? std::wstring() : raw.substr(first, last - first + 1);
    long long seconds = 0;
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= L'0' && value[digits] <= L'9') {
        if (seconds > 1000000000000LL) return std::chrono::seconds::max();
        seconds = seconds * 10 + (value[digits] - L'0');
        ++digits;
    }
    if (seconds > 0) return std::chrono::seconds{seconds};
    if (digits > 0 && digits == value.size()) return std::chrono::seconds::zero();  // 0, 00
    SYSTEMTIME when{};
    FILETIME whenFile{};
    FILETIME nowFile{};
    // Every form of an HTTP date has its time of day; without one the text is no date, however
    // leniently the system would read it.
    if (digits > 0 || value.find(L':') == std::wstring::npos ||
        !InternetTimeToSystemTimeW(value.c_str(), &when, 0) ||
        !SystemTimeToFileTime(&when, &whenFile)) {
        return std::nullopt;
    }
    GetSystemTimeAsFileTime(&nowFile);
    auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    // FILETIME counts 100 ns.
    return std::chrono::seconds{(ticks(whenFile) - ticks(nowFile)) / 10000000LL};
}

// An address taken apart for WinINet.
struct TTarget {
    bool Secure = false;
    std::wstring Host;
    INTERNET_PORT Port = 0;
    std::wstring PathAndQuery;
};

// Only printable ASCII may stand in an address (the engine percent-encodes the rest), and only
// http and https are fetched.
std::optional<TTarget> CrackUrl(const std::wstring& url, std::string& why) {
    if (std::any_of(url.begin(), url.end(), [](wchar_t c) { return c <= 0x20 || c >= 0x7F; })) {
        why = "the address holds characters that no address may hold";
        return std::nullopt;
    }
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        why = "the address cannot be read";
        return std::nullopt;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        why = "only http and https addresses are fetched";
        return std::nullopt;
    }
    TTarget target;
    target.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.Port = parts.nPort;
    target.PathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.PathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment never reaches the server.
    target.PathAndQuery = target.PathAndQuery.substr(0, target.PathAndQuery.find(L'#'));
    if (target.PathAndQuery.empty()) target.PathAndQuery = L"/";
    return target;
}

std::optional<std::wstring> CombineUrl(const std::wstring& base, const std::wstring& reference) {
    DWORD length = 0;
    InternetCombineUrlW(base.c_str(), reference.c_str(), nullptr, &length, ICU_BROWSER_MODE);
    if (length == 0) return std::nullopt;
    std::wstring combined(length + 1, L'\0');
    if (!InternetCombineUrlW(base.c_str(), reference.c_str(), combined.data(), &length,
                             ICU_BROWSER_MODE)) {
        return std::nullopt;
    }
    combined.resize(length);
    return combined;
}

// One more certificate authority to trust besides the system's (TDownloadSettings::CaFile).
// WinINet is told to let an unknown root pass, and every answer's certificate is then checked
// here before any of the answer is used: the chain built by the system from the server's
// certificates to a root the system trusts or to this authority, valid now, for server
// authentication, for the host name asked for. Nothing else is let pass: a chain that ends
// at any other unknown root, an expired certificate, a wrong name all fail.
class TExtraAuthority {
  public:
    explicit TExtraAuthority(const std::string& caFile) {
        if (caFile.empty()) return;
        std::ifstream in(std::filesystem::path(WideFromUtf8(caFile)), std::ios::binary);
        const std::string pem((std::istreambuf_iterator<char>(in)), {});
        Store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (Store == nullptr) return;
        const std::string begin = "-----BEGIN CERTIFICATE-----";
        for (auto at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
            Count += AddPem(pem.substr(at)) ? 1 : 0;
        }
    }
    ~TExtraAuthority() {
        if (Store != nullptr) CertCloseStore(Store, 0);
    }
    TExtraAuthority(const TExtraAuthority&) = delete;
    TExtraAuthority& operator=(const TExtraAuthority&) = delete;

    // An unreadable file adds nothing: the site it was meant for then fails verification
    // instead of being trusted blindly.
    bool Usable() const { return Count > 0; }

    bool Trusts(HINTERNET request, const std::wstring& host) const {
        PCCERT_CHAIN_CONTEXT served = nullptr;
        DWORD size = sizeof served;
        if (!InternetQueryOptionW(request, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &served,
                                  &size) ||
            served == nullptr) {
            return false;
        }
        const bool trusted = served->cChain > 0 && served->rgpChain[0]->cElement > 0 &&
                             ChainTrusted(served->rgpChain[0]->rgpElement[0]->pCertContext, host);
        CertFreeCertificateChain(served);
        return trusted;
    }

  private:
    bool AddPem(const std::string& pem) {
        DWORD length = 0;
        const auto size = static_cast<DWORD>(pem.size());
        if (!CryptStringToBinaryA(pem.data(), size, CRYPT_STRING_BASE64HEADER, nullptr, &length,
                                  nullptr, nullptr)) {
            return false;
        }
        std::string der(length, '\0');
        if (!CryptStringToBinaryA(pem.data(), size, CRYPT_STRING_BASE64HEADER,
                                  reinterpret_cast<BYTE*>(der.data()), &length, nullptr, nullptr)) {
            return false;
        }
        return CertAddEncodedCertificateToStore(Store, X509_ASN_ENCODING,
                                                reinterpret_cast<const BYTE*>(der.data()), length,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    }

    bool ChainTrusted(PCCERT_CONTEXT leaf, const std::wstring& host) const {
        char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
        LPSTR usages[] = {serverAuth};
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (!CertGetCertificateChain(nullptr, leaf, nullptr, Store, &para, 0, nullptr, &chain)) {
            return false;
        }
        const DWORD errors = chain->TrustStatus.dwErrorStatus;
        bool trusted = (errors & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT)) == 0;
        if (trusted && (errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) {
            // Unknown to the system: it must be this authority, byte for byte. The store finds
            // a certificate by its issuer and serial number only, which anyone can copy into a
            // certificate of their own key.
            const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
            PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
            PCCERT_CONTEXT found = CertFindCertificateInStore(Store, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, root, nullptr);
            trusted = found != nullptr && found->cbCertEncoded == root->cbCertEncoded &&
                      std::memcmp(found->pbCertEncoded, root->pbCertEncoded,
                                  root->cbCertEncoded) == 0;
            if (found != nullptr) CertFreeCertificateContext(found);
        }
        if (trusted) {
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS status{};
            status.cbSize = sizeof status;
            trusted =
                CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                status.dwError == 0;
        }
        CertFreeCertificateChain(chain);
        return trusted;
    }

    HCERTSTORE Store = nullptr;
    int Count = 0;
};

// What a request's pending calls write to, and what WinINet's callback tells of it. It
// outlives the request handle until WinINet says the handle is gone.
struct TRequestState {
    HANDLE Completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD_PTR> Result{0};
    std::atomic<DWORD> Error{0};
    std::atomic<int> Sent{0};
    std::atomic<int> Connected{0};
    DWORD Available = 0;
    DWORD Read = 0;
    std::array<char, BufferSize> Buffer{};

    ~TRequestState() {
        if (Completed != nullptr) CloseHandle(Completed);
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    auto* state = reinterpret_cast<TRequestState*>(context);
    if (state == nullptr) return;
    switch (status) {
        case INTERNET_STATUS_REQUEST_COMPLETE: {
            const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
            state->Result = result->dwResult;
            state->Error = result->dwError;
            SetEvent(state->Completed);
            break;
        }
        case INTERNET_STATUS_REQUEST_SENT:
            ++state->Sent;
            break;
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
            ++state->Connected;
            break;
        case INTERNET_STATUS_HANDLE_CLOSING:
            delete state;
            break;
        default:
            break;
    }
}

// How a call that may wait ended.
enum class EWait { Done, Failed, Stopped, Stalled };

}  // namespace

namespace {

// errno for what CreateFileW reported, as _wfopen would set it.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

std::FILE* OpenTargetFile(const std::filesystem::path& target) {
    // Shared for deleting, unlike _wfopen's files, so that the private folder can be removed
    // while a download is in hand (a second Ctrl-C ends the program in the middle of one).
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) _close(descriptor);
    return stream;
}

struct TTransport::TImpl {
    TDownloadSettings Settings;
    TExtraAuthority Authority;
    HINTERNET Session = nullptr;
    // The kept-alive connection's handle, for the host and port last asked.
    HINTERNET Connection = nullptr;
    std::wstring ConnectionHost;
    INTERNET_PORT ConnectionPort = 0;
    long Connections = 0;

    // The request under way, and how far its transfer has come.
    HINTERNET Request = nullptr;
    TRequestState* State = nullptr;
    TClock::time_point LastByte;
    DWORD LastError = 0;

    explicit TImpl(const TDownloadSettings& settings)
        : Settings(settings), Authority(settings.CaFile) {
        Session =
            InternetOpenW(L"", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        if (Session == nullptr) return;
        InternetSetStatusCallbackW(Session, &OnStatus);
        SetTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, Settings.ConnectTimeout);
        // The stall limit is watched here; WinINet's own limits only end what was given up.
        SetTimeout(INTERNET_OPTION_SEND_TIMEOUT, Settings.StallTimeout + milliseconds{5000});
        SetTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, Settings.StallTimeout + milliseconds{5000});
        DWORD once = 1;
        InternetSetOptionW(Session, INTERNET_OPTION_CONNECT_RETRIES, &once, sizeof once);
    }

    ~TImpl() {
        CloseRequest();
        if (Connection != nullptr) InternetCloseHandle(Connection);
        if (Session != nullptr) InternetCloseHandle(Session);
    }

    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    void SetTimeout(DWORD option, milliseconds limit) {
        DWORD value = static_cast<DWORD>(std::clamp<long long>(limit.count(), 1, 0x7FFFFFFF));
        InternetSetOptionW(Session, option, &value, sizeof value);
    }

    HINTERNET ConnectionFor(const TTarget& target) {
        if (Connection != nullptr && ConnectionHost == target.Host &&
            ConnectionPort == target.Port) {
            return Connection;
        }
        if (Connection != nullptr) InternetCloseHandle(Connection);
        Connection = InternetConnectW(Session, target.Host.c_str(), target.Port, nullptr, nullptr,
                                      INTERNET_SERVICE_HTTP, 0, 0);
        ConnectionHost = target.Host;
        ConnectionPort = target.Port;
        return Connection;
    }

    // The request is given to WinINet's callback; this side never touches its state again.
    void CloseRequest() {
        if (Request == nullptr) {
            delete State;
        } else {
            InternetCloseHandle(Request);
        }
        Request = nullptr;
        State = nullptr;
    }

    bool OpenRequest(const TTarget& target, std::string_view agent) {
        State = new TRequestState;
        // The answer stays out of the Internet cache and is never read from it; no cookie,
        // no dialog, no credentials, no redirect followed by WinINet.
        DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH |
                      INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (target.Secure) flags |= INTERNET_FLAG_SECURE;
        HINTERNET connection = ConnectionFor(target);
        Request =
            connection == nullptr
                ? nullptr
                : HttpOpenRequestW(connection, L"GET", target.PathAndQuery.c_str(), nullptr,
                                   nullptr, nullptr, flags, reinterpret_cast<DWORD_PTR>(State));
        if (Request == nullptr) {
            LastError = GetLastError();
            CloseRequest();
            return false;
        }
        const std::wstring header = L"User-Agent: " + WideFromUtf8(agent);
        HttpAddRequestHeadersW(Request, header.c_str(), static_cast<DWORD>(header.size()),
                               HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
        if (target.Secure && Authority.Usable()) {
            DWORD security = 0;
            DWORD size = sizeof security;
            InternetQueryOptionW(Request, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
            security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            InternetSetOptionW(Request, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
        }
        return true;
    }

    // Waits for a call that may have been left pending; started: what the call returned.
    // The stop request is looked at between the steps of the wait rather than through a
    // stop_callback: with GCC 12's libstdc++ on MinGW, destroying a stop_callback while the
    // stop request runs it can wait forever (its semaphore misses the wake-up).
    EWait Await(BOOL started, const std::stop_token& stop) {
        if (started) return EWait::Done;
        LastError = GetLastError();
        if (LastError != ERROR_IO_PENDING) return EWait::Failed;
        for (;;) {
            if (stop.stop_requested()) return EWait::Stopped;
            const auto quiet = std::chrono::duration_cast<milliseconds>(TClock::now() - LastByte);
            if (quiet >= Settings.StallTimeout) return EWait::Stalled;
            const auto step = std::min(kTransportPollStep, Settings.StallTimeout - quiet);
            if (WaitForSingleObject(State->Completed, static_cast<DWORD>(step.count()) + 1) ==
                WAIT_OBJECT_0) {
                if (State->Result != 0) return EWait::Done;
                LastError = State->Error;
                return EWait::Failed;
            }
        }
    }

    // Records how a wait that did not end well ended; false then.
    bool Settle(EWait wait, TTransfer& t) {
        switch (wait) {
            case EWait::Done:
                return true;
            case EWait::Stopped:
                t.Stopped = true;
                return false;
            case EWait::Stalled:
                t.Stalled = true;
                return false;
            case EWait::Failed:
                break;
        }
        Fail(t, ErrorOf(LastError), ErrorText(LastError));
        return false;
    }

    static void Fail(TTransfer& t, TTransportError error, std::string words) {
        t.Error = error;
        t.ErrorText = std::move(words);
    }

    std::optional<std::wstring> Header(DWORD which) {
        DWORD size = 0;
        HttpQueryInfoW(Request, which, nullptr, &size, nullptr);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        if (!HttpQueryInfoW(Request, which, value.data(), &size, nullptr)) return std::nullopt;
        value.resize(size / sizeof(wchar_t));
        return value;
    }

    // 0 when no status line came: WinINet takes a connection that ended without an answer
    // for an answer without headers.
    long StatusCode() {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!HttpQueryInfoW(Request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                            &size, nullptr) ||
            status < 100 || status > 999) {
            return 0;
        }
        return static_cast<long>(status);
    }

    // Reads the body into receive until it ends; false when the transfer failed on the way.
    bool ReadBody(const TBodyReceiver& receive, const std::stop_token& stop, TTransfer& t) {
        unsigned long long received = 0;
        for (;;) {
            if (!InternetQueryDataAvailable(Request, &State->Available, 0, 0)) {
                if (!Settle(Await(FALSE, stop), t)) return false;
                // Data came (or the end): asking again tells how much.
                continue;
            }
            const DWORD available = State->Available;
            if (available == 0) break;
            const DWORD want = std::min(available, BufferSize);
            if (!Settle(Await(InternetReadFile(Request, State->Buffer.data(), want, &State->Read),
                              stop),
                        t)) {
                return false;
            }
            if (State->Read == 0) break;
            LastByte = TClock::now();
            received += State->Read;
            if (!receive({State->Buffer.data(), State->Read})) {
                t.BodyRefused = true;
                return false;
            }
        }
        return BodyWhole(received, t);
    }

    // An answer whose connection ended before its announced length is no answer.
    bool BodyWhole(unsigned long long received, TTransfer& t) {
        const std::optional<std::wstring> length = Header(HTTP_QUERY_CONTENT_LENGTH);
        if (!length) return true;
        std::wistringstream in(*length);
        unsigned long long announced = 0;
        if (!(in >> announced) || received >= announced) return true;
        Fail(t, TTransportError::Network, "the connection ended before the whole answer came");
        return false;
    }

    // Sends the request and takes its answer's status line and headers. False when no answer
    // that may be used came.
    bool Send(const TTarget& target, const std::stop_token& stop, TTransfer& t) {
        const bool sent = Settle(Await(HttpSendRequestW(Request, nullptr, 0, nullptr, 0), stop), t);
        t.Requests += State->Sent;
        Connections += State->Connected;
        State->Sent = 0;
        State->Connected = 0;
        if (!sent) return false;
        LastByte = TClock::now();
        if (target.Secure && Authority.Usable() && !Authority.Trusts(Request, target.Host)) {
            Fail(t, TTransportError::Refused,
                 "the site's certificate is trusted neither by the system nor by the extra CA");
            return false;
        }
        t.Status = StatusCode();
        if (t.Status == 0) {
            Fail(t, TTransportError::Network, "the connection ended before an answer came");
            return false;
        }
        const std::optional<std::wstring> retryAfter = Header(HTTP_QUERY_RETRY_AFTER);
        t.RetryAfter = retryAfter ? ReadRetryAfter(*retryAfter) : std::nullopt;
        return true;
    }

    // The address the answer sends to, if it is a redirect.
    std::optional<std::wstring> RedirectOf(long status, const std::wstring& url) {
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
            return std::nullopt;
        }
        const std::optional<std::wstring> location = Header(HTTP_QUERY_LOCATION);
        if (!location) return std::nullopt;
        return CombineUrl(url, *location);
    }

    TTransfer Transfer(const std::string& url, std::string_view agent, const TBodyReceiver& receive,
                       const std::stop_token& stop) {
        TTransfer t;
        LastByte = TClock::now();
        std::wstring address = WideFromUtf8(url);
        for (;;) {
            std::string why;
            const std::optional<TTarget> target = CrackUrl(address, why);
            if (!target) {
                Fail(t, TTransportError::Refused, why);
                break;
            }
            if (!OpenRequest(*target, agent)) {
                Fail(t, ErrorOf(LastError), ErrorText(LastError));
                break;
            }
            if (!Send(*target, stop, t)) break;
            const std::optional<std::wstring> next = RedirectOf(t.Status, address);
            if (!next) {
                ReadBody(receive, stop, t);
                break;
            }
            if (t.Redirects == kMaxRedirects) {
                Fail(t, TTransportError::Refused,
                     "more than " + std::to_string(kMaxRedirects) + " redirects");
                break;
            }
            ++t.Redirects;
            address = *next;
            CloseRequest();
        }
        CloseRequest();
        return t;
    }
};

TTransport::TTransport(const TDownloadSettings& settings)
    : Impl(std::make_unique<TImpl>(settings)) {}

TTransport::~TTransport() = default;

bool TTransport::Ready() const noexcept { return Impl->Session != nullptr; }

TTransfer TTransport::Transfer(const std::string& url, std::string_view agent,
                               const TBodyReceiver& receive, const std::stop_token& stop) {
    return Impl->Transfer(url, agent, receive, stop);
}

long TTransport::Connections() const noexcept { return Impl->Connections; }

}  // namespace mirrowin
