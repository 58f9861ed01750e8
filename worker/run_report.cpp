#include "worker/run_report.h"

namespace mirrowin {

std::string_view ListEndText(TListEnd end) noexcept {
    switch (end) {
        case TListEnd::Complete:
            return {};
        case TListEnd::NoNextPage:
            return "the list pages ended early";
        case TListEnd::NextPageOffSite:
            return "the next page's link leads off the site's list";
        case TListEnd::NextPageRepeated:
            return "the next page's link leads back to a page already read";
        case TListEnd::PageLimit:
            return "the list has more pages than the limit";
        case TListEnd::PageFailed:
            return "a list page could not be fetched";
        case TListEnd::Stopped:
            return "the run was stopped";
        case TListEnd::RunFailed:
            return "an error ended the run";
    }
    return {};
}

std::vector<int> ColumnsEmptyInEveryRow(long rows, const std::array<long, kColumnCount>& filled) {
    static constexpr std::array<TColumn, 8> kAlwaysFilled{
        colName,     colPostalCode, colAddress,  colPhone1,
        colServices, colPostHours,  colLatitude, colLongitude,
    };
    std::vector<int> empty;
    if (rows < kSuspectRowMinimum) return empty;
    for (TColumn column : kAlwaysFilled) {
        if (filled[static_cast<std::size_t>(column)] == 0) empty.push_back(column);
    }
    return empty;
}

}  // namespace mirrowin
