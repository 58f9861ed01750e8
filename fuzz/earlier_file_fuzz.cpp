// The reader of an earlier CSV file on any content: it refuses with a reason or reads rows that
// lie inside what it takes as whole, each a row of 24 fields whose identifier it reports.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "worker/csv_row.h"
#include "worker/earlier_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    const std::string_view content = fuzz::AsText(data, size);
    std::string error;
    const std::optional<TEarlierFile> file = ParseEarlierFile(content, error);
    if (!file) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (file->ValidLength > content.size()) __builtin_trap();
    if (file->LastRowUnended && file->Rows.empty()) __builtin_trap();
    std::uint64_t previousEnd = 0;
    for (const TEarlierRow& row : file->Rows) {
        const std::uint64_t end = row.Place.Offset + row.Place.Length;
        if (row.Place.Offset < previousEnd || end > file->ValidLength) __builtin_trap();
        const std::optional<std::vector<std::string>> fields =
            SplitRow(content.substr(row.Place.Offset, row.Place.Length));
        if (!fields || (*fields)[colOfficeId] != row.Id) __builtin_trap();
        previousEnd = end;
    }
    return 0;
}
