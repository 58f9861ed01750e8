#pragma once

// Reading a prefecture's search result page: the count of offices the site reports and the
// office links to follow. Pure functions over the page's lines (EUC-JP).

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_lines.h"

namespace mirrowin {

// The count written below the list table's first line ("/", the number, "件"); 0 when there
// is none or it is not a number. The number may be grouped by commas and written in
// full-width digits and commas ("1,503", "１，５０３"). Stops early, with 0, when stop is
// requested.
int ReadHitCount(const TPageLines& page, std::stop_token stop = {});

struct TOfficeLink {
    std::string Url;       // the detail page address, "https:" + the link's "//host/…/"
    bool Skipped = false;  // an office of 東京都 listed in a search for 京都府
};

// The office links in page order, at most limit of them (skipped offices count too), for the
// prefecture areaName (code page 932, the list's item text, untrimmed).
std::vector<TOfficeLink> ListOfficeLinks(const TPageLines& page, int limit,
                                         std::string_view areaName);

// The address of the list's next page as the page writes it: the href of the first "<a"
// element whose text, tags stripped and trimmed, is 次へ, with its character references
// decoded. Nothing when the page has no such link (its last page).
std::optional<std::string> FindNextPageHref(const TPageLines& page);

}  // namespace mirrowin
