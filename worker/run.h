#pragma once

// One harvest run: the ticked prefectures, in list order, into one CSV file.
//
// ExecuteRun is the body of the front end's worker thread. It talks to the front end only
// through TRunObserver, whose calls it makes from the worker thread and waits for, and it
// takes the front end's stop request as a std::stop_token, which it polls between
// prefectures, between offices and inside a page, and which cuts pauses and downloads short.

#include <array>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "common/text.h"
#include "worker/csv_row.h"
#include "worker/run_report.h"
#include "worker/run_request.h"

namespace mirrowin {

// What the progress calls show, read when they are made.
struct TRunProgress {
    int TotalAreas = 0;
    int PrefectureIndex = 0;  // 1-based position of the current prefecture in the run
    Text AreaName;            // its list item text, code page 932
    int HitCount = 0;         // offices its first list page reports
    int DoneCount = 0;  // offices handled so far, over all its list pages, skipped ones included
};

// WorkerResult values. A run that ends with TRunError::Unreachable and no row gives
// kResultUnreachable.
inline constexpr int kResultNoRows = 0;
inline constexpr int kResultRows = 1;
inline constexpr int kResultUnreachable = 9;

enum class TRunError {
    None,
    CsvOpen,        // the CSV file could not be created
    CsvWrite,       // a write to it failed (disk full, folder gone); rows written before stay
    TempFile,       // the temporary download file could not be created or written
    EarlierFile,    // the file to go on with is not one Mirrowin wrote; it is left as it was
    OutputRefused,  // the output is no regular file, or another run writes it; left as it was
    Unreachable,    // no request ever got an answer to store: the site was not reached
    SiteStopped,    // the site stopped answering for longer than the run waits
    Internal,       // an error inside the run (out of memory, a converter missing)
};

struct TRunOutcome {
    int WorkerResult = kResultNoRows;
    bool Stopped = false;  // the stop request ended the run
    TRunError Error = TRunError::None;
    std::string ErrorText;  // UTF-8, for the front end's message; empty without an error
    long RowsWritten = 0;   // rows of offices fetched by this run
    // A run that went on with an earlier file: the earlier rows kept for offices of its lists,
    // and those kept after the others (of offices its lists no longer show, or, when it ended
    // early, did not reach).
    long RowsKept = 0;
    long RowsKeptAtEnd = 0;
    // Rows written without what a page of their office holds: a page that could not be
    // fetched even after its retries (and, where the site went away, after it came back).
    long RowsIncomplete = 0;
    long OfficesSkipped = 0;
    // Requests that reached for the site, those of them that stored nothing (not counting one
    // that the stop request cut short), and those that got any HTTP answer.
    long RequestsFailed = 0;
    long Requests = 0;
    long RequestsAnswered = 0;
    // One record for each prefecture the run began, in run order.
    std::vector<TPrefectureReport> Prefectures;
    // For each column, the rows that hold a value in it.
    std::array<long, kColumnCount> ColumnsFilled{};
};

// The file lacks what a failure kept from it, which a resume would fetch: rows of failed
// fetches, or a prefecture's list that could not be read to its end. (A list that ends before
// its count by the site's own doing is no failure.)
bool LacksPages(const TRunOutcome& outcome);

// Flags the front end reads while the run goes on. The run raises WorkerRunning and clears
// WorkerResult as it begins, sets WorkerResult to 1 after each row, to 9 at the end when no
// request got any answer, and lowers WorkerRunning before it calls FinishRun.
struct TWorkerStatus {
    std::atomic<bool> WorkerRunning{false};
    std::atomic<int> WorkerResult{kResultNoRows};
};

// The front end's side of a run. Every call comes from the worker thread; the run waits for
// each to return.
class TRunObserver {
  public:
    virtual ~TRunObserver() = default;
    // Once, after the header row is written: TotalAreas is the progress maximum.
    virtual void InitProgress(const TRunProgress& progress) = 0;
    // Once per prefecture, before its list is fetched: PrefectureIndex of TotalAreas.
    virtual void StepProgress(const TRunProgress& progress) = 0;
    // After each office handled, and once for a prefecture whose list is not walked.
    virtual void ShowOfficeProgress(const TRunProgress& progress) = 0;
    // The site has stopped answering: the run holds and asks it again after nextTry (the wait
    // as it really lasts, the pause scale applied). The next ShowOfficeProgress or
    // StepProgress tells that the run goes on.
    virtual void ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) = 0;
    // Last, after the file is closed, the temporary file deleted and WorkerRunning lowered.
    virtual void FinishRun(const TRunOutcome& outcome) = 0;
};

// Runs the whole harvest and ends with FinishRun, whatever happens inside: no exception
// leaves it.
void ExecuteRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                std::stop_token stop);

}  // namespace mirrowin
