// The post.ini reader on any file content, and the writer on top of it: whatever the file held,
// the value just written is the value read back, and the selection has one tick per item.

#include <cstdint>
#include <string>
#include <vector>

#include "app/selection_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    constexpr std::size_t kItems = 47;
    std::string_view content = fuzz::AsText(data, size);
    std::optional<std::string> area = ReadIniString(content, kSelectionSection, kSelectionKey);
    std::vector<bool> ticked = ParseSelection(area.value_or(""), kItems);
    if (ticked.size() != kItems) __builtin_trap();
    std::string value = FormatSelection(ticked);
    if (value.size() != kItems) __builtin_trap();

    std::string updated = WriteIniString(content, kSelectionSection, kSelectionKey, value);
    std::optional<std::string> back = ReadIniString(updated, kSelectionSection, kSelectionKey);
    if (!back || *back != value) __builtin_trap();
    return 0;
}
