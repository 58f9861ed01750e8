#pragma once

// The inside of a run (ExecuteRun): the driver that walks the prefectures' list pages, takes
// their offices in list order to the file, and holds while the site is away. Used by
// worker/run.cpp and worker/run_offices.cpp only; everything runs on the worker thread.

#include <chrono>
#include <deque>
#include <functional>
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

// One office taken from a list, on its way to the file.
struct TOfficeSlot {
    enum EState {
        ToFetch,  // taken, not fetched yet (or to be fetched again after an outage)
        Held,     // fetched while the site did not answer: its row waits for what comes next
        Ready,    // its row can go to the file
    };
    std::string Url;
    std::size_t Prefecture = 0;  // the prefecture it was listed for
    EState State = ToFetch;
    bool Incomplete = false;               // a page of its own could not be fetched
    TOfficeRecord Record;                  // once fetched
    const TEarlierRow* Earlier = nullptr;  // an earlier complete row kept for it instead
};

// Where the walk over one prefecture's list pages stands, so that it can be taken up again
// when a list page failed while the site was going away.
struct TListWalk {
    std::size_t Prefecture = 0;  // the prefecture: its place in the run and in Outcome.Prefectures
    std::string PageUrl;         // the next page to read
    bool FirstPage = true;       // that page is the first one, which gives the count
    std::unordered_set<std::string> Read;  // the pages read, by their full address
    int HitCount = 0;
    int DoneCount = 0;
};

class TRun {
  public:
    TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
         std::stop_token stop);

    void RunAreas();

    TRunOutcome Outcome;

  private:
    bool Stopped() const { return Stop.get_token().stop_requested(); }
    milliseconds Scaled(milliseconds base) const {
        return milliseconds(
            static_cast<long long>(static_cast<double>(base.count()) * Request.PauseScale));
    }
    void Pause(milliseconds base) { PauseFor(Scaled(base), Stop.get_token()); }
    void Fail(TRunError error, std::string text);
    TListEnd StopEnd() const {
        return Outcome.Error == TRunError::None ? TListEnd::Stopped : TListEnd::RunFailed;
    }
    TPrefectureReport& PrefectureOf(const TListWalk& walk) {
        return Outcome.Prefectures[walk.Prefecture];
    }

    // The pages (run.cpp).
    // Fetches url into the temporary file, pauses, and reads what arrived into Page (empty
    // when nothing could be fetched), counting the request for the prefecture FetchPrefecture.
    TFetchFailure FetchPage(const std::string& url, milliseconds pause);
    TFetchFailure FetchListPage(const std::string& url, milliseconds pause);
    void StartPrefecture(std::size_t index);
    void WalkList(TListWalk& walk);
    bool ReadListPage(TListWalk& walk);
    void WalkOfficeLinks(const std::vector<TOfficeLink>& links, TListWalk& walk);
    std::variant<std::string, TListEnd> NextListPage(TListWalk& walk,
                                                     const std::optional<std::string>& href);
    void ShowProgressOf(const TListWalk& walk);

    // The offices and the site's outages (run_offices.cpp).
    void TakeOffice(const std::string& url, std::size_t prefecture);
    void DrainOffices();
    void HarvestOffice(TOfficeSlot& slot);
    Text FindNearestStations(std::string_view latitude, std::string_view longitude,
                             TFetchFailure& failure);
    void WriteReadyOffices();
    void EndOffices();
    // Several requests in a row without a usable answer, from a site that answered before:
    // the site is taken for gone, and the run holds instead of writing rows of failed fetches.
    bool SiteTakenForGone() const { return SiteAnswered && Streak >= kOutageStreak; }
    // Waits the next of the growing waits; false when the run ends instead (the waits reached
    // their limit, or the stop request came).
    bool HoldThroughOutage();
    // The site is back: the offices held are fetched again, then the lists whose page failed
    // while it was going away are taken up where they stopped, all in list order.
    void TakeUpAfterOutage();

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
    std::deque<TOfficeSlot> Offices;   // taken and not yet in the file
    std::vector<TListWalk> HeldWalks;  // lists whose page failed in the current streak
    std::size_t FetchPrefecture = 0;   // the prefecture the request under way is for
    int Streak = 0;                    // requests in a row without a usable answer
    bool SiteAnswered = false;         // some request of the run stored an answer
};

}  // namespace mirrowin::run
