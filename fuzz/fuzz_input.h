#pragma once

// Shared by the fuzz targets: the fuzzer's bytes as text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirrowin::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace mirrowin::fuzz
