#pragma once

// Web addresses as the page readers find them in links: resolved against the address of the
// page that holds them, and taken apart where a caller must check where they lead. Our own
// reader, the same on every platform, so that both builds follow the same links and fetch the
// same addresses; it takes the forms browsers take (one to three slashes after the scheme, a
// host as 127.1 or 0x7f.0.0.1, a port with leading zeros) and writes each address in one form.
// Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace mirrowin {

struct TUrl {
    std::string Address;  // the whole address, absolute, without a fragment
    std::string Scheme;   // lower case
    std::string Host;     // as written
    std::string Port;     // the scheme's default port when none is written
    std::string Path;
};

// reference (absolute, scheme-relative, root-relative or relative, as an href holds it after
// its entities are decoded) resolved against the absolute address base. Bytes that cannot
// stand in an address (blanks, bytes above 0x7F) are percent-encoded. Nothing for an empty
// reference, for a scheme other than http and https, for an address with a user name or a
// host that is not ASCII, and for what cannot be parsed.
std::optional<TUrl> ResolveUrl(std::string_view base, std::string_view reference);

// The absolute address taken apart, as ResolveUrl does.
std::optional<TUrl> ParseUrl(std::string_view address);

// Whether a host as TUrl holds it is this machine: an address of 127.0.0.0/8, ::1, or
// localhost.
bool IsLoopbackHost(std::string_view host);

// Same scheme, host (ASCII letters in any case) and port.
bool SameOrigin(const TUrl& a, const TUrl& b) noexcept;

}  // namespace mirrowin
