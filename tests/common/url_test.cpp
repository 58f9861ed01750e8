/*
 * Table-driven checks of the address handling in common/url.h: ResolveUrl joins a link found on a
 * page with that page's address, and ParseUrl writes a full address in one fixed form or refuses
 * it. Each row pairs an input with the expected Address text. An empty expectation, or nullopt,
 * means the input must be refused. The last test checks that a resolved TUrl also carries its
 * parts separately.
 */
#include "common/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirrowin {
namespace {

// The base for the first and last tests; a reference that carries its own query replaces this one,
// as the "?page=4" row shows.
const std::string kListPage =
    "https://127.0.0.1:4433/p/search/search.htm?&cond1=2&&&keyword=%C5%EC&mptn=";

TEST(ResolveUrl, ResolvesEachFormOfLinkAgainstThePageAddress) {
    struct Case {
        std::string reference;
        // nullopt when the reference must be refused: an empty one, a non-https scheme, or one
        // holding a NUL byte. The last row builds a 9-byte string so the NUL and the byte after it
        // are kept, not cut off at the literal's end.
        std::optional<std::string> address;
    } cases[] = {
        {"https://127.0.0.1:4433/p/search/search.htm?page=1",
         "https://127.0.0.1:4433/p/search/search.htm?page=1"},
        {"//127.0.0.1:4433/p/search/search.htm?page=1",
         "https://127.0.0.1:4433/p/search/search.htm?page=1"},
        {"/p/search/search.htm?page=2", "https://127.0.0.1:4433/p/search/search.htm?page=2"},
        {"search.htm?page=3", "https://127.0.0.1:4433/p/search/search.htm?page=3"},
        {"?page=4", "https://127.0.0.1:4433/p/search/search.htm?page=4"},
        {"../search/./search.htm?page=5", "https://127.0.0.1:4433/p/search/search.htm?page=5"},
        // The fragment never reaches the server; blanks around the href are dropped.
        {"  search.htm?page=6#top\r\n", "https://127.0.0.1:4433/p/search/search.htm?page=6"},
        // Bytes that cannot stand in an address are percent-encoded.
        {"search.htm?k=\xC5\xEC", "https://127.0.0.1:4433/p/search/search.htm?k=%c5%ec"},
        {"", std::nullopt},
        {"javascript:next()", std::nullopt},
        {"mailto:x@example.com", std::nullopt},
        {std::string("?page=7\0x", 9), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<TUrl> url = ResolveUrl(kListPage, c.reference);
        if (!c.address) {
            // The streamed message is built only when the check fails, which is when url holds a
            // value, so url-> is reached only then.
            EXPECT_FALSE(url) << c.reference << " gave " << url->Address;
            continue;
        }
        // ASSERT ends the test at the first expected address that did not resolve, since the next
        // line reads url->Address.
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->Address, *c.address) << c.reference;
    }
}

// Links as a page may write them, each resolved as browsers of old resolved them: a path
// after the page's folder, "./" and "../" climbing it, a fragment alone going to the folder.
TEST(ResolveUrl, ResolvesRelativeLinksAgainstThePagesFolder) {
    struct Case {
        std::string base;
        std::string reference;
        std::string address;
    } cases[] = {
        {"https://h:1/a/b/c.htm?x", "#top", "https://h:1/a/b/"},
        {"https://h:1/a/b/c.htm?x", "../../../../d", "https://h:1/d"},
        {"https://h:1/a/b/c.htm?x", "./../d/./e/../f", "https://h:1/a/d/f"},
        {"https://h:1/a/b/c.htm?x", "..//d", "https://h:1/a/d"},
        {"https://h:1/a/b/c.htm?x", "?", "https://h:1/a/b/c.htm"},
        {"https://h:1/a/b/c.htm?x", "d e?f g", "https://h:1/a/b/d%20e?f+g"},
        {"https://h:1/a/b/c.htm?x", "//other/\xC5 x?y z", "https://other/%c5%20x?y+z"},
        {"https://h:1/a/b/c.htm?x", "1:2", ""},
        {"https://h:1", "d", "https://h:1/d"},
        {"https://h:1/a?b/c", "/d", "https://h:1/d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::optional<TUrl> url = ResolveUrl(c.base, c.reference);
        // A refused reference compares as an empty string, so rows such as "1:2" expect refusal;
        // an empty "?" drops the base query without adding one.
        EXPECT_EQ(url ? url->Address : "", c.address);
    }
}

// Every address is written in one form, so that a page is known again however a link writes
// it; what no list page links to is refused.
TEST(ParseUrl, WritesEachAddressInOneFormAndRefusesTheRest) {
    // The rows cover the number of slashes after the scheme, the port (leading zero dropped, empty
    // port dropped, 65536 refused), a percent-escaped host, IPv4 written as one number or in hex
    // parts and rewritten dotted, IPv6 compressed, and refusals for user info, zone ids, non-ASCII
    // or punctuation in the host, a blank in the fragment, DEL in the path and other schemes.
    struct Case {
        std::string given;
        std::string address;  // empty: refused
        std::string host;
    } cases[] = {
        {"https:/h/p", "https://h/p", "h"},
        {"https:///h/p?", "https://h/p", "h"},
        {"https:////h/p", "", ""},
        {"https:h/p", "", ""},
        {"https://h:0443/./a/../p#f", "https://h:443/p", "h"},
        {"https://h:/p", "https://h/p", "h"},
        {"https://h:65536/p", "", ""},
        {"https://H%41st/p", "https://HAst/p", "HAst"},
        {"https://127.1:4433/", "https://127.0.0.1:4433/", "127.0.0.1"},
        {"https://0x7f.0.0.1/", "https://127.0.0.1/", "127.0.0.1"},
        {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1"},
        {"https://0x7f%2e1/", "https://127.0.0.1/", "127.0.0.1"},
        {"https://1.2.3.09/", "https://1.2.3.09/", "1.2.3.09"},
        {"https://256.1.1.1/", "https://256.1.1.1/", "256.1.1.1"},
        {"https://[0:0::1]:4433/", "https://[::1]:4433/", "[::1]"},
        {"https://[0::ffff:102:304]/", "https://[::ffff:1.2.3.4]/", "[::ffff:1.2.3.4]"},
        {"https://[ABCD::EF]/", "https://[ABCD::EF]/", "[ABCD::EF]"},
        {"https://[1::2::3]/", "", ""},
        {"https://[::1:]/", "", ""},
        {"https://[::1%25eth0]/", "", ""},
        {"https://user@h/", "", ""},
        {"https://h\xC5/", "", ""},
        {"https://h!/", "", ""},
        {"https://h/p#a b", "", ""},
        {"https://h/\x7F", "", ""},
        {"ftp://h/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::optional<TUrl> url = ParseUrl(c.given);
        EXPECT_EQ(url ? url->Address : "", c.address);
        // Host keeps the IPv6 brackets and the case of hex digits as given, as the [::1] and
        // [ABCD::EF] rows show.
        EXPECT_EQ(url ? url->Host : "", c.host);
    }
}

TEST(ResolveUrl, TakesTheAddressApart) {
    // The scheme is written upper-case in the link but comes back lower-case, while the host keeps
    // its mixed case.
    std::optional<TUrl> url = ResolveUrl(kListPage, "HTTPS://Map.Example:443/p/x.htm?a");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->Scheme, "https");
    EXPECT_EQ(url->Host, "Map.Example");
    EXPECT_EQ(url->Port, "443");
    // The query "a" is not part of Path.
    EXPECT_EQ(url->Path, "/p/x.htm");
}

}  // namespace
}  // namespace mirrowin
