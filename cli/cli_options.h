#pragma once

// The command line of mirrowin-cli, read into the settings of one run.

#include <optional>
#include <string>
#include <vector>

#include "worker/csv_file.h"

namespace mirrowin {

struct TCliOptions {
    std::vector<int> Prefectures;  // 1-based numbers, in list order, each once
    std::string OutputPath;
    std::string BaseUrl;
    std::string CaFile;
    std::string ReportPath;  // empty: no report
    double PauseScale = 1.0;
    // Giving up on a connection that does not open, and on an answer that stops arriving.
    double ConnectTimeoutSeconds = 30;
    double StallTimeoutSeconds = 60;
    // How long in all to wait for a site that stopped answering; 0 ends the run at once.
    double OutageWaitMinutes = 30;
    // Go on with the rows already in the output file.
    bool Resume = false;
    // The encoding of a new file: "cp932" (the default) or "utf-8"; empty when not given.
    std::string Encoding;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments (without the program name). On a usage error returns nothing and sets
// error to a message for the user.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error);

// The encoding asked for, code page 932 when none was.
TCsvEncoding EncodingOf(const TCliOptions& options);

const char* CliUsage();

}  // namespace mirrowin
