// The search result page: the hit count and the office links, for an ordinary prefecture and
// for the one whose listings are filtered.

#include <cstdint>

#include "common/charset.h"
#include "common/page_lines.h"
#include "fuzz/fuzz_input.h"
#include "worker/search_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    static const Text kKyoto = Utf8ToNative("京都府");
    static const Text kTokyo = Utf8ToNative("東京都");
    TPageLines page{std::string(fuzz::AsText(data, size))};
    int hits = ReadHitCount(page);
    int limit = hits > 0 && hits < 100000 ? hits : 1000;
    for (const Text& area : {kKyoto, kTokyo}) {
        for (const TOfficeLink& link : ListOfficeLinks(page, limit, area)) {
            if (link.Url.rfind("https:", 0) != 0) __builtin_trap();
        }
    }
    return 0;
}
