#include "worker/run.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/charset.h"
#include "common/page_lines.h"
#include "common/pause.h"
#include "common/text.h"
#include "common/url.h"
#include "worker/csv_file.h"
#include "worker/csv_row.h"
#include "worker/detail_page.h"
#include "worker/keyword.h"
#include "worker/search_list.h"
#include "worker/station_list.h"

namespace mirrowin {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kListPause{300};
constexpr milliseconds kDetailPause{500};
constexpr milliseconds kStationPause{500};

class TRun {
  public:
    TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
         std::stop_token stop)
        : Request(request),
          Observer(observer),
          Status(status),
          UserStop(std::move(stop)),
          ForwardStop(UserStop, [this] { Stop.request_stop(); }),
          Downloader(DownloadSettingsFor(request)) {}

    void RunAreas();

    TRunOutcome Outcome;

  private:
    static TDownloadSettings DownloadSettingsFor(const TRunRequest& request) {
        TDownloadSettings settings = request.Download;
        settings.RetryWaitScale *= request.PauseScale;
        return settings;
    }

    bool Stopped() const { return Stop.get_token().stop_requested(); }
    void Pause(milliseconds base) {
        PauseFor(milliseconds(static_cast<long long>(static_cast<double>(base.count()) *
                                                     Request.PauseScale)),
                 Stop.get_token());
    }

    // Fetches url into the temporary file, pauses, and reads what arrived into Page. False
    // when nothing could be fetched (Page is then empty).
    bool FetchPage(const std::string& url, milliseconds pause);
    void ScanSearchList(TAreaReport& area);
    void WalkOfficeLinks(const std::vector<TOfficeLink>& links, TAreaReport& area);
    std::variant<std::string, TListEnd> NextListPage(const std::string& current,
                                                     const std::optional<std::string>& href,
                                                     std::unordered_set<std::string>& read,
                                                     int pagesRead) const;
    TListEnd StopEnd() const {
        return Outcome.Error == TRunError::None ? TListEnd::Stopped : TListEnd::RunFailed;
    }
    void HarvestOffice(const std::string& url);
    Text FindNearestStations(std::string_view latitude, std::string_view longitude);
    void Fail(TRunError error, std::string text);

    const TRunRequest& Request;
    TRunObserver& Observer;
    TWorkerStatus& Status;
    std::stop_token UserStop;
    std::stop_source Stop;  // the user's stop request, or a failure that ends the run
    std::stop_callback<std::function<void()>> ForwardStop;
    TDownloader Downloader;
    TCsvFile OutFile;
    TRunProgress Progress;
    TPageLines Page;
};

void TRun::Fail(TRunError error, std::string text) {
    if (Outcome.Error == TRunError::None) {
        Outcome.Error = error;
        Outcome.ErrorText = std::move(text);
    }
    Stop.request_stop();
}

void TRun::RunAreas() {
    if (!OutFile.Open(Request.OutputPath)) {
        Fail(TRunError::CsvOpen, "cannot create " + Request.OutputPath.string() + ": " +
                                     std::generic_category().message(errno));
        return;
    }
    if (!OutFile.WriteLine(CsvHeader())) {
        Fail(TRunError::CsvWrite,
             "cannot write " + Request.OutputPath.string() + ": " + OutFile.Error());
    }
    Progress.TotalAreas = static_cast<int>(Request.Areas.size());
    Observer.InitProgress(Progress);
    for (const TAreaPick& area : Request.Areas) {
        if (Stopped()) break;
        ++Progress.AreaIndex;
        Progress.AreaName = area.Name;
        Progress.HitCount = 0;
        Progress.DoneCount = 0;
        Observer.StepProgress(Progress);
        TAreaReport& report = Outcome.Areas.emplace_back();
        report.Number = area.Number;
        report.Name = area.Name;
        const long rowsBefore = Outcome.RowsWritten;
        const long failedBefore = Outcome.RequestsFailed;
        ScanSearchList(report);
        report.Rows = Outcome.RowsWritten - rowsBefore;
        report.RequestsFailed = Outcome.RequestsFailed - failedBefore;
    }
    if (!OutFile.Close()) {
        Fail(TRunError::CsvWrite,
             "cannot write " + Request.OutputPath.string() + ": " + OutFile.Error());
    }
}

bool TRun::FetchPage(const std::string& url, milliseconds pause) {
    const TFetchResult fetched =
        Downloader.DownloadToFile(url, Request.TempFileName, Stop.get_token());
    switch (fetched.Failure) {
        case TFetchFailure::LocalFile:
            // Nothing is wrong with the site: every further page would fail the same way.
            Fail(TRunError::TempFile, "cannot write the download file " +
                                          Request.TempFileName.string() + ": " + fetched.Detail);
            break;
        case TFetchFailure::Setup:
            Fail(TRunError::Internal, fetched.Detail);
            break;
        default:
            ++Outcome.Requests;
            if (fetched.GotAnswer) ++Outcome.RequestsAnswered;
            if (!fetched.Stored && fetched.Failure != TFetchFailure::Stopped) {
                ++Outcome.RequestsFailed;
            }
            break;
    }
    Page.Clear();
    Pause(pause);
    // A failed fetch leaves no file: the page reads as empty rather than as the previous
    // request's answer.
    if (fetched.Stored) Page.LoadFromFile(Request.TempFileName);
    return fetched.Stored;
}

