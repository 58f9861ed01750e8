#include "common/url.h"

#include <curl/curl.h>

#include <memory>

#include "common/text.h"

namespace mirrowin {

namespace {

struct TUrlHandleFree {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using TUrlHandle = std::unique_ptr<CURLU, TUrlHandleFree>;

struct TCurlTextFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};

std::optional<std::string> Part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, TCurlTextFree> text(raw);
    return std::string(text.get());
}

std::optional<TUrl> Describe(CURLU* handle) {
    // A fragment never reaches the server: it plays no part in where an address leads.
    curl_url_set(handle, CURLUPART_FRAGMENT, nullptr, 0);
    TUrl url;
    auto address = Part(handle, CURLUPART_URL);
    auto scheme = Part(handle, CURLUPART_SCHEME);
    auto host = Part(handle, CURLUPART_HOST);
    auto port = Part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = Part(handle, CURLUPART_PATH);
    if (!address || !scheme || !host || !port || !path) return std::nullopt;
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    return TUrl{std::move(*address), std::move(*scheme), std::move(*host), std::move(*port),
                std::move(*path)};
}

// libcurl reads its input up to a zero byte; text with one inside is no address.
bool HasZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<TUrl> ParseUrl(std::string_view address) {
    if (address.empty() || HasZero(address)) return std::nullopt;
    TUrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(address).c_str(), CURLU_URLENCODE) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    return Describe(handle.get());
}

std::optional<TUrl> ResolveUrl(std::string_view base, std::string_view reference) {
    reference = Trim(reference);
    if (reference.empty() || HasZero(reference) || base.empty() || HasZero(base)) {
        return std::nullopt;
    }
    TUrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // With an address already set, a relative one is resolved against it.
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(),
                     CURLU_URLENCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    return Describe(handle.get());
}

bool SameOrigin(const TUrl& a, const TUrl& b) noexcept {
    return a.Scheme == b.Scheme && a.Port == b.Port && EqualsNoCase(a.Host, b.Host);
}

}  // namespace mirrowin
