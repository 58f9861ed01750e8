#include "worker/run.h"

#include <cerrno>
#include <chrono>
#include <deque>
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
#include "worker/csv_row.h"
#include "worker/detail_page.h"
#include "worker/keyword.h"
#include "worker/run_output.h"
#include "worker/search_list.h"
#include "worker/station_list.h"

namespace mirrowin {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kListPause{300};
constexpr milliseconds kDetailPause{500};
constexpr milliseconds kStationPause{500};

// One office taken from a list, on its way to the file.
struct TOfficeSlot {
    enum EState {
        ToFetch,  // taken, not fetched yet (or to be fetched again after an outage)
        Held,     // fetched while the site did not answer: its row waits for what comes next
        Ready,    // its row can go to the file
    };
    std::string Url;
    EState State = ToFetch;
    TOfficeRecord Record;                  // once fetched
    const TEarlierRow* Earlier = nullptr;  // an earlier complete row kept for it instead
};

class TRun {
  public:
    TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
         std::stop_token stop)
        : Request(request),
          Observer(observer),
          Status(status),
          UserStop(std::move(stop)),
          ForwardStop(UserStop, [this] { Stop.request_stop(); }),
          Downloader(DownloadSettingsFor(request)),
          Waits(request.OutageLimit),
          Output(request) {}

    void RunAreas();

    TRunOutcome Outcome;

  private:
    static TDownloadSettings DownloadSettingsFor(const TRunRequest& request) {
        TDownloadSettings settings = request.Download;
        settings.RetryWaitScale *= request.PauseScale;
        return settings;
    }

    bool Stopped() const { return Stop.get_token().stop_requested(); }
    milliseconds Scaled(milliseconds base) const {
        return milliseconds(
            static_cast<long long>(static_cast<double>(base.count()) * Request.PauseScale));
    }
    void Pause(milliseconds base) { PauseFor(Scaled(base), Stop.get_token()); }

    void ScanArea(const TAreaPick& area);
    // Fetches url into the temporary file, pauses, and reads what arrived into Page (empty
    // when nothing could be fetched). None when the answer is stored.
    TFetchFailure FetchPage(const std::string& url, milliseconds pause);
    TFetchFailure FetchListPage(const std::string& url, milliseconds pause);
    void ScanSearchList(TAreaReport& area);
    void WalkOfficeLinks(const std::vector<TOfficeLink>& links, TAreaReport& area);
    std::variant<std::string, TListEnd> NextListPage(const std::string& current,
                                                     const std::optional<std::string>& href,
                                                     std::unordered_set<std::string>& read,
                                                     int pagesRead) const;
    TListEnd StopEnd() const {
        return Outcome.Error == TRunError::None ? TListEnd::Stopped : TListEnd::RunFailed;
    }

    // The offices, in list order, from their list to the file.
    void TakeOffice(const std::string& url);
    void DrainOffices();
    void HarvestOffice(TOfficeSlot& slot);
    Text FindNearestStations(std::string_view latitude, std::string_view longitude,
                             bool& siteFailed);
    void WriteReadyOffices();
    void EndOffices();

    // Several requests in a row without a usable answer, from a site that answered before:
    // the site is taken for gone, and the run holds instead of writing rows of failed fetches.
    bool SiteTakenForGone() const { return SiteAnswered && Streak >= kOutageStreak; }
    // Waits the next of the growing waits; false when the run ends instead (the waits reached
    // their limit, or the stop request came).
    bool HoldThroughOutage();
    void Fail(TRunError error, std::string text);

    const TRunRequest& Request;
    TRunObserver& Observer;
    TWorkerStatus& Status;
    std::stop_token UserStop;
    std::stop_source Stop;  // the user's stop request, or a failure that ends the run
    std::stop_callback<std::function<void()>> ForwardStop;
    TDownloader Downloader;
    TSiteWaits Waits;
    TRunOutput Output;
    TRunProgress Progress;
    TPageLines Page;
    std::deque<TOfficeSlot> Offices;  // taken and not yet in the file
    int Streak = 0;                   // requests in a row without a usable answer
    bool SiteAnswered = false;        // some request of the run stored an answer
};

