#pragma once

// Reading an office's detail page into its record of 24 columns. Pure: the caller fetches
// the page, asks for the stations and writes the row.

#include <stop_token>
#include <string_view>

#include "common/page_lines.h"
#include "common/text.h"
#include "worker/csv_row.h"

namespace mirrowin {

// The office's identifier: the last non-empty "/"-separated item of its detail page address.
Text OfficeIdOf(std::string_view detailUrl);

// A record with every column empty but the detail page address and the identifier.
TOfficeRecord NewOfficeRecord(std::string_view detailUrl);

// Walks the page from top to bottom and fills the record's columns (all but the stations).
// The walk ends early at the notice cell of a page and when stop is requested.
void WalkDetailPage(const TPageLines& page, TOfficeRecord& record, std::stop_token stop = {});

}  // namespace mirrowin