// A prefecture's list, page after page: the first page gives the count, and each page's
// offices are handled before its next link is followed, until the count is reached or the
// pages end.
void TRun::ScanSearchList(TAreaReport& area) {
    std::string pageUrl = SearchListUrl(Request.BaseUrl, EncodeKeyword(Progress.AreaName));
    if (FetchPage(pageUrl, kListPause)) {
        ++area.ListPages;
    } else {
        area.End = TListEnd::PageFailed;
    }
    Progress.HitCount = ReadHitCount(Page, Stop.get_token());
    area.Reported = Progress.HitCount;
    if (Progress.HitCount <= 0 || Stopped()) {
        if (Progress.HitCount > 0) area.End = StopEnd();
        Observer.ShowOfficeProgress(Progress);
        return;
    }
    std::unordered_set<std::string> read;
    if (std::optional<TUrl> first = ParseUrl(pageUrl)) read.insert(first->Address);
    for (;;) {
        // Both are taken from the page before its offices' own pages replace it.
        const std::vector<TOfficeLink> links =
            ListOfficeLinks(Page, Progress.HitCount - Progress.DoneCount, Progress.AreaName);
        const std::optional<std::string> nextHref = FindNextPageHref(Page);
        WalkOfficeLinks(links, area);
        if (Progress.DoneCount >= Progress.HitCount) return;
        if (Stopped()) {
            area.End = StopEnd();
            return;
        }
        std::variant<std::string, TListEnd> next =
            NextListPage(pageUrl, nextHref, read, area.ListPages);
        if (const TListEnd* end = std::get_if<TListEnd>(&next)) {
            area.End = *end;
            return;
        }
        pageUrl = std::move(std::get<std::string>(next));
        Pause(kListPause);
        if (Stopped()) {
            area.End = StopEnd();
            return;
        }
        if (!FetchPage(pageUrl, milliseconds::zero())) {
            area.End = TListEnd::PageFailed;
            return;
        }
        ++area.ListPages;
    }
}

void TRun::WalkOfficeLinks(const std::vector<TOfficeLink>& links, TAreaReport& area) {
    for (const TOfficeLink& link : links) {
        if (link.Skipped) {
            ++Outcome.OfficesSkipped;
            ++area.Skipped;
        } else {
            HarvestOffice(link.Url);
        }
        area.Handled = ++Progress.DoneCount;
        Observer.ShowOfficeProgress(Progress);
        if (Stopped()) break;
    }
}

// The address of the list page that the link href on the page at current leads to, or why
// the walk ends there: only the site's own list is followed, and no page of it twice.
std::variant<std::string, TListEnd> TRun::NextListPage(const std::string& current,
                                                       const std::optional<std::string>& href,
                                                       std::unordered_set<std::string>& read,
                                                       int pagesRead) const {
    if (!href) return TListEnd::NoNextPage;
    std::optional<TUrl> next = ResolveUrl(current, *href);
    if (!next || !IsSearchListAddress(*next, Request.BaseUrl)) return TListEnd::NextPageOffSite;
    if (read.contains(next->Address)) return TListEnd::NextPageRepeated;
    if (pagesRead >= Request.MaxListPages) return TListEnd::PageLimit;
    read.insert(next->Address);
    return std::move(next->Address);
}

void TRun::HarvestOffice(const std::string& url) {
    TOfficeRecord record = NewOfficeRecord(url);
    FetchPage(url, kDetailPause);
    if (Page.Count() > 0) WalkDetailPage(Page, record, Stop.get_token());
    if (!record[colLatitude].empty() && !record[colLongitude].empty() && !Stopped()) {
        record[colStations] = FindNearestStations(record[colLatitude], record[colLongitude]);
    }
    if (!OutFile.WriteLine(ComposeRow(record))) {
        Fail(TRunError::CsvWrite,
             "cannot write " + Request.OutputPath.string() + ": " + OutFile.Error());
        return;
    }
    ++Outcome.RowsWritten;
    for (std::size_t c = 0; c < record.size(); ++c) {
        if (HoldsValue(record[c])) ++Outcome.ColumnsFilled[c];
    }
    Status.WorkerResult = kResultRows;
}

Text TRun::FindNearestStations(std::string_view latitude, std::string_view longitude) {
    FetchPage(StationListUrl(Request.BaseUrl, latitude, longitude), kStationPause);
    return ReadStationNames(Page);
}

}  // namespace

void ExecuteRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                std::stop_token stop) {
    status.WorkerRunning = true;
    status.WorkerResult = kResultNoRows;
    TRunOutcome outcome;
    bool noAnswer = false;
    try {
        TRun run(request, observer, status, stop);
        try {
            run.RunAreas();
        } catch (const std::bad_alloc&) {
            run.Outcome.Error = TRunError::Internal;
            run.Outcome.ErrorText = "out of memory";
        } catch (const std::exception& e) {
            run.Outcome.Error = TRunError::Internal;
            run.Outcome.ErrorText = e.what();
        }
        outcome = run.Outcome;
        noAnswer = outcome.Requests > 0 && outcome.RequestsAnswered == 0;
    } catch (const std::exception& e) {
        // Setting up the run failed (no memory, no network library): a failed run all the same.
        outcome.Error = TRunError::Internal;
        outcome.ErrorText = e.what();
    }
    std::error_code ec;
    std::filesystem::remove(request.TempFileName, ec);
    outcome.Stopped = stop.stop_requested();
    if (noAnswer && status.WorkerResult == kResultNoRows) status.WorkerResult = kResultUnreachable;
    outcome.WorkerResult = status.WorkerResult;
    status.WorkerRunning = false;
    try {
        observer.FinishRun(outcome);
    } catch (...) {
        // The front end's own failure; nothing is left for the worker to do.
    }
}

}  // namespace mirrowin
