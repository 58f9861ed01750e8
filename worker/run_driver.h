#pragma once

// The inside of a run (ExecuteRun). It reads top to bottom: the prefectures in order, each
// one's list page by page, each page's offices in list order on their way to the file. When
// the site stops answering, the run holds there, in the step it was taking, and takes up what
// it held once the site answers again: nothing is walked twice and nothing is put back by
// hand. Used by worker/run.cpp and worker/run_offices.cpp only; everything runs on the worker
// thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/download.h"
#include "common/page_lines.h"
#include "worker/earlier_file.h"
#include "worker/run.h"
#include "worker/run_output.h"
#include "worker/search_list.h"
#include "worker/site_waits.h"

namespace mirrowin::run {

using std::chrono::milliseconds;

inline constexpr milliseconds kListPause{300};
inline constexpr milliseconds kDetailPause{500};
inline constexpr milliseconds kStationPause{500};

// A request made for no one prefecture (the run asking whether the site answers).
inline constexpr std::size_t kNoPrefecture = SIZE_MAX;

// One office taken from a list, on its way to the file.
struct TOfficeSlot {
    enum EState {
        ToFetch,  // taken, not fetched yet (or to be fetched again after the site came back)
        Held,     // fetched while the site did not answer: its row waits for what comes next
        Ready,    // its row can go to the file
        Cut,      // the stop request came while it was fetched: it gets no row
    };
    std::uint64_t Number = 0;  // in the order offices are taken
    std::string Url;
    std::size_t Prefecture = 0;  // the prefecture it was listed for
    EState State = ToFetch;
    bool Incomplete = false;               // a page of its own could not be fetched
    TOfficeRecord Record;                  // once fetched
    const TEarlierRow* Earlier = nullptr;  // an earlier complete row kept for it instead
};

// Where the walk over one prefecture's list pages stands.
struct TListWalk {
    std::size_t Prefecture = 0;            // its place in the run and in Outcome.Prefectures
    std::string PageUrl;                   // the next page to read
    bool FirstPage = true;                 // that page is the first one, which gives the count
    std::unordered_set<std::string> Read;  // the pages read, by their full address
    int HitCount = 0;
    int DoneCount = 0;
};

// What a list page gives its walk: its offices, and the link to the next page.
struct TListPage {
    std::vector<TOfficeLink> Links;
    std::optional<std::string> NextHref;
};

// A page fetched: what the download said, and the lines that came back (none after a failure).
struct TFetched {
    TFetchResult Result;
    TPageLines Page;
};

// Whether the site answers, as the run's requests find it: several requests in a row without
// a usable answer, from a site that answered before, take it for gone, and the waits for it
// grow until it answers again or they reach their limit.
class TSiteState {
  public:
    explicit TSiteState(milliseconds outageLimit) : Waits(outageLimit) {}

    void Note(const TFetchResult& result);
    // Some request of the run stored an answer.
    bool Answered() const noexcept { return AnsweredOnce; }
    bool TakenForGone() const noexcept { return AnsweredOnce && Streak >= kOutageStreak; }
    // The next wait for the site, or nothing when the waits have reached their limit.
    std::optional<milliseconds> NextWait() { return Waits.Next(); }

  private:
    TSiteWaits Waits;
    int Streak = 0;  // requests in a row without a usable answer
    bool AnsweredOnce = false;
};

class TRun {
  public:
    TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
         std::stop_token stop);

    void RunAreas();

    TRunOutcome Outcome;

  private:
    // The user's stop request, or a failure that ends the run.
    bool Stopped() const { return Failed || UserStop.stop_requested(); }
    milliseconds Scaled(milliseconds base) const {
        return milliseconds(
            static_cast<long long>(static_cast<double>(base.count()) * Request.PauseScale));
    }
    void Pause(milliseconds base) { PauseFor(Scaled(base), UserStop); }
    void Fail(TRunError error, std::string text);
    TListEnd StopEnd() const {
        return Outcome.Error == TRunError::None ? TListEnd::Stopped : TListEnd::RunFailed;
    }
    TPrefectureReport& PrefectureOf(const TListWalk& walk) {
        return Outcome.Prefectures[walk.Prefecture];
    }

    // The pages (run.cpp).
    // Fetches url into the temporary file, pauses, and reads back what arrived.
    TFetched FetchPage(const std::string& url, milliseconds pause);
    // Counts a fetch made for a prefecture, and what it tells of the site.
    void NoteFetch(const TFetched& fetched, std::size_t prefecture);
    TListWalk StartPrefecture(std::size_t index);
    void WalkList(TListWalk& walk);
    std::optional<TListPage> ReadListPage(TListWalk& walk);
    std::optional<TListPage> TakeListPage(TListWalk& walk, const TPageLines& page);
    std::variant<std::string, TListEnd> NextListPage(TListWalk& walk,
                                                     const std::optional<std::string>& href);
    void ShowProgressOf(const TListWalk& walk);
    void FinishOutput();

    // The offices and the site's outages (run_offices.cpp).
    // Takes a listed office and fetches what is to be fetched; false when the stop request
    // came before its row was made.
    bool TakeOffice(const TOfficeLink& link, const TListWalk& walk);
    void DrainOffices();
    void HarvestOffice(TOfficeSlot& slot);
    void WriteReadyOffices();
    bool HasHeldOffices() const;
    void ReleaseHeldOffices(std::size_t before);
    // Waits the next of the growing waits, then takes up the offices held: false when the run
    // ends instead (the waits reached their limit, or the stop request came).
    bool HoldForSite();
    // The run's last requests found no answer: before it ends, the site is asked again.
    void AskAgainForHeldOffices();
    bool SiteAnswersAgain();
    void EndOffices();

    const TRunRequest& Request;
    TRunObserver& Observer;
    TWorkerStatus& Status;
    // The user's stop request cuts downloads and pauses short; a failure is noted between the
    // steps, where nothing is under way. (No stop_callback joins the two: destroying one while
    // the request runs it can wait forever with the MinGW-w64 runtime the Windows build uses.)
    std::stop_token UserStop;
    bool Failed = false;
    TDownloader Downloader;
    TSiteState Site;
    TRunOutput Output;
    TRunProgress Progress;
    std::deque<TOfficeSlot> Offices;  // taken and not yet in the file
    std::uint64_t OfficesTaken = 0;
    std::string LastListPage;  // the address of the last list page read
};

}  // namespace mirrowin::run
