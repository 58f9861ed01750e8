/*
 * Turns a finished run's outcome into what mirrowin-cli reports: the exit status, and the lines
 * written to standard error after the run. ExitStatusOf and ClosingLines read only the outcome,
 * the options and the time taken. Both use LacksPages, so a status and its lines agree on whether
 * the file is incomplete.
 */
#include "cli/cli_outcome.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_report.h"
#include "common/charset.h"

namespace mirrowin {

namespace {

// "1 row", "2 rows".
std::string Counted(long n, const char* one, const char* many) {
    // Counted(1, "row", "rows") gives "1 row"; 0 and 2 take the plural.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string SummaryLine(const TCliOptions& options, const TRunOutcome& outcome,
                        std::chrono::steady_clock::duration elapsed) {
    // The kept count appears only with --resume, e.g. "12 rows written, 3 rows kept, 0 offices
    // skipped, 1 request failed, 0:03:07".
    const std::string kept =
        options.Run.Resume ? Counted(outcome.RowsKept, "row", "rows") + " kept, " : "";
    return Counted(outcome.RowsWritten, "row", "rows") + " written, " + kept +
           Counted(outcome.OfficesSkipped, "office", "offices") + " skipped, " +
           Counted(outcome.RequestsFailed, "request", "requests") + " failed, " +
           FormatElapsed(elapsed) + (outcome.Stopped ? " (stopped)" : "");
}

// Why the run ended early, as the user reads it.
std::string FailureLine(const TRunOutcome& outcome) {
    if (outcome.Error == TRunError::SiteStopped) {
        return "mirrowin-cli: the site stopped answering; the file holds the rows so far; run "
               "again with --resume";
    }
    return "mirrowin-cli: " + outcome.ErrorText;
}

// What the file lacks that a resume would fetch, and how to fetch it.
std::string ResumeLine(const TRunOutcome& outcome) {
    std::vector<std::string> parts;
    if (outcome.RowsIncomplete > 0) {
        parts.push_back(Counted(outcome.RowsIncomplete, "row is that", "rows are those") +
                        " of failed fetches");
    }
    std::string lists;
    for (const TPrefectureReport& prefecture : outcome.Prefectures) {
        if (prefecture.End != TListEnd::PageFailed) continue;
        // The names of prefectures whose list broke off are joined with ", " and converted from
        // native text to UTF-8.
        lists += (lists.empty() ? "" : ", ") + NativeToUtf8(prefecture.Name);
    }
    if (!lists.empty()) parts.push_back("the list of " + lists + " could not be read to its end");
    std::string line = "mirrowin-cli: the file is incomplete: ";
    // The parts are joined with "; ", with the rows of failed fetches first.
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? "; " : "") + parts[i];
    return line + "; run again with --resume to fetch what is missing";
}

}  // namespace

std::string FormatElapsed(std::chrono::steady_clock::duration elapsed) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    // Hours are not wrapped: 187 s gives "0:03:07" and 100000 s gives "27:46:40". duration_cast
    // truncates any fraction of a second.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

TExitStatus ExitStatusOf(const TRunOutcome& outcome, bool interrupted) {
    // Ctrl-C outranks every error the outcome holds, so an interrupted run always exits with 130.
    if (interrupted) return exitInterrupted;
    switch (outcome.Error) {
        case TRunError::EarlierFile:
        case TRunError::OutputRefused:
            return exitUsage;
        case TRunError::Unreachable:
            return exitUnreachable;
        case TRunError::SiteStopped:
            return exitSiteStopped;
        case TRunError::CsvOpen:
        case TRunError::CsvWrite:
        case TRunError::TempFile:
            return exitFileFailed;
        // The file holds complete rows, but not all there were to find.
        case TRunError::Internal:
            return exitFailed;
        case TRunError::None:
            break;
    }
    // Reached only when there is no error. A file lacking pages exits with 7 even when it holds
    // rows; otherwise the rows written and kept together decide between 0 and 1.
    if (LacksPages(outcome)) return exitIncomplete;
    return outcome.RowsWritten + outcome.RowsKept > 0 ? exitRows : exitNoRows;
}

std::vector<std::string> ClosingLines(const TCliOptions& options, const TRunOutcome& outcome,
                                      std::chrono::steady_clock::duration elapsed) {
    std::vector<std::string> lines;
    // Only the summary depends on quiet; every later line is a result and is told regardless.
    if (!options.Quiet) lines.push_back(SummaryLine(options, outcome, elapsed));
    if (outcome.RowsKeptAtEnd > 0) {
        // When the run did not end fully, the kept rows may belong to offices it never reached, so
        // the wording leaves both causes open.
        const bool whole = outcome.Error == TRunError::None && !outcome.Stopped;
        lines.push_back("mirrowin-cli: " + Counted(outcome.RowsKeptAtEnd, "row", "rows") +
                        " of the earlier file kept at its end: " +
                        (whole ? "their offices are no longer listed"
                               : "offices this run did not reach, or no longer listed"));
    }
    for (const std::string& line : ShortfallLines(outcome)) lines.push_back(line);
    for (const std::string& warning : ColumnWarnings(outcome)) {
        lines.push_back("mirrowin-cli: warning: " + warning);
    }
    if (outcome.Error != TRunError::None) lines.push_back(FailureLine(outcome));
    // A page that could not be fetched became the row of a failed fetch; one that failed while
    // the site was away and was asked again once it was back leaves nothing lacking.
    const bool ranToItsEnd = outcome.Error == TRunError::None && !outcome.Stopped;
    // The count of failed requests is told only for a run that ended fully. After an error or a
    // stop, the failure line speaks instead.
    if (outcome.RequestsFailed > 0 && ranToItsEnd) {
        lines.push_back("mirrowin-cli: warning: " + std::to_string(outcome.RequestsFailed) +
                        " of " + std::to_string(outcome.Requests) + " requests failed; " +
                        Counted(outcome.RowsIncomplete, "row is", "rows are") + " incomplete");
    }
    if (ranToItsEnd && LacksPages(outcome)) lines.push_back(ResumeLine(outcome));
    return lines;
}

}  // namespace mirrowin
