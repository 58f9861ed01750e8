#pragma once

// An office's record of 24 columns and the CSV file's lines made from it, in code page 932 and
// without their line end.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The column names of the header, in UTF-8 for the front ends' messages.
const std::array<std::string_view, kColumnCount>& ColumnNamesUtf8() noexcept;

// The header: the 24 column names, quoted and joined by commas, 353 bytes.
const Text& CsvHeader();

// One office's row: every column quoted (a double quote inside doubled), an empty column
// written as "－", and a comma after every field, the last one included.
Text ComposeRow(const TOfficeRecord& record);

// Whether a column of a record reaches the file with a value, not as the "－" of an empty one.
bool HoldsValue(std::string_view field) noexcept;

// The fields of a row as ComposeRow writes it (24 quoted fields, each followed by a comma, a
// double quote inside doubled), unquoted; nothing when the line is not such a row. Works on
// code page 932 and on UTF-8 alike: neither has a double quote or a comma inside a character.
std::optional<std::vector<std::string>> SplitRow(std::string_view row);

}  // namespace mirrowin
