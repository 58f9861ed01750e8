#include "worker/run.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "common/pause.h"
#include "common/url.h"
#include "worker/keyword.h"
#include "worker/run_driver.h"
#include "worker/site_forms.h"

namespace mirrowin {

namespace run {

namespace {

TDownloadSettings DownloadSettingsFor(const TRunRequest& request) {
    TDownloadSettings settings = request.Download;
    settings.RetryWaitScale *= request.PauseScale;
    return settings;
}

}  // namespace

TRun::TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
           std::stop_token stop)
    : Request(request),
      Observer(observer),
      Status(status),
      UserStop(std::move(stop)),
      ForwardStop(UserStop, [this] { Stop.request_stop(); }),
      Downloader(DownloadSettingsFor(request)),
      Waits(request.OutageLimit),
      Output(request) {}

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
    Progress.TotalAreas = static_cast<int>(Request.Prefectures.size());
    Observer.InitProgress(Progress);
    for (std::size_t i = 0; i < Request.Prefectures.size() && !Stopped(); ++i) {
        StartPrefecture(i);
        TListWalk walk;
        walk.Prefecture = i;
        walk.PageUrl = SearchListUrl(Request.BaseUrl, EncodeKeyword(Request.Prefectures[i].Name));
        WalkList(walk);
    }
    EndOffices();
    if (!Output.Finish()) Fail(TRunError::CsvWrite, Output.Error());
    Outcome.RowsKept = Output.RowsKept();
    Outcome.RowsKeptAtEnd = Output.RowsKeptAtEnd();
}

void TRun::StartPrefecture(std::size_t index) {
    const TPrefecturePick& prefecture = Request.Prefectures[index];
    Progress.PrefectureIndex = static_cast<int>(index) + 1;
    Progress.AreaName = prefecture.Name;
    Progress.HitCount = 0;
    Progress.DoneCount = 0;
    Observer.StepProgress(Progress);
    TPrefectureReport& report = Outcome.Prefectures.emplace_back();
    report.Number = prefecture.Number;
    report.Name = prefecture.Name;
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
                if (FetchPrefecture < Outcome.Prefectures.size())
                    ++Outcome.Prefectures[FetchPrefecture].RequestsFailed;
            }
            break;
    }
    if (IsSiteFailure(fetched.Failure)) {
        ++Streak;
    } else if (fetched.Stored) {
        // The site answers: whatever failed before failed alone, and stays as it ended.
        Streak = 0;
        SiteAnswered = true;
        Waits.Reset();
        HeldWalks.clear();
    }
    Page.Clear();
    Pause(pause);
    // A failed fetch leaves no file: the page reads as empty rather than as the previous
    // request's answer.
    if (fetched.Stored) Page.LoadFromFile(Request.TempFileName);
    return fetched.Failure;
}

// A list page, as FetchPage; while the site is taken for gone, the run holds, takes up what
// the outage held back once the site is back, and asks for the page again.
TFetchFailure TRun::FetchListPage(const std::string& url, milliseconds pause) {
    for (;;) {
        const TFetchFailure failure = FetchPage(url, pause);
        if (!IsSiteFailure(failure) || !SiteTakenForGone()) return failure;
        if (!HoldThroughOutage()) return failure;
        TakeUpAfterOutage();
        if (Stopped()) return TFetchFailure::Stopped;
    }
}

// A prefecture's list, page after page: the first page gives the count, and each page's
// offices are handled before its next link is followed, until the count is reached or the
// pages end. A page that fails while the site may be going away holds the walk where it is.
void TRun::WalkList(TListWalk& walk) {
    for (;;) {
        if (!ReadListPage(walk)) return;
        // Both are taken from the page before its offices' own pages replace it.
        const std::vector<TOfficeLink> links = ListOfficeLinks(
            Page, walk.HitCount - walk.DoneCount, Request.Prefectures[walk.Prefecture].Name);
        const std::optional<std::string> nextHref = FindNextPageHref(Page);
        WalkOfficeLinks(links, walk);
        TPrefectureReport& prefecture = PrefectureOf(walk);
        if (walk.DoneCount >= walk.HitCount) {
            prefecture.End = TListEnd::Complete;
            return;
        }
        if (Stopped()) {
            prefecture.End = StopEnd();
            return;
        }
        std::variant<std::string, TListEnd> next = NextListPage(walk, nextHref);
        if (const TListEnd* end = std::get_if<TListEnd>(&next)) {
            prefecture.End = *end;
            return;
        }
        walk.PageUrl = std::move(std::get<std::string>(next));
    }
}

