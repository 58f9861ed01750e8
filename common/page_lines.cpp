#include "common/page_lines.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace mirrowin {

bool TPageLines::LoadFromFile(const std::filesystem::path& path) {
    // The buffers are kept between pages, so a run reads thousands of pages without
    // allocating for each one.
    Spans.clear();
    Data.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    std::size_t used = 0;
    for (;;) {
        if (Data.size() - used < 65536)
            Data.resize(std::max<std::size_t>(Data.size() * 2, used + 65536));
        std::size_t n = std::fread(Data.data() + used, 1, Data.size() - used, f.get());
        used += n;
        if (n == 0) break;
    }
    Data.resize(used);
    if (std::ferror(f.get())) {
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
    const std::size_t n = Data.size();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < n) {
        char c = Data[i];
        if (c == '\r' || c == '\n') {
            Spans.emplace_back(start, i - start);
            i += (c == '\r' && i + 1 < n && Data[i + 1] == '\n') ? 2u : 1u;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n) Spans.emplace_back(start, n - start);
}

}  // namespace mirrowin
