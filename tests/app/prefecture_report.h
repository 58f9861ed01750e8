#pragma once

// A prefecture's record as a run leaves it, for the tests of what the window tells of a run.

#include <cstddef>

#include "worker/prefectures.h"
#include "worker/run_report.h"

namespace mirrowin::test {

inline TPrefectureReport Prefecture(int number, int reported, int handled, TListEnd end,
                                    int listPages = 1) {
    TPrefectureReport report;
    report.Number = number;
    report.Name = PrefectureNames()[static_cast<std::size_t>(number - 1)];
    report.Reported = reported;
    report.Handled = handled;
    report.End = end;
    report.ListPages = listPages;
    return report;
}

}  // namespace mirrowin::test
