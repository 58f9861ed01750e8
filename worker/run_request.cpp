/*
 * Builds a TRunRequest from prefecture numbers, two paths and the settings, or returns nothing
 * with the reason in error.
 */
#include "worker/run_request.h"

#include <utility>

#include "worker/prefectures.h"

namespace mirrowin {

std::optional<TRunRequest> MakeRunRequest(const std::vector<int>& prefectures,
                                          std::filesystem::path outputPath,
                                          std::filesystem::path tempFile,
                                          const TRunSettings& settings, std::string& error) {
    // The settings are checked before any prefecture number.
    if (std::optional<std::string> refused = CheckRunSettings(settings)) {
        error = *refused;
        return std::nullopt;
    }
    TRunRequest request;
    for (int number : prefectures) {
        // Numbers run from 1 to kPrefectureCount; 3 takes PrefectureNames()[2]. They keep the
        // given order, and repeats are not dropped.
        if (number < 1 || number > kPrefectureCount) {
            error = "unknown prefecture number " + std::to_string(number);
            return std::nullopt;
        }
        request.Prefectures.push_back(
            {number, PrefectureNames()[static_cast<std::size_t>(number - 1)]});
    }
    // Both paths are moved in.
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
