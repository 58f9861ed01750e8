#include "worker/site_forms.h"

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
    return site && SameOrigin(url, *site) && url.Path == kSearchListPath;
}

std::string_view HostOf(std::string_view baseUrl) noexcept {
    std::size_t start = baseUrl.find("//");
    start = start == std::string_view::npos ? 0 : start + 2;
    std::string_view rest = baseUrl.substr(start);
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        return close == std::string_view::npos ? rest : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find_first_of(":/"));
}

}  // namespace mirrowin
