#pragma once

// The command line of mirrowin-cli, read into the settings of one run. The run's own settings
// are read through the engine's table of them (worker/run_settings.h); what is read here is
// mirrowin-cli's own: the prefectures, the files, the output's manner.

#include <optional>
#include <string>
#include <vector>

#include "worker/run_settings.h"

namespace mirrowin {

struct TCliOptions {
    std::vector<int> Prefectures;  // 1-based numbers, in list order, each once
    std::string OutputPath{kDefaultOutputName};
    std::string ReportPath;  // empty: no report
    TRunSettings Run;
    // --encoding was given (a file gone on with must then be in that encoding).
    bool EncodingGiven = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments (without the program name). On a usage error returns nothing and sets
// error to a message for the user.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error);

const char* CliUsage();

}  // namespace mirrowin
