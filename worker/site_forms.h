#pragma once

// The three requests the run makes of the branch-search site, built from its base address
// (scheme and host, optionally a port, no trailing slash).

#include <optional>
#include <string>
#include <string_view>

#include "common/url.h"

namespace mirrowin {

inline constexpr std::string_view kDefaultBaseUrl = "https://map.japanpost.jp";

// The path of the search result list, the same for each of its pages.
inline constexpr std::string_view kSearchListPath = "/p/search/search.htm";

// The search result list of one prefecture; keyword is the percent-encoded EUC-JP name.
std::string SearchListUrl(std::string_view baseUrl, std::string_view keyword);

// Whether url is a page of the search result list of the site at baseUrl: the same scheme,
// host and port, and the list's path. Only such a page is followed from a list's next link.
bool IsSearchListAddress(const TUrl& url, std::string_view baseUrl);

// The station list near a point; latitude and longitude go in as the detail page wrote them.
std::string StationListUrl(std::string_view baseUrl, std::string_view latitude,
                           std::string_view longitude);

// A base address as a user writes it: https://HOST or https://HOST:PORT, a trailing "/"
// dropped; nothing when it is not one.
std::optional<std::string> NormalizedBaseUrl(std::string_view url);

// Whether the host of a base address is a loopback address (127.0.0.0/8, ::1, localhost),
// where pauses below the site's own may be asked for.
bool IsLoopbackBaseUrl(std::string_view baseUrl);

// The host name of a base address: what stands between "//" and the next ":" or "/".
std::string_view HostOf(std::string_view baseUrl) noexcept;

}  // namespace mirrowin
