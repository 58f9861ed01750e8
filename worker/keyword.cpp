#include "worker/keyword.h"

#include <algorithm>

#include "common/charset.h"
#include "common/text.h"

namespace mirrowin {

std::string EncodeKeyword(std::string_view areaName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::size_t kMaxBytes = 40;
    std::string_view name = Trim(areaName);
    std::string euc = NativeToEuc(name);
    // The bytes taken are bounded twice: by the 40-byte buffer and by twice the name's own
    // length, which no EUC-JP form of a code page 932 name exceeds.
    std::size_t take = std::min({euc.size(), kMaxBytes, name.size() * 2});
    std::string out;
    out.reserve(take * 3);
    for (std::size_t i = 0; i < take; ++i) {
        auto b = static_cast<unsigned char>(euc[i]);
        if (b == 0) continue;
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

}  // namespace mirrowin
