#pragma once

// Reading an office's detail page into its record of 24 columns. Pure: the caller fetches
// the page, asks for the stations and writes the row.

#include <array>
#include <stop_token>
#include <string_view>

#include "common/page_lines.h"
#include "common/text.h"

namespace mirrowin {

inline constexpr int kColumnCount = 24;

// Column n of the CSV file is element n - 1.
using TOfficeRecord = std::array<Text, kColumnCount>;

enum TColumn : int {
    colOfficeId = 0,
    colName = 1,
    colReading = 2,
    colBankName = 3,
    colBankReading = 4,
    colPostalCode = 5,
    colAddress = 6,
    colPhone1 = 7,
    colPhone2 = 8,
    colPhone3 = 9,
    colFax = 10,
    colStations = 11,
    colServices = 12,
    colCashless = 13,
    colPostHours = 14,
    colYuuyuuHours = 15,
    colSavingsHours = 16,
    colAtmHours = 17,
    colInsuranceHours = 18,
    colParking = 19,
    colRemarks = 20,
    colLatitude = 21,
    colLongitude = 22,
    colDetailUrl = 23,
};

// A record with every column empty but the detail page address and the identifier (the last
// non-empty "/"-separated item of the address).
TOfficeRecord NewOfficeRecord(std::string_view detailUrl);

// Walks the page from top to bottom and fills the record's columns (all but the stations).
// The walk ends early at the notice cell of a page and when stop is requested.
void WalkDetailPage(const TPageLines& page, TOfficeRecord& record, std::stop_token stop = {});

}  // namespace mirrowin
