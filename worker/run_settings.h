#pragma once

// How a run reaches the site and writes its file, as a front end may set it: one table of the
// options, with their defaults, limits and checks. Both front ends read their command lines
// through it and only parse; MakeRunRequest refuses what it refuses, with the same message, so
// a setting made in code is held to the same rules.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/download.h"
#include "worker/csv_file.h"
#include "worker/site_forms.h"
#include "worker/site_waits.h"

namespace mirrowin {

// The CSV file's name when the user gives none (UTF-8).
inline constexpr std::string_view kDefaultOutputName = "郵便局一覧.csv";

struct TRunSettings {
    std::string BaseUrl{kDefaultBaseUrl};
    std::string CaFile;  // one more certificate authority to trust (a test site's)
    // Multiplies the pauses between requests and the waits for the site; 1 for the real site.
    double PauseScale = 1.0;
    std::chrono::milliseconds ConnectTimeout = TDownloadSettings{}.ConnectTimeout;
    std::chrono::milliseconds StallTimeout = TDownloadSettings{}.StallTimeout;
    std::chrono::milliseconds OutageLimit{kDefaultOutageLimit};
    bool Resume = false;
    // The encoding of a new file; a file gone on with keeps its own.
    TCsvEncoding Encoding = TCsvEncoding::Cp932;
};

// One option of the table.
struct TRunOption {
    std::string_view Name;       // "--pause-scale"
    std::string_view ValueName;  // "X"
    bool Window;                 // the window takes it too (mirrowin-cli takes them all)
    // Reads the option's value into settings. The message for the user (UTF-8) when the value
    // is refused; nothing when it is taken.
    std::optional<std::string> (*Read)(const std::string& value, TRunSettings& settings);
};

const std::vector<TRunOption>& RunOptions();

// The settings checked as a whole, as MakeRunRequest checks them: each value within its
// limits, and the rules between them (the site's own pauses are never shortened). The first
// message for the user (UTF-8), or nothing when all is well.
std::optional<std::string> CheckRunSettings(const TRunSettings& settings);

}  // namespace mirrowin
