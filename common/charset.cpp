/*
 * Converts text between EUC-JP, code page 932 and UTF-8, and checks whether text is valid code
 * page 932 or UTF-8. Text that is all ASCII is returned as it is, without touching a converter.
 * Other text goes through the calling thread's TConverter for that direction. That converter lets
 * the platform convert as far as it can, writes "?" where it stops, and steps past the bad bytes
 * by the rule of the source encoding.
 */
#include "common/charset.h"

#include <string>

#include "common/charset_platform.h"

namespace mirrowin {

namespace {

// How a bad sequence is stepped over: the lead byte always, and the trail bytes only when
// they look like trail bytes, so that an ASCII marker right after a broken character is kept.
using SkipRule = std::size_t (*)(std::string_view rest);

// Lead 0x8F wants three bytes, and 0x8E or A1 to FE wants two. A trail counts only while it lies
// in A1 to FE, so "\xA4A" gives 1 and the "A" is converted.
std::size_t SkipEuc(std::string_view rest) {
    auto lead = static_cast<unsigned char>(rest[0]);
    std::size_t want = lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1;
    std::size_t n = 1;
    while (n < want && n < rest.size()) {
        auto trail = static_cast<unsigned char>(rest[n]);
        if (trail < 0xA1 || trail > 0xFE) break;
        ++n;
    }
    return n;
}

// Two bytes only when the lead is a lead byte and a trail in 40 to FC, other than 7F, follows;
// otherwise only the lead byte.
std::size_t SkipNative(std::string_view rest) {
    auto lead = static_cast<unsigned char>(rest[0]);
    if (!IsLeadByte(lead) || rest.size() < 2) return 1;
    auto trail = static_cast<unsigned char>(rest[1]);
    return (trail >= 0x40 && trail != 0x7F && trail <= 0xFC) ? 2 : 1;
}

// The lead byte plus any continuation bytes (10xxxxxx) that follow it, three at most.
std::size_t SkipUtf8(std::string_view rest) {
    std::size_t n = 1;
    while (n < 4 && n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
    return n;
}

// A conversion that never fails: where the platform stops at a sequence it cannot convert,
// "?" stands for it and the conversion goes on after it, stepped over by the source's rule.
class TConverter {
  public:
    TConverter(TCharsetPair pair, SkipRule skip) : Platform(pair), Skip(skip) {}

    std::string Convert(std::string_view in) {
        std::string out;
        out.reserve(in.size() * 2 + 16);
        // Each Skip returns at least 1 and is only called on non-empty input, so every pass of
        // this loop shortens in.
        while (!in.empty()) {
            in.remove_prefix(Platform.ConvertPrefix(in, out));
            // Input left over means the platform stopped at a sequence it could not convert.
            if (in.empty()) break;
            out += '?';
            in.remove_prefix(Skip(in));
        }
        return out;
    }

  private:
    TPlatformConverter Platform;
    SkipRule Skip;
};

// One converter per direction; each thread opens its own on the first call to Converters, as a
// platform converter belongs to one thread.
struct TThreadConverters {
    TConverter EucToCp932{TCharsetPair::EucJpToCp932, SkipEuc};
    TConverter Cp932ToEuc{TCharsetPair::Cp932ToEucJp, SkipNative};
    TConverter Utf8ToCp932{TCharsetPair::Utf8ToCp932, SkipUtf8};
    TConverter Cp932ToUtf8{TCharsetPair::Cp932ToUtf8, SkipNative};
};

TThreadConverters& Converters() {
    thread_local TThreadConverters converters;
    return converters;
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

Text EucToNative(std::string_view euc) {
    // The cut comes before the ASCII test, so bytes after a zero byte are never converted.
    euc = euc.substr(0, euc.find('\0'));
    if (IsAscii(euc)) return Text(euc);
    return Converters().EucToCp932.Convert(euc);
}

std::string NativeToEuc(std::string_view native) {
    if (IsAscii(native)) return std::string(native);
    return Converters().Cp932ToEuc.Convert(native);
}

bool IsValidCp932(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A1 to DF are single-byte characters; any other byte of 0x80 or above must be a lead byte
        // followed by a trail in 40 to FC, other than 7F.
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;  // ASCII, half-width katakana
        if (!IsLeadByte(c) || i + 1 >= text.size()) return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    }
    return true;
}

bool IsValidUtf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        // A character cut short at the end fails here: for example, E3 81 as the last two bytes.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode are no UTF-8.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by length. E0 80 80 decodes to 0, which is below 0x800, so that
        // overlong form is rejected.
        if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

Text Utf8ToNative(std::string_view utf8) {
    if (IsAscii(utf8)) return Text(utf8);
    return Converters().Utf8ToCp932.Convert(utf8);
}

std::string NativeToUtf8(std::string_view native) {
    if (IsAscii(native)) return std::string(native);
    return Converters().Cp932ToUtf8.Convert(native);
}

}  // namespace mirrowin
