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
// written as "－", and a comma after every field, the last one included (the code page 932
// file's own form, which Excel users' files keep).
Text ComposeRow(const TOfficeRecord& record);

// A row of ComposeRow without the comma after its last field: the form of the UTF-8 file,
// whose readers (pandas, R) take a row of one field more than its header for one with an index.
std::string_view WithoutTrailingComma(std::string_view row) noexcept;

// Appends field to row as ComposeRow writes a field: quoted, a double quote inside doubled, then
// a comma. An empty field stays empty; for lines of other files in the same form.
void AppendQuotedField(std::string& row, std::string_view field);

// Whether a column of a record reaches the file with a value, not as the "－" of an empty one.
bool HoldsValue(std::string_view field) noexcept;

// The fields of a row as ComposeRow writes it (24 quoted fields joined by commas, a double quote
// inside doubled, with or without a comma after the last), unquoted; nothing when the line is
// not such a row. Works on code page 932 and on UTF-8 alike: neither has a double quote or a
// comma inside a character.
std::optional<std::vector<std::string>> SplitRow(std::string_view row);

// Column column (0-based) of a row that SplitRow takes, unquoted: one column of many rows
// read without splitting each into 24 strings. Of a line that is no such row, what it holds
// up to where it stops being one.
std::string FieldOfRow(std::string_view row, int column);

}  // namespace mirrowin
