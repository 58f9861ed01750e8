// The offices of a run on their way from their lists to the file, and the run's hold while the
// site is away.

#include <algorithm>
#include <utility>

#include "common/pause.h"
#include "worker/detail_page.h"
#include "worker/run_driver.h"
#include "worker/site_forms.h"
#include "worker/station_list.h"

namespace mirrowin::run {

namespace {

bool IsFailure(TFetchFailure failure) {
    return failure != TFetchFailure::None && failure != TFetchFailure::Stopped;
}

}  // namespace

// An office of a list: its earlier row when the file it goes on with holds a complete one,
// else its pages, fetched now.
bool TRun::TakeOffice(const TOfficeLink& link, const TListWalk& walk) {
    if (link.Skipped) {
        ++Outcome.OfficesSkipped;
        ++PrefectureOf(walk).Skipped;
        return true;
    }
    TOfficeSlot& slot = Offices.emplace_back();
    const std::uint64_t number = slot.Number = ++OfficesTaken;
    slot.Url = link.Url;
    slot.Prefecture = walk.Prefecture;
    slot.Earlier = Output.TakeEarlierRow(OfficeIdOf(link.Url));
    if (slot.Earlier) slot.State = TOfficeSlot::Ready;
    DrainOffices();
    // Written, or on its way: handled. Not fetched, or cut short by the stop request: not.
    auto it = std::find_if(Offices.begin(), Offices.end(),
                           [number](const TOfficeSlot& s) { return s.Number == number; });
    return it == Offices.end() || it->State == TOfficeSlot::Held || it->State == TOfficeSlot::Ready;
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
            ReleaseHeldOffices(i);
            ++i;
        } else if (slot.State == TOfficeSlot::Held && Site.TakenForGone()) {
            if (!HoldForSite()) break;
            i = 0;
        } else {
            ++i;
        }
    }
    WriteReadyOffices();
}

// An office's detail page and its station list. A row that lacks what one of them holds would
// pass for complete in the file, and no resume would fetch it again: it is written as the row
// of a failed fetch instead, which a resume does fetch again.
void TRun::HarvestOffice(TOfficeSlot& slot) {
    slot.Record = NewOfficeRecord(slot.Url);
    TOfficeRecord& record = slot.Record;
    const TFetched page = FetchPage(slot.Url, kDetailPause);
    NoteFetch(page, slot.Prefecture);
    TFetchFailure stations = TFetchFailure::None;
    if (page.Page.Count() > 0) WalkDetailPage(page.Page, record, UserStop);
    if (!record[colLatitude].empty() && !record[colLongitude].empty() && !Stopped()) {
        const TFetched list =
            FetchPage(StationListUrl(Request.BaseUrl, record[colLatitude], record[colLongitude]),
                      kStationPause);
        NoteFetch(list, slot.Prefecture);
        stations = list.Result.Failure;
        record[colStations] = ReadStationNames(list.Page);
    }
    if (Stopped()) {
        slot.State = TOfficeSlot::Cut;
        return;
    }
    slot.Incomplete = IsFailure(page.Result.Failure) || IsFailure(stations);
    if (slot.Incomplete) record = NewOfficeRecord(slot.Url);
    slot.State = IsSiteFailure(page.Result.Failure) || IsSiteFailure(stations) ? TOfficeSlot::Held
                                                                               : TOfficeSlot::Ready;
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
            if (slot.Incomplete) ++Outcome.RowsIncomplete;
            for (std::size_t c = 0; c < slot.Record.size(); ++c) {
                if (HoldsValue(slot.Record[c])) ++Outcome.ColumnsFilled[c];
            }
        }
        ++Outcome.Prefectures[slot.Prefecture].Rows;
        Status.WorkerResult = kResultRows;
        Offices.pop_front();
    }
}

bool TRun::HasHeldOffices() const {
    return std::any_of(Offices.begin(), Offices.end(),
                       [](const TOfficeSlot& slot) { return slot.State == TOfficeSlot::Held; });
}

// Offices held before the office at before failed alone: their rows go to the file.
void TRun::ReleaseHeldOffices(std::size_t before) {
    for (std::size_t k = 0; k < before && k < Offices.size(); ++k) {
        if (Offices[k].State == TOfficeSlot::Held) Offices[k].State = TOfficeSlot::Ready;
    }
}

bool TRun::HoldForSite() {
    const std::optional<milliseconds> wait = Site.NextWait();
    if (!wait) {
        Fail(TRunError::SiteStopped, "the site stopped answering");
        return false;
    }
    Observer.ShowSiteWait(Progress, Scaled(*wait));
    if (!PauseFor(Scaled(*wait), UserStop)) return false;
    // The site is asked again, for the offices held first, in list order.
    for (TOfficeSlot& slot : Offices) {
        if (slot.State == TOfficeSlot::Held) slot.State = TOfficeSlot::ToFetch;
    }
    return true;
}

// The last requests of the run found no usable answer, so whether they failed alone or the
// site went away is not known yet: the run holds, asks the site whether it answers at all (and
// holds on while it does not, up to the limit of its waits), then asks for those offices
// again. Any that fail once more, while the site answers, failed alone: they get the rows of
// failed fetches.
void TRun::AskAgainForHeldOffices() {
    while (HasHeldOffices() && !Stopped()) {
        if (!HoldForSite()) return;
        while (!SiteAnswersAgain()) {
            if (Stopped() || !HoldForSite()) return;
        }
        DrainOffices();
        if (HasHeldOffices() && !Stopped()) {
            ReleaseHeldOffices(Offices.size());
            WriteReadyOffices();
        }
    }
}

// Asks the site for the last list page read, which it answered before.
bool TRun::SiteAnswersAgain() {
    if (LastListPage.empty()) return false;
    const TFetched probe = FetchPage(LastListPage, kListPause);
    NoteFetch(probe, kNoPrefecture);
    return probe.Result.Stored;
}

// The run's end: offices held while the site still seemed to answer failed alone and get the
// rows of failed fetches; those held while it was taken for gone, never fetched, or cut short
// by the stop request get none.
void TRun::EndOffices() {
    if (!Site.TakenForGone()) ReleaseHeldOffices(Offices.size());
    std::erase_if(Offices,
                  [](const TOfficeSlot& slot) { return slot.State != TOfficeSlot::Ready; });
    WriteReadyOffices();
}

}  // namespace mirrowin::run
