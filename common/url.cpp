#include "common/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace mirrowin {

namespace {

// Addresses longer than this are no addresses but junk.
constexpr std::size_t kLongestInput = 8'000'000;
// A run of scheme characters before a ':' is taken for a scheme up to this length (so "1:x"
// is an address of the scheme "1", which no page links to), a longer one for a relative path.
constexpr std::size_t kLongestScheme = 40;

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) noexcept {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) noexcept {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The control bytes, which no address may hold.
bool HasControlByte(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// The length of the scheme at the start of text ("https" of "https://..."), 0 when text does
// not start with one and its ':'.
std::size_t SchemeLength(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && i < kLongestScheme &&
           (IsAsciiLetter(text[i]) || IsDigit(text[i]) || text[i] == '+' || text[i] == '-' ||
            text[i] == '.')) {
        ++i;
    }
    return i > 0 && i < text.size() && text[i] == ':' ? i : 0;
}

// part with its blanks and its bytes above 0x7F percent-encoded (lower-case hex digits); a
// blank before any '?' is %20, after it '+'. Every other byte, '%' included, stays.
void AppendEncoded(std::string& out, std::string_view part, bool inQuery) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : part) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += inQuery ? "+" : "%20";
        } else if (b >= 0x80) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            if (c == '?') inQuery = true;
            out += c;
        }
    }
}

// The path with its "." and ".." segments resolved; path starts with '/'.
std::string RemoveDotSegments(std::string_view path) {
    if (path.size() < 2 || path.find('.') == std::string_view::npos) return std::string(path);
    std::string out;
    auto dropLastSegment = [&out] {
        const std::size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos ? 0 : slash);
    };
    while (!path.empty()) {
        if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            out += '/';
            break;
        } else if (path.starts_with("/../")) {
            path.remove_prefix(3);
            dropLastSegment();
        } else if (path == "/..") {
            dropLastSegment();
            out += '/';
            break;
        } else {
            const std::size_t end = path.find('/', 1);
            out += path.substr(0, end);
            path.remove_prefix(end == std::string_view::npos ? path.size() : end);
        }
    }
    return out;
}

// One number of a numeric host as C's strtoul reads it with base 0: 0x.. hexadecimal, 0..
// octal, else decimal. Nothing when it does not start with a digit or exceeds 32 bits; next
// is where the number ends.
std::optional<std::uint64_t> ReadHostNumber(std::string_view text, std::size_t& next) {
    if (next >= text.size() || !IsDigit(text[next])) return std::nullopt;
    unsigned base = 10;
    if (text[next] == '0') {
        base = 8;
        if (next + 2 < text.size() && (text[next + 1] | 0x20) == 'x' &&
            IsHexDigit(text[next + 2])) {
            base = 16;
            next += 2;
        }
    }
    std::uint64_t value = 0;
    for (; next < text.size(); ++next) {
        const char c = text[next];
        const unsigned digit = IsHexDigit(c) ? static_cast<unsigned>(HexValue(c)) : 16;
        if (digit >= base) break;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return value;
}

// A host written as an IPv4 address in any of the forms browsers take (127.1, 0x7f.0.0.1,
// 2130706433), written out as four decimal numbers; nothing when it is a name.
std::optional<std::string> NumericHost(std::string_view host) {
    std::array<std::uint64_t, 4> parts{};
    std::size_t count = 0;
    for (std::size_t next = 0;;) {
        std::optional<std::uint64_t> part = ReadHostNumber(host, next);
        if (!part) return std::nullopt;
        parts[count++] = *part;
        if (next == host.size()) break;
        if (host[next] != '.' || count == 4) return std::nullopt;
        ++next;
    }
    // The last part fills the bytes the parts before it leave.
    const unsigned lastBits = 8 * static_cast<unsigned>(5 - count);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) return std::nullopt;
    }
    if (lastBits < 32 && parts[count - 1] >> lastBits != 0) return std::nullopt;
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        address |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
    }
    address |= static_cast<std::uint32_t>(parts[count - 1]);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return std::string(text);
}

