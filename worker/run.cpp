#include "worker/run.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "common/path_text.h"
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
      Downloader(DownloadSettingsFor(request)),
      Site(request.OutageLimit),
      Output(request) {}

void TSiteState::Note(const TFetchResult& result) {
    if (IsSiteFailure(result.Failure)) {
        ++Streak;
    } else if (result.Stored) {
        // The site answers: whatever failed before failed alone.
        Streak = 0;
        AnsweredOnce = true;
        Waits.Reset();
    }
}

void TRun::Fail(TRunError error, std::string text) {
    if (Outcome.Error == TRunError::None) {
        Outcome.Error = error;
        Outcome.ErrorText = std::move(text);
    }
    Failed = true;
}

void TRun::RunAreas() {
    if (const TRunError error = Output.Open(); error != TRunError::None) {
        Fail(error, Output.Error());
        return;
    }
    Progress.TotalAreas = static_cast<int>(Request.Prefectures.size());
    Observer.InitProgress(Progress);
    for (std::size_t i = 0; i < Request.Prefectures.size() && !Stopped(); ++i) {
        TListWalk walk = StartPrefecture(i);
        WalkList(walk);
    }
    AskAgainForHeldOffices();
    EndOffices();
    FinishOutput();
}

TListWalk TRun::StartPrefecture(std::size_t index) {
    const TPrefecturePick& prefecture = Request.Prefectures[index];
    Progress.PrefectureIndex = static_cast<int>(index) + 1;
    Progress.AreaName = prefecture.Name;
    Progress.HitCount = 0;
    Progress.DoneCount = 0;
    Observer.StepProgress(Progress);
    TPrefectureReport& report = Outcome.Prefectures.emplace_back();
    report.Number = prefecture.Number;
    report.Name = prefecture.Name;
    TListWalk walk;
    walk.Prefecture = index;
    walk.PageUrl = SearchListUrl(Request.BaseUrl, EncodeKeyword(prefecture.Name));
    return walk;
}

// The file ends as the run went: a run that never reached the site leaves an earlier file
// exactly as it was, one that was cut short writes no file without rows in its place.
void TRun::FinishOutput() {
    TRunOutput::EEnd end = TRunOutput::EEnd::Whole;
    if (Outcome.Error == TRunError::Unreachable) {
        end = TRunOutput::EEnd::Untouched;
    } else if (Stopped()) {
        end = TRunOutput::EEnd::Cut;
    }
    if (!Output.Finish(end)) Fail(TRunError::CsvWrite, Output.Error());
    Outcome.RowsKept = Output.RowsKept();
    Outcome.RowsKeptAtEnd = Output.RowsKeptAtEnd();
}

TFetched TRun::FetchPage(const std::string& url, milliseconds pause) {
    TFetched fetched;
    fetched.Result = Downloader.DownloadToFile(url, Request.TempFileName, UserStop);
    Pause(pause);
    // A failed fetch leaves no file: the page reads as empty rather than as the previous
    // request's answer.
    if (fetched.Result.Stored) fetched.Page.LoadFromFile(Request.TempFileName);
    return fetched;
}

void TRun::NoteFetch(const TFetched& fetched, std::size_t prefecture) {
    const TFetchResult& result = fetched.Result;
    switch (result.Failure) {
        case TFetchFailure::LocalFile:
            // Nothing is wrong with the site: every further page would fail the same way.
            Fail(TRunError::TempFile, "cannot write the download file " +
                                          PathToUtf8(Request.TempFileName) + ": " + result.Detail);
            return;
        case TFetchFailure::Setup:
            Fail(TRunError::Internal, result.Detail);
            return;
        default:
            break;
    }
    ++Outcome.Requests;
    if (result.GotAnswer) ++Outcome.RequestsAnswered;
    if (!result.Stored && result.Failure != TFetchFailure::Stopped) {
        ++Outcome.RequestsFailed;
        if (prefecture < Outcome.Prefectures.size()) {
            ++Outcome.Prefectures[prefecture].RequestsFailed;
        }
    }
    Site.Note(result);
}

