#pragma once

// Pages for the reader tests: written in UTF-8 in the test, handed to the readers as the EUC-JP
// bytes the site sends, and their results read back as UTF-8 for readable failures.

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/charset.h"
#include "common/page_lines.h"
#include "common/text.h"

namespace mirrowin::test {

// The EUC-JP bytes of a UTF-8 text, by way of code page 932 as the site's Microsoft variant
// would send them ("～" and "－" included).
inline std::string Euc(std::string_view utf8) { return NativeToEuc(Utf8ToNative(utf8)); }

inline std::string Utf8(std::string_view native) { return NativeToUtf8(native); }

// A page whose lines are the given UTF-8 lines, EUC-JP encoded and ended by CR LF.
inline TPageLines EucPage(const std::vector<std::string>& utf8Lines) {
    std::string content;
    for (const std::string& line : utf8Lines) {
        content += Euc(line);
        content += "\r\n";
    }
    return TPageLines(std::move(content));
}

// n filler lines of list or page mark-up that no reader rule looks at.
inline std::vector<std::string> Filler(std::size_t n) {
    return std::vector<std::string>(n, "<p class=\"listNote\"></p>");
}

inline std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace mirrowin::test

namespace mirrowin {
namespace {

// A table case prints as its name in a failure message, not as a dump of its bytes. It lives
// in the test files' own unnamed namespace, where the case types are, so that gtest finds it.
template <class TCase>
requires requires(const TCase& c) { c.Name; }
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

}  // namespace
}  // namespace mirrowin