// Fetches the walk's next page into Page: true when its offices are to be walked.
bool TRun::ReadListPage(TListWalk& walk) {
    TPrefectureReport& prefecture = PrefectureOf(walk);
    FetchPrefecture = walk.Prefecture;
    // The first page is followed by the pause, a further page preceded by it.
    if (!walk.FirstPage) {
        Pause(kListPause);
        if (Stopped()) {
            prefecture.End = StopEnd();
            return false;
        }
    }
    const TFetchFailure failure =
        FetchListPage(walk.PageUrl, walk.FirstPage ? kListPause : milliseconds::zero());
    if (failure != TFetchFailure::None) {
        prefecture.End = Stopped() ? StopEnd() : TListEnd::PageFailed;
        // Taken up again if the site turns out to be gone, given up if it answers.
        if (IsSiteFailure(failure) && !Stopped()) HeldWalks.push_back(walk);
        if (walk.FirstPage) ShowProgressOf(walk);
        return false;
    }
    ++prefecture.ListPages;
    if (!walk.FirstPage) return true;
    walk.FirstPage = false;
    walk.HitCount = ReadHitCount(Page, Stop.get_token());
    prefecture.Reported = walk.HitCount;
    prefecture.End = TListEnd::Complete;
    if (std::optional<TUrl> first = ParseUrl(walk.PageUrl)) walk.Read.insert(first->Address);
    if (walk.HitCount <= 0 || Stopped()) {
        if (walk.HitCount > 0) prefecture.End = StopEnd();
        ShowProgressOf(walk);
        return false;
    }
    return true;
}

void TRun::WalkOfficeLinks(const std::vector<TOfficeLink>& links, TListWalk& walk) {
    TPrefectureReport& prefecture = PrefectureOf(walk);
    for (const TOfficeLink& link : links) {
        if (link.Skipped) {
            ++Outcome.OfficesSkipped;
            ++prefecture.Skipped;
        } else {
            TakeOffice(link.Url, walk.Prefecture);
        }
        prefecture.Handled = ++walk.DoneCount;
        ShowProgressOf(walk);
        if (Stopped()) break;
    }
}

// The address of the list page that the link href on the walk's page leads to, or why the
// walk ends there: only the site's own list is followed, and no page of it twice.
std::variant<std::string, TListEnd> TRun::NextListPage(TListWalk& walk,
                                                       const std::optional<std::string>& href) {
    if (!href) return TListEnd::NoNextPage;
    std::optional<TUrl> next = ResolveUrl(walk.PageUrl, *href);
    if (!next || !IsSearchListAddress(*next, Request.BaseUrl)) return TListEnd::NextPageOffSite;
    if (walk.Read.contains(next->Address)) return TListEnd::NextPageRepeated;
    if (PrefectureOf(walk).ListPages >= Request.MaxListPages) return TListEnd::PageLimit;
    walk.Read.insert(next->Address);
    return std::move(next->Address);
}

void TRun::ShowProgressOf(const TListWalk& walk) {
    Progress.PrefectureIndex = static_cast<int>(walk.Prefecture) + 1;
    Progress.AreaName = Request.Prefectures[walk.Prefecture].Name;
    Progress.HitCount = walk.HitCount;
    Progress.DoneCount = walk.DoneCount;
    Observer.ShowOfficeProgress(Progress);
}

}  // namespace run

void ExecuteRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                std::stop_token stop) {
    status.WorkerRunning = true;
    status.WorkerResult = kResultNoRows;
    TRunOutcome outcome;
    bool noAnswer = false;
    try {
        run::TRun run(request, observer, status, stop);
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
