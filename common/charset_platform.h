#pragma once

// The platform's side of the charset conversions (common/charset.h): glibc's iconv on Linux
// (charset_posix.cpp), the Windows code pages on Windows (charset_windows.cpp). The platform
// only converts; what becomes of a sequence it cannot convert is decided once, in charset.cpp.
// Each object belongs to one thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mirrowin {

enum class TCharsetPair {
    EucJpToCp932,  // the site's pages, Microsoft's EUC-JP (wave dash, minus, NEC specials)
    Cp932ToEucJp,  // the search keyword
    Utf8ToCp932,
    Cp932ToUtf8,
};

class TPlatformConverter {
  public:
    // Throws std::runtime_error when the platform cannot convert between the pair.
    explicit TPlatformConverter(TCharsetPair pair);
    ~TPlatformConverter();
    TPlatformConverter(const TPlatformConverter&) = delete;
    TPlatformConverter& operator=(const TPlatformConverter&) = delete;

    // Appends to out the conversion of the longest prefix of in that converts, and returns its
    // length in bytes: all of in, or up to the first sequence that is not valid in the
    // source, has no form in the target or is cut short at the end.
    std::size_t ConvertPrefix(std::string_view in, std::string& out);

  private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

}  // namespace mirrowin
