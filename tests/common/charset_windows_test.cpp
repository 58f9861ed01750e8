// What Windows' own code pages give for the characters of tests/common/charset_cases.h, used
// plainly (flags 0, the default character), as a conversion without the engine's mending
// would: the disagreements the engine mends are still there.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/common/charset_cases.h"
#include "tests/test_process.h"

namespace mirrowin {
namespace {

std::string PlainEucToCp932(std::string_view euc) {
    const int size = static_cast<int>(euc.size());
    std::wstring wide(euc.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(20932, 0, euc.data(), size, wide.data(), size + 1)));
    std::string native(wide.size() * 2 + 1, '\0');
    native.resize(static_cast<std::size_t>(
        WideCharToMultiByte(932, 0, wide.data(), static_cast<int>(wide.size()), native.data(),
                            static_cast<int>(native.size()), nullptr, nullptr)));
    return native;
}

TEST(WindowsCodePages, DisagreeWithGlibcWhereTheTableSays) {
    if (!test::RunsUnderWine()) GTEST_SKIP() << "the table holds what Wine 8's code pages give";
    for (const TCodePageCase& c : CodePageCases) {
        SCOPED_TRACE(std::string(c.Name));
        EXPECT_EQ(PlainEucToCp932(c.Euc), c.Windows);
    }
}

}  // namespace
}  // namespace mirrowin
