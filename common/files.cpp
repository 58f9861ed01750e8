#include "common/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace mirrowin {

namespace {

// The rest of an open file, up to limit bytes; false when it cannot be read (error says why)
// or holds more (error is then empty). Closes fd.
bool ReadToEnd(int fd, std::uint64_t limit, std::string& content, std::error_code& error) {
    // Read at its size in one piece where the size is known, rather than grown by doubling,
    // which would hold a large file twice for a moment.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= limit) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error.assign(errno, std::generic_category());
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    std::string content;
    if (!ReadToEnd(fd, content.max_size(), content, error)) return std::nullopt;
    return content;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxSize,
                                           std::string& error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::generic_category().message(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    std::error_code readError;
    if (!ReadToEnd(fd, maxSize, content, readError)) {
        error = readError ? readError.message()
                          : "it is larger than " + std::to_string(maxSize) + " bytes";
        return std::nullopt;
    }
    return content;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::filesystem::path EndOfLinks(std::filesystem::path path) {
    constexpr int kMostLinks = 40;
    for (int i = 0; i < kMostLinks; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(path, ec)) break;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

namespace {

std::string ErrnoReason(int error) { return std::generic_category().message(error); }
std::string ErrnoText() { return ErrnoReason(errno); }

// Makes a rename inside the folder last through a power cut; a folder that cannot be synced is
// left as it is.
void SyncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TFileReplacement::TFileReplacement(const std::filesystem::path& path)
    : TargetPath(EndOfLinks(path)) {
    // Made with open() rather than mkstemp(), whose files are its owner's only: a new file
    // gets the permissions any new file gets, without reading the umask, which no thread can
    // do without changing it for a moment.
    std::random_device seed;
    std::minstd_rand draw(seed());
    const std::string hidden = "." + TargetPath.filename().string() + ".";
    for (int attempt = 0; attempt < 100 && Fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(draw() & 0xFFFFFF));
        TemporaryPath = TargetPath.parent_path() / (hidden + suffix);
        Fd = ::open(TemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0 && errno != EEXIST) break;
    }
    if (Fd < 0) {
        ErrorText = ErrnoText();
        TemporaryPath.clear();
        return;
    }
    struct stat old {};
    if (::stat(TargetPath.c_str(), &old) == 0 && ::fchmod(Fd, old.st_mode & 07777) != 0) {
        ErrorText = ErrnoText();
        Discard();
    }
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (!TemporaryPath.empty()) ::unlink(TemporaryPath.c_str());
    TemporaryPath.clear();
}

bool TFileReplacement::Write(std::string_view data) {
    if (Fd < 0) return false;
    if (WriteAll(Fd, data)) return true;
    ErrorText = ErrnoText();
    Discard();
    return false;
}

bool TFileReplacement::Commit() {
    if (Fd < 0) return false;
    const int fd = std::exchange(Fd, -1);
    bool ok = ::fsync(fd) == 0;
    if (!ok) ErrorText = ErrnoText();
    if (::close(fd) != 0 && ok) {
        ok = false;
        ErrorText = ErrnoText();
    }
    if (ok && std::rename(TemporaryPath.c_str(), TargetPath.c_str()) != 0) {
        ok = false;
        ErrorText = ErrnoText();
    }
    if (!ok) {
        Discard();
        return false;
    }
    TemporaryPath.clear();
    SyncFolderOf(TargetPath);
    return true;
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view content, std::string& error) {
    TFileReplacement replacement(path);
    if (!replacement.Write(content) || !replacement.Commit()) {
        error = replacement.Error();
        return false;
    }
    return true;
}

bool MakeFolders(const std::filesystem::path& folder, std::string& error) {
    std::filesystem::path path;
    for (const std::filesystem::path& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // A folder above that exists but cannot be written to answers EACCES or EROFS rather
        // than EEXIST.
        const int failure = errno;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) continue;
        // The folder asked for is named by the caller; a folder above it is named here.
        error = path == folder ? ErrnoReason(failure) : path.string() + ": " + ErrnoReason(failure);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    error = ErrnoReason(ENOTDIR);
    return false;
}

bool TPrivateFolder::Make(const std::vector<std::filesystem::path>& bases,
                          std::vector<TFailure>& failures) {
    failures.clear();
    std::error_code ec;
    if (!Folder.empty()) {
        if (std::filesystem::is_directory(Folder, ec)) return true;
        // Gone meanwhile (a cleaner of old cache files, the user): made again below.
        Folder.clear();
    }
    for (const std::filesystem::path& base : bases) {
        std::string error;
        if (!MakeFolders(base, error)) {
            failures.push_back({base, error});
            continue;
        }
        std::string pattern = (base / "mirrowin-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            failures.push_back({base, ErrnoReason(errno)});
            continue;
        }
        Folder = pattern;
        return true;
    }
    return false;
}

void TPrivateFolder::Remove() noexcept {
    if (Folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
    Folder.clear();
}

}  // namespace mirrowin
