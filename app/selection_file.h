#pragma once

// The settings file beside the executable (post.ini) and the remembered prefecture selection
// it holds under [Config] Area=.
//
// Such files are also edited by hand and by other tools, so the reader is lenient and the
// writer touches as little as it can. Section and key names match without regard to ASCII
// letter case and with surrounding blanks ignored, the first matching section and key win,
// and a value is read trimmed (one pair of enclosing quotes removed). Writing changes only the
// one line that holds the key, or adds it, so other sections, keys, comments and line ends stay
// exactly as they were. Plain C++ with no toolkit, so that a fuzz target can drive the reader;
// every function is pure except the two that touch the file, and all may be called from any
// thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowin {

inline constexpr std::string_view kIniFileName = "post.ini";
inline constexpr std::string_view kSelectionSection = "Config";
inline constexpr std::string_view kSelectionKey = "Area";

// A selection needs a few dozen bytes, and the sections of other tools some more; a file any
// bigger is no settings file (or a broken one) and is neither read nor written over.
inline constexpr std::uintmax_t kMaxIniFileBytes = 64 * 1024;

// The value of key in section of an INI file's content, or nothing when the section or the
// key is missing.
std::optional<std::string> ReadIniString(std::string_view content, std::string_view section,
                                         std::string_view key);

// The content with key in section set to value: the key's line is replaced in place, or a new
// line is added after the section's last entry, or a new section is appended at the end. Line
// ends follow the content's first line end (LF when it has none).
std::string WriteIniString(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view value);

// Exactly "1" at 1-based position k ticks item k - 1; any other character or a missing
// position leaves the item unticked; characters beyond itemCount are ignored.
std::vector<bool> ParseSelection(std::string_view value, std::size_t itemCount);

// One "1" or "0" per item, in list order.
std::string FormatSelection(const std::vector<bool>& ticked);

// The file's value of key in section; nothing when the file cannot be read, is no regular file
// or is bigger than kMaxIniFileBytes (none of it is read then), or lacks the key.
std::optional<std::string> ReadIniFileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key);

// Sets key in section of the file, creating the file when it does not exist; a file that
// cannot be read as ReadIniFileString reads it is left as it is. The new content
// is written to a temporary file beside it, flushed to the disk and renamed over it, so a
// failed write or a crash never leaves a half-written file. A symbolic link stays a link: the
// file it leads to is the one replaced, and the replaced file keeps its permissions. On
// failure returns false and sets error to a short reason (UTF-8).
bool WriteIniFileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value, std::string& error);

}  // namespace mirrowin
