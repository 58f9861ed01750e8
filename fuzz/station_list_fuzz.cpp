// The station list answer.

#include <cstdint>

#include "common/page_lines.h"
#include "fuzz/fuzz_input.h"
#include "worker/station_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirrowin;
    // The fuzzer's bytes are copied into an owned string, which becomes the answer
    // ReadStationNames reads.
    TPageLines answer{std::string(fuzz::AsText(data, size))};
    (void)ReadStationNames(answer);
    // The names are discarded and nothing is checked, so only the reading itself is run on any
    // bytes.
    return 0;
}
