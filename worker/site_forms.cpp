/*
 * Builds the site's search and station addresses from a base address and checks such base
 * addresses, with HostOf giving the host part the other functions share.
 */
#include "worker/site_forms.h"

#include <algorithm>
#include <optional>
#include <string>

namespace mirrowin {

std::string SearchListUrl(std::string_view baseUrl, std::string_view keyword) {
    std::string url(baseUrl);
    url += kSearchListPath;
    url += "?&cond1=2&cond200=1&&&his=sw&type=ShopW&keyword=";
    url += keyword;
    url += "&adcd=00&tod=00&col=FREE_SRCH_02&slogflg=1&mptn=";
    return url;
}

std::string StationListUrl(std::string_view baseUrl, std::string_view latitude,
                           std::string_view longitude) {
    std::string url(baseUrl);
    // The station page's address rides percent-encoded inside target, closed by the base's host as
    // PARENT_HTTP_HOST; latitude and longitude are put in as given.
    url +=
        "/p/search/zdcemaphttp.cgi?target=http%3A%2F%2F127.0.0.1%2Fp%2Fsearch%2Fneki.htm%3Flat%3D";
    url += latitude;
    url += "%26lon%3D";
    url += longitude;
    url += "%26page%3D0%26https_req%3D1%26encodeflg%3D0%26PARENT_HTTP_HOST%3D";
    url += HostOf(baseUrl);
    url += "&zdccnt=2&enc=EUC";
    return url;
}

bool IsSearchListAddress(const TUrl& url, std::string_view baseUrl) {
    const std::optional<TUrl> site = ParseUrl(baseUrl);
    // A base address that does not parse matches nothing; the path must equal kSearchListPath
    // exactly.
    return site && SameOrigin(url, *site) && url.Path == kSearchListPath;
}

std::optional<std::string> NormalizedBaseUrl(std::string_view given) {
    std::string url(given);
    if (!url.empty() && url.back() == '/') url.pop_back();
    constexpr std::string_view kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
    std::string_view authority = std::string_view(url).substr(kScheme.size());
    if (authority.empty() || authority.find_first_of("/?#@ \t") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = HostOf(url);
    if (host.empty()) return std::nullopt;
    std::string_view rest = authority.substr(host.size());
    if (rest.empty()) return url;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6 ||
        !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return url;
}

bool IsLoopbackBaseUrl(std::string_view baseUrl) {
    // The host as the connection takes it: 127.1 is 127.0.0.1, and so on.
    const std::optional<TUrl> url = ParseUrl(baseUrl);
    return url && IsLoopbackHost(url->Host);
}

std::string_view HostOf(std::string_view baseUrl) noexcept {
    std::size_t start = baseUrl.find("//");
    // Without "//" the host is read from the start.
    start = start == std::string_view::npos ? 0 : start + 2;
    std::string_view rest = baseUrl.substr(start);
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        return close == std::string_view::npos ? rest : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find_first_of(":/"));
}

}  // namespace mirrowin
