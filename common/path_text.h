#pragma once

// Paths and the text that names them. Text inside the program is UTF-8, on every system; a
// std::filesystem::path made from a std::string, or shown with string() or c_str(), goes
// through the ANSI code page on Windows, which cannot hold most names (Japanese ones on a
// Western system, accented ones on a Japanese system). These two go through UTF-8 everywhere,
// so that 郵便局一覧.csv is the same file whatever the system's code page. Pure, any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace mirrowin {

// The path a UTF-8 name stands for. On Linux the bytes are the name, UTF-8 or not; on Windows
// the text must be UTF-8, as the command line's and the window's text always is.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// The path's name as UTF-8, to show or to pass on as text.
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace mirrowin
