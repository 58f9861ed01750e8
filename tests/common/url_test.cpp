#include "common/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirrowin {
namespace {

const std::string kListPage =
    "https://127.0.0.1:4433/p/search/search.htm?&cond1=2&&&keyword=%C5%EC&mptn=";

TEST(ResolveUrl, ResolvesEachFormOfLinkAgainstThePageAddress) {
    struct Case {
        std::string reference;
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
            EXPECT_FALSE(url) << c.reference << " gave " << url->Address;
            continue;
        }
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->Address, *c.address) << c.reference;
    }
}

TEST(ResolveUrl, TakesTheAddressApart) {
    std::optional<TUrl> url = ResolveUrl(kListPage, "HTTPS://Map.Example:443/p/x.htm?a");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->Scheme, "https");
    EXPECT_EQ(url->Host, "Map.Example");
    EXPECT_EQ(url->Port, "443");
    EXPECT_EQ(url->Path, "/p/x.htm");
}

}  // namespace
}  // namespace mirrowin
