// The search result page: the hit count, the office links and the next page's link, for an
// ordinary prefecture and for the one whose listings are filtered.

#include <cstdint>

#include "common/charset.h"
#include "common/page_lines.h"
#include "common/url.h"
#include "fuzz/fuzz_input.h"
#include "worker/search_list.h"
#include "worker/site_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    static const Text kKyoto = Utf8ToNative("京都府");
    static const Text kTokyo = Utf8ToNative("東京都");
    static const std::string kListPage = SearchListUrl("https://127.0.0.1:8443", "%C5%EC");
    TPageLines page{std::string(fuzz::AsText(data, size))};
    int hits = ReadHitCount(page);
    int limit = hits > 0 && hits < 100000 ? hits : 1000;
    for (const Text& prefecture : {kKyoto, kTokyo}) {
        for (const TOfficeLink& link : ListOfficeLinks(page, limit, prefecture)) {
            if (link.Url.rfind("https:", 0) != 0) __builtin_trap();
        }
    }
    if (std::optional<std::string> href = FindNextPageHref(page)) {
        if (std::optional<TUrl> next = ResolveUrl(kListPage, *href)) {
            // Whatever the link says, the address is absolute and of the web, without a byte
            // that cannot stand in one, and read again it is the same address, as the walk's
            // record of the pages it read needs.
            if (next->Scheme != "https" && next->Scheme != "http") __builtin_trap();
            for (char c : next->Address) {
                if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                    __builtin_trap();
            }
            const std::optional<TUrl> again = ParseUrl(next->Address);
            if (!again || again->Address != next->Address) __builtin_trap();
            (void)IsSearchListAddress(*next, "https://127.0.0.1:8443");
        }
    }
    return 0;
}