void TRun::Fail(TRunError error, std::string text) {
    if (Outcome.Error == TRunError::None) {
        Outcome.Error = error;
        Outcome.ErrorText = std::move(text);
    }
    Stop.request_stop();
}

void TRun::RunAreas() {
    if (const TRunError error = Output.Open(); error != TRunError::None) {
        Fail(error, Output.Error());
        return;
    }
    Progress.TotalAreas = static_cast<int>(Request.Areas.size());
    Observer.InitProgress(Progress);
    for (const TAreaPick& area : Request.Areas) {
        if (Stopped()) break;
        ScanArea(area);
    }
    EndOffices();
    if (!Output.Finish()) Fail(TRunError::CsvWrite, Output.Error());
    Outcome.RowsKept = Output.RowsKept();
    Outcome.RowsKeptAtEnd = Output.RowsKeptAtEnd();
}

void TRun::ScanArea(const TAreaPick& area) {
    ++Progress.AreaIndex;
    Progress.AreaName = area.Name;
    Progress.HitCount = 0;
    Progress.DoneCount = 0;
    Observer.StepProgress(Progress);
    TAreaReport& report = Outcome.Areas.emplace_back();
    report.Number = area.Number;
    report.Name = area.Name;
    const long rowsBefore = Outcome.RowsWritten + Output.RowsKept();
    const long failedBefore = Outcome.RequestsFailed;
    ScanSearchList(report);
    // Rows of the prefecture still held when it ends go to the file with the next one's.
    report.Rows = Outcome.RowsWritten + Output.RowsKept() - rowsBefore;
    report.RequestsFailed = Outcome.RequestsFailed - failedBefore;
}

TFetchFailure TRun::FetchPage(const std::string& url, milliseconds pause) {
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
    if (IsSiteFailure(fetched.Failure)) {
        ++Streak;
    } else if (fetched.Stored) {
        Streak = 0;
        SiteAnswered = true;
        Waits.Reset();
    }
    Page.Clear();
    Pause(pause);
    // A failed fetch leaves no file: the page reads as empty rather than as the previous
    // request's answer.
    if (fetched.Stored) Page.LoadFromFile(Request.TempFileName);
    return fetched.Failure;
}

// A list page, as FetchPage; while the site is taken for gone, the run holds, fetches the
// offices held back once the site is back, and asks for the page again.
TFetchFailure TRun::FetchListPage(const std::string& url, milliseconds pause) {
    for (;;) {
        const TFetchFailure failure = FetchPage(url, pause);
        if (!IsSiteFailure(failure) || !SiteTakenForGone()) return failure;
        if (!HoldThroughOutage()) return failure;
        for (TOfficeSlot& slot : Offices) {
            if (slot.State == TOfficeSlot::Held) slot.State = TOfficeSlot::ToFetch;
        }
        DrainOffices();
        if (Stopped()) return TFetchFailure::Stopped;
    }
}

