#pragma once

// The CSV file's lines, in code page 932 and without their line end.

#include <string_view>

#include "common/text.h"
#include "worker/detail_page.h"

namespace mirrowin {

// The header: 24 quoted column names joined by commas, 353 bytes.
const Text& CsvHeader();

// One office's row: every column quoted (a double quote inside doubled), an empty column
// written as "－", and a comma after every field, the last one included.
Text ComposeRow(const TOfficeRecord& record);

}  // namespace mirrowin
