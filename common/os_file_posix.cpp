#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "common/os_file.h"

namespace mirrowin {

namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

bool TOsFile::Failed() {
    const int error = errno;
    return Failed(std::error_code(error, std::generic_category()), ErrnoText(error));
}

bool TOsFile::Open(const std::filesystem::path& path, EOpen mode) {
    Close();
    // O_NONBLOCK so that a FIFO named as a file never hangs the open; it is cleared at once,
    // for a regular file is never slowed by it anyway.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case EOpen::Read:
            flags |= O_RDONLY;
            break;
        case EOpen::ReadWrite:
            flags |= O_RDWR;
            break;
        case EOpen::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return Failed();
    Handle = fd;
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return true;
}

bool TOsFile::Close() {
    if (!IsOpen()) return true;
    const bool ok = ::close(Fd(std::exchange(Handle, kNoHandle))) == 0;
    return ok || Failed();
}

bool TOsFile::WriteAll(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(Fd(Handle), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return Failed();
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TOsFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(Fd(Handle), buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed();
        if (n == 0) return Failed(std::make_error_code(std::errc::io_error), "the file ends early");
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TOsFile::ReadAllInto(std::string& content) {
    // Read at its size in one piece where the size is known, rather than grown by doubling,
    // which would hold a large file twice for a moment; one byte more, so that the end shows
    // as a short read, and a file that grows meanwhile is still read whole.
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(Fd(Handle), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::size_t>(info.st_size);
    }
    content.resize(std::max<std::size_t>(expected + 1, 4096));
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::pread(Fd(Handle), content.data() + used, content.size() - used,
                                  static_cast<off_t>(used));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            return Failed();
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    content.resize(used);
    return true;
}

bool TOsFile::SyncData() {
    if (::fdatasync(Fd(Handle)) == 0 || errno == EINVAL || errno == EROFS) return true;
    return Failed();
}

bool TOsFile::CutTo(std::uint64_t length) {
    if (::ftruncate(Fd(Handle), static_cast<off_t>(length)) != 0) return Failed();
    return SeekTo(length);
}

bool TOsFile::SeekTo(std::uint64_t offset) {
    return ::lseek(Fd(Handle), static_cast<off_t>(offset), SEEK_SET) >= 0 || Failed();
}

bool TOsFile::IsRegularFile() {
    struct stat info {};
    if (::fstat(Fd(Handle), &info) != 0) return Failed();
    return S_ISREG(info.st_mode);
}

bool TOsFile::StillNamed() {
    struct stat info {};
    if (::fstat(Fd(Handle), &info) != 0) return Failed();
    return info.st_nlink > 0;
}

bool TOsFile::IsFileAt(const std::filesystem::path& path) {
    struct stat mine {};
    struct stat there {};
    if (::fstat(Fd(Handle), &mine) != 0 || ::stat(path.c_str(), &there) != 0) return Failed();
    return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

TOsFile::ELock TOsFile::TryLock() {
    // flock, not fcntl's record locks: those belong to the process, so a second open of the
    // file in the same process would neither see nor keep them.
    for (;;) {
        if (::flock(Fd(Handle), LOCK_EX | LOCK_NB) == 0) return ELock::Locked;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return ELock::Busy;
        Failed();
        return ELock::Failed;
    }
}

bool TOsFile::TakePermissionsOf(const std::filesystem::path& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0) return true;
    return ::fchmod(Fd(Handle), old.st_mode & 07777) == 0 || Failed();
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& error, TOsFile*) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = ErrnoText(errno);
    return false;
}

void SyncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool MakeOwnFolder(const std::filesystem::path& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
    // A folder that exists but whose parent cannot be written to answers EACCES or EROFS
    // rather than EEXIST.
    const int failure = errno;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    error = ErrnoText(failure);
    return false;
}

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& base, std::string_view prefix,
                                       std::string& error) {
    std::string pattern = (base / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = ErrnoText(errno);
        return {};
    }
    return pattern;
}

}  // namespace mirrowin