// Four decimal numbers of 0 to 255 without leading zeros, into out; false when text is not.
bool ReadDottedQuad(std::string_view text, std::uint8_t* out) {
    std::size_t octets = 0;
    bool inNumber = false;
    unsigned value = 0;
    for (char c : text) {
        if (IsDigit(c)) {
            if (inNumber && value == 0) return false;
            if (!inNumber && ++octets > 4) return false;
            value = (inNumber ? value * 10 : 0) + static_cast<unsigned>(c - '0');
            if (value > 255) return false;
            inNumber = true;
            out[octets - 1] = static_cast<std::uint8_t>(value);
        } else if (c == '.' && inNumber && octets < 4) {
            inNumber = false;
        } else {
            return false;
        }
    }
    return octets == 4 && inNumber;
}

// The 16 bytes of an IPv6 address in its text form (without brackets); false when it is none.
bool ReadIpv6(std::string_view text, std::array<std::uint8_t, 16>& out) {
    out.fill(0);
    std::size_t filled = 0;
    std::optional<std::size_t> gap;  // where "::" stands
    if (text.starts_with(':') && !text.starts_with("::")) return false;
    if (text.starts_with("::")) {
        gap = 0;
        text.remove_prefix(2);
    }
    std::size_t digits = 0;
    unsigned group = 0;
    std::size_t groupStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsHexDigit(c)) {
            group = (group << 4) | static_cast<unsigned>(HexValue(c));
            if (++digits > 4) return false;
        } else if (c == ':') {
            groupStart = i + 1;
            if (digits == 0) {
                if (gap) return false;
                gap = filled;
                continue;
            }
            // A group ends at a ':' only where another follows.
            if (filled + 2 > out.size() || i + 1 == text.size()) return false;
            out[filled++] = static_cast<std::uint8_t>(group >> 8);
            out[filled++] = static_cast<std::uint8_t>(group & 0xFF);
            digits = 0;
            group = 0;
        } else if (c == '.' && filled + 4 <= out.size() &&
                   ReadDottedQuad(text.substr(groupStart), out.data() + filled)) {
            filled += 4;
            digits = 0;
            break;
        } else {
            return false;
        }
    }
    if (digits > 0) {
        if (filled + 2 > out.size()) return false;
        out[filled++] = static_cast<std::uint8_t>(group >> 8);
        out[filled++] = static_cast<std::uint8_t>(group & 0xFF);
    }
    if (gap) {
        if (filled == out.size()) return false;
        std::rotate(out.begin() + static_cast<std::ptrdiff_t>(*gap),
                    out.begin() + static_cast<std::ptrdiff_t>(filled), out.end());
        filled = out.size();
    }
    return filled == out.size();
}

// The shortest text of an IPv6 address: groups in lower-case hex without leading zeros, the
// longest run of two or more zero groups as "::", an IPv4-compatible or -mapped address with
// its last four bytes as a dotted quad.
std::string Ipv6Text(const std::array<std::uint8_t, 16>& address) {
    std::array<unsigned, 8> words{};
    for (std::size_t i = 0; i < 8; ++i) {
        words[i] = static_cast<unsigned>(address[2 * i] << 8 | address[2 * i + 1]);
    }
    std::size_t bestStart = 8;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && words[end] == 0) ++end;
        if (end - i > bestLength && end - i >= 2) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    std::string text;
    char piece[16];
    for (std::size_t i = 0; i < 8; ++i) {
        if (i >= bestStart && i < bestStart + bestLength) {
            if (i == bestStart) text += ':';
            continue;
        }
        if (i != 0) text += ':';
        if (i == 6 && bestStart == 0 &&
            (bestLength == 6 || (bestLength == 5 && words[5] == 0xFFFF))) {
            std::snprintf(piece, sizeof piece, "%u.%u.%u.%u", address[12], address[13], address[14],
                          address[15]);
            text += piece;
            return text;
        }
        std::snprintf(piece, sizeof piece, "%x", words[i]);
        text += piece;
    }
    if (bestLength > 0 && bestStart + bestLength == 8) text += ':';
    return text;
}

