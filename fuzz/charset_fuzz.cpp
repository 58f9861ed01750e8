// EucToNative and FoldFullWidth on any bytes, and the text helpers on what they give.

#include <cstdint>

#include "common/charset.h"
#include "common/text.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    std::string_view euc = fuzz::AsText(data, size);
    Text native = EucToNative(euc);
    if (native.find('\0') != Text::npos) __builtin_trap();
    Text folded = FoldFullWidth(native);
    if (folded.size() > native.size()) __builtin_trap();
    (void)NativeToUtf8(folded);
    (void)NativeToEuc(native);
    (void)RemoveAll(native, "&nbsp;");
    (void)Find(native, "\x81\x41");
    return 0;
}
