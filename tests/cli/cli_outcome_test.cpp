// What mirrowin-cli tells of a finished run: the exit status of each way a run ends, and the
// closing lines that say what the file lacks and how to fetch it.

#include "cli/cli_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/charset.h"

namespace mirrowin {
namespace {

// Builds the report of one prefecture. The name is turned from the UTF-8 of the literal into the
// native encoding. pages defaults to 1; pass 0 for a list whose first page was never read.
TPrefectureReport Prefecture(const char* name, int reported, int handled, TListEnd end,
                             int pages = 1) {
    TPrefectureReport report;
    report.Name = Utf8ToNative(name);
    report.Reported = reported;
    report.Handled = handled;
    report.End = end;
    report.ListPages = pages;
    return report;
}

// A run that wrote `written` complete rows of one finished prefecture. Requests is two per row
// plus one, so Rows(30) gives 61, the total quoted by the warning line below.
TRunOutcome Rows(long written) {
    TRunOutcome outcome;
    outcome.RowsWritten = written;
    outcome.Requests = written * 2 + 1;
    outcome.ColumnsFilled.fill(written);
    outcome.Prefectures.push_back(Prefecture("東京都", static_cast<int>(written),
                                             static_cast<int>(written), TListEnd::Complete));
    return outcome;
}

// True when any line holds part anywhere in it.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != line.npos; });
}

TEST(ExitStatusOf, TellsEachWayARunEnds) {
    struct Case {
        const char* Name;
        TRunOutcome Outcome;
        bool Interrupted;
        TExitStatus Status;
    } cases[] = {
        {"Rows", Rows(3), false, exitRows},
        {"NoOffice", Rows(0), false, exitNoRows},
        {"InterruptedWhateverElse",
         [] {
             // Interruption outranks everything else, even a write error, so the status is
             // exitInterrupted.
             TRunOutcome o = Rows(3);
             o.Error = TRunError::CsvWrite;
             return o;
         }(),
         true, exitInterrupted},
        {"RowsOfFailedFetches",
         [] {
             // A single row of a failed fetch makes the status exitIncomplete, although rows were
             // written.
             TRunOutcome o = Rows(3);
             o.RowsIncomplete = 1;
             return o;
         }(),
         false, exitIncomplete},
        {"ListPageNeverRead",
         [] {
             // A list page that failed partway, with 30 of 40 offices handled, makes the run
             // incomplete.
             TRunOutcome o = Rows(3);
             o.Prefectures.push_back(Prefecture("大阪府", 40, 30, TListEnd::PageFailed));
             return o;
         }(),
         false, exitIncomplete},
        {"FirstListPageNeverReadAndNoRows",
         [] {
             // With no rows written, a first list page that was never read still gives
             // exitIncomplete rather than exitNoRows.
             TRunOutcome o = Rows(0);
             o.Prefectures.push_back(Prefecture("大阪府", 0, 0, TListEnd::PageFailed, 0));
             return o;
         }(),
         false, exitIncomplete},
        // The site's own list ending before its count is a line, not a status.
        {"ShortfallOfTheSitesOwn",
         [] {
             // A list that ends with no next page at 30 of 40 is the site's own shortfall, and the
             // status stays exitRows.
             TRunOutcome o = Rows(3);
             o.Prefectures.push_back(Prefecture("大阪府", 40, 30, TListEnd::NoNextPage));
             return o;
         }(),
         false, exitRows},
    };
    // Each error that ends a run maps to one status: both earlier-file and refused-output errors
    // are usage errors, and the three CSV and temp-file errors share exitFileFailed.
    const std::pair<TRunError, TExitStatus> errors[] = {
        {TRunError::EarlierFile, exitUsage},       {TRunError::OutputRefused, exitUsage},
        {TRunError::Unreachable, exitUnreachable}, {TRunError::CsvOpen, exitFileFailed},
        {TRunError::CsvWrite, exitFileFailed},     {TRunError::TempFile, exitFileFailed},
        {TRunError::Internal, exitFailed},         {TRunError::SiteStopped, exitSiteStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExitStatusOf(c.Outcome, c.Interrupted), c.Status);
    }
    for (const auto& [error, status] : errors) {
        SCOPED_TRACE(static_cast<int>(error));
        TRunOutcome outcome = Rows(3);
        outcome.RowsIncomplete = 1;  // an error ends the run: its status comes first
        outcome.Error = error;
        EXPECT_EQ(ExitStatusOf(outcome, false), status);
    }
}

TEST(ClosingLines, NameWhatTheFileLacksAndHowToFetchIt) {
    // The closing lines are still produced with Quiet set.
    TCliOptions options;
    options.Quiet = true;
    // The lines must match exactly. The complete 東京都 gets no line of its own, and only the short
    // 大阪府 does. The warning counts 5 failures of the 61 requests from Rows(30), and the last line
    // joins both shortfalls with the hint to resume.
    TRunOutcome outcome = Rows(30);
    outcome.RowsIncomplete = 2;
    outcome.RequestsFailed = 5;
    outcome.Prefectures.push_back(Prefecture("大阪府", 40, 30, TListEnd::PageFailed));
    const std::vector<std::string> lines = ClosingLines(options, outcome, {});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "大阪府: 40 reported, 30 handled; a list page could not be fetched",
                         "mirrowin-cli: warning: 5 of 61 requests failed; 2 rows are incomplete",
                         "mirrowin-cli: the file is incomplete: 2 rows are those of failed "
                         "fetches; the list of 大阪府 could not be read to its end; run again "
                         "with --resume to fetch what is missing",
                     }));
}

// With Resume set and an error that ended the run, the lines give the error text. Only SiteStopped
// adds the hint to resume. None of them tells of rows kept, of what is missing, or of failed
// requests, even though RequestsFailed is 1.
TEST(ClosingLines, TellTheFailureThatEndedTheRunAndNothingOfRowsKept) {
    struct Case {
        const char* Name;
        TRunError Error;
        std::string Text;
        const char* Line;
    } cases[] = {
        {"Unreachable", TRunError::Unreachable, "the site could not be reached: HTTP 503",
         "mirrowin-cli: the site could not be reached: HTTP 503"},
        {"SiteStopped", TRunError::SiteStopped, "the site stopped answering",
         "mirrowin-cli: the site stopped answering; the file holds the rows so far; run again "
         "with --resume"},
        {"Busy", TRunError::OutputRefused, "out.csv is being written by another run of Mirrowin",
         "mirrowin-cli: out.csv is being written by another run of Mirrowin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCliOptions options;
        options.Run.Resume = true;
        TRunOutcome outcome = Rows(0);
        outcome.Error = c.Error;
        outcome.ErrorText = c.Text;
        outcome.RequestsFailed = 1;
        const std::vector<std::string> lines = ClosingLines(options, outcome, {});
        EXPECT_TRUE(HasLine(lines, c.Line)) << testing::PrintToString(lines);
        EXPECT_FALSE(HasLine(lines, "--resume to fetch what is missing"));
        EXPECT_FALSE(HasLine(lines, "kept at its end"));
        EXPECT_FALSE(HasLine(lines, "requests failed"));
    }
}

}  // namespace
}  // namespace mirrowin