// A bracketed IPv6 host, checked; written in its shortest form where that is shorter than
// the given one. Zone identifiers are refused: a web address never needs one.
std::optional<std::string> BracketedHost(std::string_view host) {
    if (host.size() < 4 || host.back() != ']') return std::nullopt;
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> address{};
    if (!ReadIpv6(inner, address)) return std::nullopt;
    const std::string shortest = Ipv6Text(address);
    return "[" + (shortest.size() < inner.size() ? shortest : std::string(inner)) + "]";
}

// A host name with its percent-encoded bytes decoded; nothing when it holds a byte no host
// name may (a non-ASCII name included: the site's addresses never carry one).
std::optional<std::string> NamedHost(std::string_view host) {
    std::string name;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%' && i + 2 < host.size() && IsHexDigit(host[i + 1]) &&
            IsHexDigit(host[i + 2])) {
            name += static_cast<char>(HexValue(host[i + 1]) * 16 + HexValue(host[i + 2]));
            i += 2;
        } else {
            name += host[i];
        }
    }
    static constexpr std::string_view kRefused = " \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()%";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b >= 0x7F || kRefused.find(c) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    return name;
}

struct TAuthority {
    std::string Host;
    std::string Port;  // empty when none is written
};

// The port after a host, as a number without leading zeros; empty for a ':' without digits.
std::optional<std::string> ReadPort(std::string_view digits) {
    if (digits.empty()) return std::string();
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
    std::uint32_t port = 0;
    for (char c : digits) {
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 0xFFFF) return std::nullopt;
    }
    return std::to_string(port);
}

// host[:port], without a user name: the site never links one, and following such an address
// would send it.
std::optional<TAuthority> ReadAuthority(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::size_t colon = authority.find(':');
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        colon = close + 1;
        if (colon < authority.size() && authority[colon] != ':') return std::nullopt;
    }
    std::optional<std::string> port =
        colon < authority.size() ? ReadPort(authority.substr(colon + 1)) : std::string();
    const std::string_view host = authority.substr(0, colon);
    if (!port || host.empty()) return std::nullopt;
    std::optional<std::string> written;
    if (host.starts_with('[')) {
        written = BracketedHost(host);
    } else if ((written = NamedHost(host))) {
        // Decoded first, so that an address read again is the same address.
        if (std::optional<std::string> numeric = NumericHost(*written)) written = numeric;
    }
    if (!written) return std::nullopt;
    return TAuthority{std::move(*written), std::move(*port)};
}

