#pragma once

// What a run is asked to do: the prefectures, the files, and how it reaches the site. Both
// front ends build it the same way, from the prefectures' numbers and the run's settings
// (worker/run_settings.h).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/download.h"
#include "common/text.h"
#include "worker/csv_file.h"
#include "worker/output_claim.h"
#include "worker/run_report.h"
#include "worker/run_settings.h"
#include "worker/site_forms.h"
#include "worker/site_waits.h"

namespace mirrowin {

// One ticked prefecture: its 1-based number in the list and the list's item text (code page
// 932, as the list holds it).
struct TPrefecturePick {
    int Number = 0;
    Text Name;
};

// Everything a run needs, taken as a snapshot when the run is started.
struct TRunRequest {
    std::vector<TPrefecturePick> Prefectures;
    std::filesystem::path OutputPath;
    // The output file as the front end claimed it (and judged it, for a resume); the run
    // claims it itself when there is none.
    std::shared_ptr<TOutputClaim> Output;
    // Every download goes into this one file; it is deleted at the end of the run.
    std::filesystem::path TempFileName;
    std::string BaseUrl{kDefaultBaseUrl};
    TDownloadSettings Download;
    // Multiplies the pauses between requests (300 ms after a prefecture's first list page and
    // before each further one, 500 ms after a detail page and after a station list); 1 for the
    // real site.
    double PauseScale = 1.0;
    // A prefecture's list is read up to this many pages.
    int MaxListPages = kMaxListPages;
    // Go on with the rows already in the output file instead of starting it anew (see
    // TRunOutput); a missing or empty file starts anew.
    bool Resume = false;
    // The encoding of a new file; a resumed file keeps its own.
    TCsvEncoding Encoding = TCsvEncoding::Cp932;
    // How long in all the run waits for a site that stopped answering, before it ends (the
    // waits scaled by PauseScale too); zero ends it as soon as the site is taken for gone.
    std::chrono::milliseconds OutageLimit{kDefaultOutageLimit};
};

// The request of a run over the prefectures numbered (1-based, in list order) into outputPath,
// with every download going to tempFile. Nothing, with error set to a message for the user
// (UTF-8), when the numbers or the settings are refused (see CheckRunSettings).
std::optional<TRunRequest> MakeRunRequest(const std::vector<int>& prefectures,
                                          std::filesystem::path outputPath,
                                          std::filesystem::path tempFile,
                                          const TRunSettings& settings, std::string& error);

}  // namespace mirrowin