// A prefecture's list, page after page: the first page gives the count, and each page's
// offices are handled before its next link is followed, until the count is reached or the
// pages end.
void TRun::WalkList(TListWalk& walk) {
    while (std::optional<TListPage> page = ReadListPage(walk)) {
        TPrefectureReport& report = PrefectureOf(walk);
        for (const TOfficeLink& link : page->Links) {
            if (!TakeOffice(link, walk)) break;
            report.Handled = ++walk.DoneCount;
            ShowProgressOf(walk);
            if (Stopped()) break;
        }
        if (walk.DoneCount >= walk.HitCount) {
            report.End = TListEnd::Complete;
            return;
        }
        if (Stopped()) {
            report.End = StopEnd();
            return;
        }
        std::variant<std::string, TListEnd> next = NextListPage(walk, page->NextHref);
        if (const TListEnd* end = std::get_if<TListEnd>(&next)) {
            report.End = *end;
            return;
        }
        walk.PageUrl = std::move(std::get<std::string>(next));
    }
}

// The walk's next page, with what its offices need; nothing when the walk ends here. A list
// page gates the offices on it and every page after it: when it cannot be fetched because the
// site does not answer, the run holds until the site is back, takes up the offices it held,
// and asks for the page again. A page that fails again while the site answers its other pages
// failed alone, and ends the walk.
std::optional<TListPage> TRun::ReadListPage(TListWalk& walk) {
    TPrefectureReport& report = PrefectureOf(walk);
    // The first page is followed by the pause, a further page preceded by it.
    if (!walk.FirstPage) Pause(kListPause);
    for (bool askedAgain = false; !Stopped(); askedAgain = true) {
        TFetched fetched =
            FetchPage(walk.PageUrl, walk.FirstPage ? kListPause : milliseconds::zero());
        NoteFetch(fetched, walk.Prefecture);
        const TFetchFailure failure = fetched.Result.Failure;
        if (failure == TFetchFailure::None) return TakeListPage(walk, fetched.Page);
        if (Stopped()) break;
        if (!Site.Answered()) {
            // Nothing has ever come back: the site is not there, or not for us.
            Fail(TRunError::Unreachable, "the site could not be reached: " + fetched.Result.Detail);
            break;
        }
        if (!IsSiteFailure(failure) || (askedAgain && SiteAnswersAgain())) {
            report.End = TListEnd::PageFailed;
            if (walk.FirstPage) ShowProgressOf(walk);
            return std::nullopt;
        }
        if (!HoldForSite()) break;
        DrainOffices();
    }
    report.End = StopEnd();
    if (walk.FirstPage) ShowProgressOf(walk);
    return std::nullopt;
}

// The offices of a page just read, and for the first page the count it reports.
std::optional<TListPage> TRun::TakeListPage(TListWalk& walk, const TPageLines& page) {
    TPrefectureReport& report = PrefectureOf(walk);
    ++report.ListPages;
    LastListPage = walk.PageUrl;
    if (walk.FirstPage) {
        walk.FirstPage = false;
        walk.HitCount = ReadHitCount(page, UserStop);
        report.Reported = walk.HitCount;
        report.End = TListEnd::Complete;
        if (std::optional<TUrl> first = ParseUrl(walk.PageUrl)) walk.Read.insert(first->Address);
        if (walk.HitCount <= 0 || Stopped()) {
            if (walk.HitCount > 0) report.End = StopEnd();
            ShowProgressOf(walk);
            return std::nullopt;
        }
    }
    return TListPage{ListOfficeLinks(page, walk.HitCount - walk.DoneCount,
                                     Request.Prefectures[walk.Prefecture].Name),
                     FindNextPageHref(page)};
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

bool LacksPages(const TRunOutcome& outcome) {
    return outcome.RowsIncomplete > 0 ||
           std::any_of(outcome.Prefectures.begin(), outcome.Prefectures.end(),
                       [](const TPrefectureReport& p) { return p.End == TListEnd::PageFailed; });
}

void ExecuteRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                std::stop_token stop) {
    status.WorkerRunning = true;
    status.WorkerResult = kResultNoRows;
    TRunOutcome outcome;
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
    } catch (const std::exception& e) {
        // Setting up the run failed (no memory, no network library): a failed run all the same.
        outcome.Error = TRunError::Internal;
        outcome.ErrorText = e.what();
    }
    std::error_code ec;
    std::filesystem::remove(request.TempFileName, ec);
    outcome.Stopped = stop.stop_requested();
    if (outcome.Error == TRunError::Unreachable && status.WorkerResult == kResultNoRows) {
        status.WorkerResult = kResultUnreachable;
    }
    outcome.WorkerResult = status.WorkerResult;
    status.WorkerRunning = false;
    try {
        observer.FinishRun(outcome);
    } catch (...) {
        // The front end's own failure; nothing is left for the worker to do.
    }
}

}  // namespace mirrowin
