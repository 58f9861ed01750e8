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

// An office of a list: its earlier row when the file it goes on with holds a complete one,
// else its pages, fetched now.
void TRun::TakeOffice(const std::string& url, std::size_t prefecture) {
    TOfficeSlot& slot = Offices.emplace_back();
    slot.Url = url;
    slot.Prefecture = prefecture;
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
    FetchPrefecture = slot.Prefecture;
    slot.Record = NewOfficeRecord(slot.Url);
    TOfficeRecord& record = slot.Record;
    const TFetchFailure page = FetchPage(slot.Url, kDetailPause);
    TFetchFailure stations = TFetchFailure::None;
    if (Page.Count() > 0) WalkDetailPage(Page, record, Stop.get_token());
    if (!record[colLatitude].empty() && !record[colLongitude].empty() && !Stopped()) {
        record[colStations] =
            FindNearestStations(record[colLatitude], record[colLongitude], stations);
    }
    auto failed = [](TFetchFailure f) {
        return f != TFetchFailure::None && f != TFetchFailure::Stopped;
    };
    slot.Incomplete = failed(page) || failed(stations);
    slot.State =
        IsSiteFailure(page) || IsSiteFailure(stations) ? TOfficeSlot::Held : TOfficeSlot::Ready;
}

Text TRun::FindNearestStations(std::string_view latitude, std::string_view longitude,
                               TFetchFailure& failure) {
    failure = FetchPage(StationListUrl(Request.BaseUrl, latitude, longitude), kStationPause);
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

void TRun::TakeUpAfterOutage() {
    // Taken out first: the first answer that comes back would give them up as failures of
    // their own.
    std::vector<TListWalk> walks = std::exchange(HeldWalks, {});
    for (TOfficeSlot& slot : Offices) {
        if (slot.State == TOfficeSlot::Held) slot.State = TOfficeSlot::ToFetch;
    }
    const TRunProgress shown = Progress;
    const std::size_t fetchPrefecture = FetchPrefecture;
    DrainOffices();
    for (TListWalk& walk : walks) {
        if (Stopped()) break;
        WalkList(walk);
    }
    Progress = shown;
    FetchPrefecture = fetchPrefecture;
}

}  // namespace mirrowin::run
