#pragma once

// A downloaded page read back as lines, the way the page readers see it: a line ends at CR,
// LF or CR LF, and the line end at the very end of the file starts no further, empty line.
// Lines stay in the page's own encoding. The page owns its bytes; the views it hands out live
// as long as the page.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirrowin {

// An ASCII marker in a raw line of a page, which stays EUC-JP: found by a plain byte search,
// since ASCII bytes never occur inside an EUC-JP character, while the code page 932 boundary
// rules of Find do not fit EUC-JP bytes and could hide a marker behind a Japanese character.
inline bool RawContains(std::string_view rawLine, std::string_view marker) noexcept {
    return rawLine.find(marker) != std::string_view::npos;
}

class TPageLines {
  public:
    TPageLines() = default;
    explicit TPageLines(std::string content) { Assign(std::move(content)); }

    // Replaces the lines with those of the file. A missing or unreadable file gives no lines
    // and false.
    bool LoadFromFile(const std::filesystem::path& path);
    void Assign(std::string content);
    void Clear() {
        Data.clear();
        Spans.clear();
    }

    std::size_t Count() const noexcept { return Spans.size(); }
    bool Has(std::size_t i) const noexcept { return i < Spans.size(); }
    std::string_view operator[](std::size_t i) const noexcept {
        return std::string_view(Data).substr(Spans[i].first, Spans[i].second);
    }

  private:
    void Split();

    std::string Data;
    std::vector<std::pair<std::size_t, std::size_t>> Spans;
};

}  // namespace mirrowin
