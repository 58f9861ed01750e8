#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "common/charset_platform.h"

namespace mirrowin {

namespace {

// glibc's names. EUC-JP-MS is Microsoft's EUC-JP, the one the site writes: it maps the wave
// dash, the double vertical line and the minus sign as code page 932 does, and carries the NEC
// special characters (row 13).
struct TNames {
    const char* From;
    const char* To;
};

TNames NamesOf(TCharsetPair pair) {
    switch (pair) {
        case TCharsetPair::EucJpToCp932:
            return {"EUC-JP-MS", "CP932"};
        case TCharsetPair::Cp932ToEucJp:
            return {"CP932", "EUC-JP-MS"};
        case TCharsetPair::Utf8ToCp932:
            return {"UTF-8", "CP932"};
        case TCharsetPair::Cp932ToUtf8:
            break;
    }
    return {"CP932", "UTF-8"};
}

}  // namespace

struct TPlatformConverter::TImpl {
    iconv_t Cd = reinterpret_cast<iconv_t>(-1);
};

TPlatformConverter::TPlatformConverter(TCharsetPair pair) : Impl(std::make_unique<TImpl>()) {
    const TNames names = NamesOf(pair);
    Impl->Cd = iconv_open(names.To, names.From);
    if (Impl->Cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert from ") + names.From + " to " +
                                 names.To);
    }
}

TPlatformConverter::~TPlatformConverter() { iconv_close(Impl->Cd); }

std::size_t TPlatformConverter::ConvertPrefix(std::string_view in, std::string& out) {
    // Through a small buffer of its own: the caller comes back after each sequence that does
    // not convert, so nothing here may cost in proportion to what is left of the input.
    char buffer[4096];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    iconv(Impl->Cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t done = iconv(Impl->Cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // EILSEQ or EINVAL: src stands at the sequence that does not convert.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    return in.size() - srcLeft;
}

}  // namespace mirrowin