// A prefecture's list, page after page: the first page gives the count, and each page's
// offices are handled before its next link is followed, until the count is reached or the
// pages end.
void TRun::ScanSearchList(TAreaReport& area) {
    std::string pageUrl = SearchListUrl(Request.BaseUrl, EncodeKeyword(Progress.AreaName));
    if (FetchListPage(pageUrl, kListPause) == TFetchFailure::None) {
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
        const TFetchFailure failure = FetchListPage(pageUrl, milliseconds::zero());
        if (failure != TFetchFailure::None) {
            area.End = Stopped() ? StopEnd() : TListEnd::PageFailed;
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
            TakeOffice(link.Url);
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

// An office of a list: its earlier row when the file it goes on with holds a complete one,
// else its pages, fetched now.
void TRun::TakeOffice(const std::string& url) {
    TOfficeSlot& slot = Offices.emplace_back();
    slot.Url = url;
    slot.Earlier = Output.TakeEarlierRow(OfficeIdOf(url));
    if (slot.Earlier) slot.State = TOfficeSlot::Ready;
    DrainOffices();
}

// Fetches the offices taken and not yet fetched, in order, and writes what can be written.
// An office whose fetch found no usable answer is held: a later answer shows it failed alone,
// and its row (of what it got) is written; when the site is taken for gone instead, the run
// holds, and once the site is back, every office held is fetched again.
void TRun::DrainOffices() {
    std::size_t i = 0;
    while (i < Offices.size() && !Stopped()) {
        TOfficeSlot& slot = Offices[i];
        if (slot.State != TOfficeSlot::ToFetch) {
            ++i;
            continue;
        }
        HarvestOffice(slot);
        if (slot.State == TOfficeSlot::Ready) {
            for (std::size_t k = 0; k < i; ++k) {
                if (Offices[k].State == TOfficeSlot::Held) Offices[k].State = TOfficeSlot::Ready;
            }
            ++i;
        } else if (SiteTakenForGone()) {
            if (!HoldThroughOutage()) break;
            for (TOfficeSlot& held : Offices) {
                if (held.State == TOfficeSlot::Held) held.State = TOfficeSlot::ToFetch;
            }
            i = 0;
        } else {
            ++i;
        }
    }
    WriteReadyOffices();
}

void TRun::HarvestOffice(TOfficeSlot& slot) {
    slot.Record = NewOfficeRecord(slot.Url);
    TOfficeRecord& record = slot.Record;
    bool siteFailed = IsSiteFailure(FetchPage(slot.Url, kDetailPause));
    if (Page.Count() > 0) WalkDetailPage(Page, record, Stop.get_token());
    if (!record[colLatitude].empty() && !record[colLongitude].empty() && !Stopped()) {
        record[colStations] =
            FindNearestStations(record[colLatitude], record[colLongitude], siteFailed);
    }
    slot.State = siteFailed ? TOfficeSlot::Held : TOfficeSlot::Ready;
}

Text TRun::FindNearestStations(std::string_view latitude, std::string_view longitude,
                               bool& siteFailed) {
    const TFetchFailure failure =
        FetchPage(StationListUrl(Request.BaseUrl, latitude, longitude), kStationPause);
    if (IsSiteFailure(failure)) siteFailed = true;
    return ReadStationNames(Page);
}

// The rows at the front of the queue that can go to the file, in order.
void TRun::WriteReadyOffices() {
    while (!Offices.empty() && Offices.front().State == TOfficeSlot::Ready) {
        const TOfficeSlot& slot = Offices.front();
        if (slot.Earlier) {
            Output.PlaceEarlierRow(*slot.Earlier);
            for (std::size_t c = 0; c < Outcome.ColumnsFilled.size(); ++c) {
                if ((slot.Earlier->Filled >> c) & 1u) ++Outcome.ColumnsFilled[c];
            }
        } else if (!Output.WriteRow(slot.Record)) {
            Fail(TRunError::CsvWrite, Output.Error());
            Offices.clear();
            return;
        } else {
            ++Outcome.RowsWritten;
            for (std::size_t c = 0; c < slot.Record.size(); ++c) {
                if (HoldsValue(slot.Record[c])) ++Outcome.ColumnsFilled[c];
            }
        }
        Status.WorkerResult = kResultRows;
        Offices.pop_front();
    }
}

// The run's end: offices held while the site still seemed to answer failed alone and get the
// rows of what they got; those held while it was taken for gone, or never fetched, get none.
void TRun::EndOffices() {
    if (!SiteTakenForGone()) {
        for (TOfficeSlot& slot : Offices) {
            if (slot.State == TOfficeSlot::Held) slot.State = TOfficeSlot::Ready;
        }
    }
    std::erase_if(Offices,
                  [](const TOfficeSlot& slot) { return slot.State != TOfficeSlot::Ready; });
    WriteReadyOffices();
}

bool TRun::HoldThroughOutage() {
    const std::optional<milliseconds> wait = Waits.Next();
    if (!wait) {
        Fail(TRunError::SiteStopped, "the site stopped answering");
        return false;
    }
    Observer.ShowSiteWait(Progress, Scaled(*wait));
    return PauseFor(Scaled(*wait), Stop.get_token());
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
