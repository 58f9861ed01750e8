#pragma once

// What a run could not collect, prefecture by prefecture, and what its rows hold: the record a
// front end shows after the run so that a short or hollow result never passes for a whole one.

#include <array>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "worker/csv_row.h"

namespace mirrowin {

// A prefecture's list is read page by page up to this many pages, unless a run asks for fewer.
inline constexpr int kMaxListPages = 1000;

// How the walk over a prefecture's list pages ended.
enum class TListEnd {
    Complete,          // every office the first page reports was handled, or none was reported
    NoNextPage,        // a page without a next link came before the reported count was reached
    NextPageOffSite,   // the next link leads away from the site's search list
    NextPageRepeated,  // the next link leads to a page of the list already read
    PageLimit,         // the page limit was reached
    PageFailed,        // a further page could not be fetched, even after its retries
    Stopped,           // the user's stop request
    RunFailed,         // an error ended the run (the CSV file could not be written, ...)
};

struct TPrefectureReport {
    int Number = 0;    // 1-based place in the list of 47
    Text Name;         // code page 932
    int Reported = 0;  // offices the first list page reports
    int Handled = 0;   // offices handled, those left out by the 京都府 rule included
    int Skipped = 0;   // offices left out by the 京都府 rule
    long Rows = 0;
    int ListPages = 0;  // list pages read
    long RequestsFailed = 0;
    TListEnd End = TListEnd::Complete;
};

// Why a walk ended short, in a few English words ("the list pages ended early"); empty for
// Complete.
std::string_view ListEndText(TListEnd end) noexcept;
// A short name of how a walk ended, for programs that read a report ("page_failed").
std::string_view ListEndKey(TListEnd end) noexcept;

// The prefecture's list gave fewer offices than it reported, or could not be fetched at all
// (its first page never came: it reported nothing, and lacks everything).
bool FellShort(const TPrefectureReport& prefecture) noexcept;
bool ListNotFetched(const TPrefectureReport& prefecture) noexcept;

// A run of at least this many rows is long enough to tell a column the site no longer fills.
inline constexpr long kSuspectRowMinimum = 20;

// The columns that every office's page fills (name, postal code, address, first telephone
// number, services, the postal counter's hours, latitude, longitude) which hold no value in
// any of rows rows, given how many rows hold a value in each column. Empty for fewer than
// kSuspectRowMinimum rows. 0-based column indexes, in column order.
std::vector<int> ColumnsEmptyInEveryRow(long rows, const std::array<long, kColumnCount>& filled);

}  // namespace mirrowin
