// What the download must leave untouched on Windows: the user's Internet cache, which WinINet
// fills for every program unless told not to.

#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <filesystem>
#include <string>

#include "common/download.h"
#include "tests/site/test_site.h"
#include "tests/test_process.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

bool InInternetCache(const std::string& url) {
    const std::wstring wide(url.begin(), url.end());
    DWORD size = 0;
    if (GetUrlCacheEntryInfoW(wide.c_str(), nullptr, &size)) return true;
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

TEST(WinInetDownload, AnswersLeaveNoEntryInTheInternetCache) {
    TTestSite site;
    ASSERT_TRUE(site.Start(TestPagesDir() / "download"));
    const fs::path target = fs::temp_directory_path() /
                            ("mirrowin-cache-" + std::to_string(test::ProcessId()) + ".dat");
    TDownloadSettings settings;
    settings.CaFile = site.CaFile();
    TDownloader downloader(settings);
    for (const std::string path : {"/bytes?n=2000", "/cookie", "/status/404"}) {
        SCOPED_TRACE(path);
        const std::string url = site.BaseUrl() + path;
        ASSERT_TRUE(downloader.DownloadToFile(url, target).Stored);
        EXPECT_FALSE(InInternetCache(url));
    }
    fs::remove(target);
}

}  // namespace
}  // namespace mirrowin
