#include "common/path_text.h"

namespace mirrowin {

// Through char8_t, the one kind of text that std::filesystem converts as UTF-8 on every
// system.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace mirrowin
