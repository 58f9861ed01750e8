#include "common/page_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/os_file.h"

namespace mirrowin {

namespace {

// The number of LF bytes. A narrow sum over short blocks lets the compiler compare whole
// vectors of bytes; a plain count widens every byte to a 64-bit sum.
std::size_t CountLineFeeds(const char* p, const char* end) {
    std::size_t total = 0;
    while (p < end) {
        const char* block = p + std::min<std::ptrdiff_t>(end - p, 255);
        unsigned char n = 0;
        for (; p < block; ++p) n = static_cast<unsigned char>(n + (*p == '\n'));
        total += n;
    }
    return total;
}

}  // namespace

bool TPageLines::LoadFromFile(const std::filesystem::path& path) {
    // The buffers are kept between pages, so a run reads thousands of pages without
    // allocating for each one.
    Spans.clear();
    TOsFile file;
    if (!file.Open(path, TOsFile::EOpen::Read) || !file.ReadAllInto(Data)) {
        Data.clear();
        return false;
    }
    Split();
    return true;
}

void TPageLines::Assign(std::string content) {
    Data = std::move(content);
    Split();
}

void TPageLines::Split() {
    Spans.clear();
    const char* const begin = Data.data();
    const char* const end = begin + Data.size();
    // Pages end their lines in LF or CR LF, so the LF count sizes the list once.
    Spans.reserve(CountLineFeeds(begin, end) + 1);
    // The next CR and the next LF at or after the current line's start, found by memchr and
    // kept until the line start passes them.
    auto next = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit != nullptr ? static_cast<const char*>(hit) : end;
    };
    const char* p = begin;
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
        if (cr < p) cr = next(p, '\r');
        if (lf < p) lf = next(p, '\n');
        const char* stop = std::min(cr, lf);
        Spans.emplace_back(static_cast<std::size_t>(p - begin), static_cast<std::size_t>(stop - p));
        if (stop == end) break;
        p = stop + ((stop == cr && stop + 1 == lf) ? 2 : 1);
    }
}

}  // namespace mirrowin
