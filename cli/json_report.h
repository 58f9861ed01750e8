#pragma once

// What mirrowin-cli tells about a run besides its summary line: the prefectures whose list
// gave fewer offices than it reported, the columns the site seems to have stopped filling,
// and the whole record as a JSON report (--report FILE).

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "worker/run.h"

namespace mirrowin {

// "東京都: 1503 reported, 1470 handled; the list pages ended early", one for each prefecture
// whose handled count is below its reported count, and "青森県: the list could not be
// fetched" for one whose first list page never came (UTF-8).
std::vector<std::string> ShortfallLines(const TRunOutcome& outcome);

// "取り扱いサービス is empty in all 1503 rows; the site's pages may have changed", one for each
// column that every office page fills and that no row holds (UTF-8).
std::vector<std::string> ColumnWarnings(const TRunOutcome& outcome);

struct TRunTimes {
    std::chrono::system_clock::time_point Started;
    std::chrono::system_clock::time_point Ended;
};

// The report: the run (times, options, exit status, totals), each prefecture, the rows that
// hold a value in each column, and the column warnings.
nlohmann::ordered_json RunReportJson(const TCliOptions& options, const TRunOutcome& outcome,
                                     const TRunTimes& times, int exitStatus);

// Writes the report in the place of any file at path, as TFileReplacement does, so that a
// report is either whole or absent. On failure returns false and sets error (UTF-8).
bool WriteRunReport(const std::string& path, const nlohmann::ordered_json& report,
                    std::string& error);

}  // namespace mirrowin
