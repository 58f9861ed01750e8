/*
 * Gives each way a prefecture's list walk can end a report key and an English reason, and judges
 * from the counts whether a prefecture fell short or a column looks unfilled by the site.
 */
#include "worker/run_report.h"

namespace mirrowin {

namespace {

struct TListEndWords {
    TListEnd End;
    std::string_view Key;
    std::string_view Text;
};

// Looked up by value, so the order of entries is free; Complete is the one entry with empty text.
constexpr std::array<TListEndWords, 8> kListEnds{{
    {TListEnd::Complete, "complete", ""},
    {TListEnd::NoNextPage, "no_next_page", "the list pages ended early"},
    {TListEnd::NextPageOffSite, "next_page_off_site",
     "the next page's link leads off the site's list"},
    {TListEnd::NextPageRepeated, "next_page_repeated",
     "the next page's link leads back to a page already read"},
    {TListEnd::PageLimit, "page_limit", "the list has more pages than the limit"},
    {TListEnd::PageFailed, "page_failed", "a list page could not be fetched"},
    {TListEnd::Stopped, "stopped", "the run was stopped"},
    {TListEnd::RunFailed, "run_failed", "an error ended the run"},
}};

const TListEndWords& WordsOf(TListEnd end) noexcept {
    for (const TListEndWords& words : kListEnds) {
        if (words.End == end) return words;
    }
    // A value missing from the table gets the Complete entry.
    return kListEnds.front();
}

}  // namespace

std::string_view ListEndText(TListEnd end) noexcept { return WordsOf(end).Text; }

std::string_view ListEndKey(TListEnd end) noexcept { return WordsOf(end).Key; }

bool ListNotFetched(const TPrefectureReport& prefecture) noexcept {
    // PageFailed with no list page read: the first page itself never came.
    return prefecture.End == TListEnd::PageFailed && prefecture.ListPages == 0;
}

bool FellShort(const TPrefectureReport& prefecture) noexcept {
    // For example, Reported 40 and Handled 38 fell short.
    return ListNotFetched(prefecture) || prefecture.Handled < prefecture.Reported;
}

std::vector<int> ColumnsEmptyInEveryRow(long rows, const std::array<long, kColumnCount>& filled) {
    static constexpr std::array<TColumn, 8> kAlwaysFilled{
        colName,     colPostalCode, colAddress,  colPhone1,
        colServices, colPostHours,  colLatitude, colLongitude,
    };
    std::vector<int> empty;
    // For example, 25 rows with filled[colPhone1] at 0 give colPhone1; 19 rows give an empty
    // result whatever the counts.
    if (rows < kSuspectRowMinimum) return empty;
    for (TColumn column : kAlwaysFilled) {
        if (filled[static_cast<std::size_t>(column)] == 0) empty.push_back(column);
    }
    return empty;
}

}  // namespace mirrowin
