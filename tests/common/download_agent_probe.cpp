// Downloads <base>/agent?run=<tag>&i=<i> <count> times in a process of its own, so that the
// download tests can compare the user agents that two fresh processes send.
//
//     download_agent_probe <base-url> <ca-file> <tag> <count>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/download.h"
#include "tests/test_process.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <base-url> <ca-file> <tag> <count>\n", argv[0]);
        return 2;
    }
    mirrowin::TDownloadSettings settings;
    settings.CaFile = argv[2];
    mirrowin::TDownloader downloader(settings);
    auto target = std::filesystem::temp_directory_path() /
                  ("mirrowin-agent-probe-" + std::to_string(mirrowin::test::ProcessId()));
    int failures = 0;
    int count = std::stoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        std::string url =
            std::string(argv[1]) + "/agent?run=" + argv[3] + "&i=" + std::to_string(i);
        if (!downloader.DownloadToFile(url, target).Stored) ++failures;
    }
    std::filesystem::remove(target);
    return failures == 0 ? 0 : 1;
}