// An absolute http or https address taken apart and written in one form: scheme in lower case,
// the host's numeric and encoded forms resolved, the port without leading zeros, dot segments
// resolved, blanks and bytes above 0x7F percent-encoded, the fragment dropped.
std::optional<TUrl> ReadAbsolute(std::string_view text) {
    if (text.empty() || text.size() > kLongestInput || HasControlByte(text)) return std::nullopt;
    const std::size_t schemeLength = SchemeLength(text);
    if (schemeLength == 0) return std::nullopt;
    TUrl url;
    for (char c : text.substr(0, schemeLength)) url.Scheme += static_cast<char>(c | 0x20);
    if (url.Scheme != "http" && url.Scheme != "https") return std::nullopt;
    // One to three slashes, as browsers take them.
    std::string_view rest = text.substr(schemeLength + 1);
    const std::size_t slashes = std::min(rest.find_first_not_of('/'), rest.size());
    if (slashes < 1 || slashes > 3) return std::nullopt;
    rest.remove_prefix(slashes);
    // The fragment is dropped, but it is no more allowed a blank than the rest.
    const std::size_t fragment = std::min(rest.find('#'), rest.size());
    if (rest.find(' ', fragment) != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, fragment);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::optional<TAuthority> authority = ReadAuthority(rest.substr(0, authorityEnd));
    if (!authority) return std::nullopt;
    url.Host = authority->Host;
    url.Port = authority->Port.empty() ? (url.Scheme == "https" ? "443" : "80") : authority->Port;
    rest.remove_prefix(authorityEnd);
    const std::size_t queryStart = std::min(rest.find('?'), rest.size());
    std::string path;
    AppendEncoded(path, rest.substr(0, queryStart), false);
    url.Path = path.empty() ? "/" : RemoveDotSegments(path);
    url.Address = url.Scheme + "://" + url.Host;
    if (!authority->Port.empty()) url.Address += ":" + authority->Port;
    url.Address += url.Path;
    if (queryStart + 1 < rest.size()) {
        url.Address += '?';
        AppendEncoded(url.Address, rest.substr(queryStart + 1), true);
    }
    return url;
}

// reference, a relative address, put after base, an absolute one, as a browser of old did:
// a path after base's folder, a query after base's path, a path from base's root, an address
// from base's scheme on. "./" and "../" at its start climb base's folders; the rest of the
// dot segments go when the result is read.
std::string JoinRelative(std::string base, std::string_view reference) {
    const std::size_t hostStart = base.find("//") + 2;
    bool hostChanged = false;
    if (reference.starts_with("//")) {
        base.resize(hostStart);
        reference.remove_prefix(2);
        hostChanged = true;
    } else if (reference.starts_with('/')) {
        base.resize(std::min(base.find_first_of("/?", hostStart), base.size()));
    } else {
        base.resize(std::min(base.find('?', hostStart), base.size()));
        if (!reference.starts_with('?')) {
            const std::size_t slash = base.rfind('/');
            if (slash >= hostStart) base.resize(slash);
        }
        const std::size_t pathStart = base.find('/', hostStart);
        if (reference.starts_with("./")) reference.remove_prefix(2);
        for (; reference.starts_with("../"); reference.remove_prefix(3)) {
            if (pathStart == std::string::npos) continue;
            const std::size_t slash = base.rfind('/');
            base.resize(slash > pathStart ? slash : pathStart + 1);
        }
        const bool atRoot = pathStart != std::string::npos && base.size() == pathStart + 1;
        if (!atRoot && !reference.starts_with('/') && !reference.starts_with('?')) base += '/';
    }
    // The host of a scheme-relative reference stays as written; the rest is encoded.
    std::size_t raw = 0;
    if (hostChanged) {
        const std::size_t slashes = reference.find("//");
        raw = std::min(
            reference.find_first_of("/?", slashes == std::string_view::npos ? 0 : slashes + 2),
            reference.size());
    }
    base += reference.substr(0, raw);
    AppendEncoded(base, reference.substr(raw), false);
    return base;
}

}  // namespace

std::optional<TUrl> ParseUrl(std::string_view address) { return ReadAbsolute(address); }

std::optional<TUrl> ResolveUrl(std::string_view base, std::string_view reference) {
    reference = Trim(reference);
    const std::optional<TUrl> from = ReadAbsolute(base);
    if (reference.empty() || !from || reference.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (SchemeLength(reference) > 0) return ReadAbsolute(reference);
    return ReadAbsolute(JoinRelative(from->Address, reference));
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // A numeric host is held in its one form of four decimal numbers.
    const std::optional<std::string> address = NumericHost(host);
    return address && *address == host && host.starts_with("127.");
}

bool SameOrigin(const TUrl& a, const TUrl& b) noexcept {
    return a.Scheme == b.Scheme && a.Port == b.Port && EqualsNoCase(a.Host, b.Host);
}

}  // namespace mirrowin
