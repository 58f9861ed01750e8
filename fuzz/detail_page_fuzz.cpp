// The detail page walk, and the row it becomes.

#include <cstdint>

#include "common/page_lines.h"
#include "fuzz/fuzz_input.h"
#include "worker/csv_row.h"
#include "worker/detail_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    TPageLines page{std::string(fuzz::AsText(data, size))};
    TOfficeRecord record = NewOfficeRecord("https://127.0.0.1/p/search/dtl/300100001000/");
    WalkDetailPage(page, record);
    Text row = ComposeRow(record);
    // A row is one line whatever the page held.
    if (row.find_first_of("\r\n") != Text::npos) __builtin_trap();
    return 0;
}
