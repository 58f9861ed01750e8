#include "worker/csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mirrowin {

bool TCsvFile::Open(const std::filesystem::path& path) {
    Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    Written = 0;
    return Fd >= 0;
}

bool TCsvFile::WriteLine(std::string_view line) {
    Line.assign(line);
    Line.append("\r\n");
    std::size_t done = 0;
    while (done < Line.size()) {
        ssize_t n = ::write(Fd, Line.data() + done, Line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ErrorText = std::generic_category().message(n == 0 ? ENOSPC : errno);
            if (done > 0 && ::ftruncate(Fd, Written) == 0) ::lseek(Fd, Written, SEEK_SET);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    Written += static_cast<off_t>(done);
    struct stat info {};
    if (::fstat(Fd, &info) == 0 && info.st_nlink == 0) {
        ErrorText = "the file was deleted during the run";
        return false;
    }
    return true;
}

bool TCsvFile::Close() {
    if (Fd < 0) return true;
    bool ok = ::close(Fd) == 0;
    if (!ok) ErrorText = std::generic_category().message(errno);
    Fd = -1;
    return ok;
}

}  // namespace mirrowin
