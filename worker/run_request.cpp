#include "worker/run_request.h"

#include <utility>

#include "worker/prefectures.h"

namespace mirrowin {

TRunRequest MakeRunRequest(const std::vector<int>& prefectures, std::filesystem::path outputPath,
                           std::filesystem::path tempFile, const TRunSettings& settings) {
    TRunRequest request;
    for (int number : prefectures) {
        request.Prefectures.push_back(
            {number, PrefectureNames().at(static_cast<std::size_t>(number - 1))});
    }
    request.OutputPath = std::move(outputPath);
    request.TempFileName = std::move(tempFile);
    request.BaseUrl = settings.BaseUrl;
    request.Download.CaFile = settings.CaFile;
    request.Download.ConnectTimeout = settings.ConnectTimeout;
    request.Download.StallTimeout = settings.StallTimeout;
    request.PauseScale = settings.PauseScale;
    request.OutageLimit = settings.OutageLimit;
    request.Resume = settings.Resume;
    request.Encoding = settings.Encoding;
    return request;
}

}  // namespace mirrowin
