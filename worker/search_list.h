#pragma once

// Reading a prefecture's search result page: the count of offices the site reports and the
// office links to follow. Pure functions over the page's lines (EUC-JP).

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_lines.h"

namespace mirrowin {

// The count written below the list table's first line ("/", the number, "件"); 0 when there
// is none or it is not a plain integer. Stops early, with 0, when stop is requested.
int ReadHitCount(const TPageLines& page, std::stop_token stop = {});

struct TOfficeLink {
    std::string Url;       // the detail page address, "https:" + the link's "//host/…/"
    bool Skipped = false;  // an office of 東京都 listed in a search for 京都府
};

// The office links in page order, at most hitCount of them (skipped offices count too), for
// the prefecture areaName (code page 932, the list's item text, untrimmed).
std::vector<TOfficeLink> ListOfficeLinks(const TPageLines& page, int hitCount,
                                         std::string_view areaName);

}  // namespace mirrowin
