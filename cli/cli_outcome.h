#pragma once

// What mirrowin-cli tells of a finished run: its exit status, and the lines on standard error
// that close it (the summary, the rows kept, what the file lacks and why, the failure that
// ended the run). Pure, so that every case is a row of a table test.

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "worker/run.h"

namespace mirrowin {

enum TExitStatus : int {
    exitRows = 0,         // rows were written, and no failure kept anything from the file
    exitNoRows = 1,       // the site lists no office for the prefectures
    exitUsage = 2,        // a usage error, or a file that is refused and left as it was
    exitUnreachable = 3,  // the site could not be reached
    exitFileFailed = 4,   // the CSV file or the download file could not be written
    exitFailed = 5,       // an error inside the run ended it early
    exitSiteStopped = 6,  // the site stopped answering for longer than --outage-wait
    exitIncomplete = 7,   // the file lacks pages that could not be fetched: --resume fetches them
    exitInterrupted = 130,
};

TExitStatus ExitStatusOf(const TRunOutcome& outcome, bool interrupted);

// The closing lines, without their line ends (UTF-8). The summary line is left out with
// quiet; what the file lacks is told even then, since it is not progress but the result.
std::vector<std::string> ClosingLines(const TCliOptions& options, const TRunOutcome& outcome,
                                      std::chrono::steady_clock::duration elapsed);

// "0:03:07".
std::string FormatElapsed(std::chrono::steady_clock::duration elapsed);

}  // namespace mirrowin
