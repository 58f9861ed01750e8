#pragma once

// Whole files read at once, for the small files the program reads (certificate bundles,
// settings, reports). Pure apart from reading; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace mirrowin {

// The file's bytes; nothing when it cannot be read, with error saying why (no such file,
// no permission, ...).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::error_code& error);

inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    return ReadWholeFile(path, ignored);
}

}  // namespace mirrowin
