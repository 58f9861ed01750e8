#include "common/page_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace mirrowin {

namespace {

class TFd {
  public:
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const noexcept { return Fd; }

  private:
    int Fd;
};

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
    Data.clear();
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    // The buffer is sized from the file's size, one byte more so that the end of the file
    // shows as a short read; a file that grows meanwhile is still read whole.
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::size_t>(info.st_size);
    }
    Data.resize(expected + 1 > 4096 ? expected + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        if (used == Data.size()) Data.resize(Data.size() * 2);
        ssize_t n = ::read(fd.Get(), Data.data() + used, Data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            Data.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    Data.resize(used);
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
