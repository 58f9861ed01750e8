#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "common/os_file.h"
#include "common/windows_text.h"

namespace mirrowin {

namespace {

// MinGW's headers name this class only for a later Windows than they target by default.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Every handle shares reading, writing and deleting: the file a run holds open and locked is
// replaced by a rename while it is open, and the private folder's owner file is opened by the
// next run to see whether its lock is still held. The lock keeps our runs apart, not the
// share mode.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock lies on one byte far beyond any data, so that it keeps no one from reading or
// writing the file (a byte-range lock on Windows blocks both on its range).
constexpr DWORD kLockOffsetHigh = 0x40000000;

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The error as the rest of the program tests it: the portable condition where there is one,
// so that "no such file" reads the same on both platforms.
std::error_code CodeOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::make_error_code(std::errc::device_or_resource_busy);
        default:
            return std::error_code(static_cast<int>(error), std::system_category());
    }
}

HANDLE OpenForAttributes(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Reads size bytes at offset into buffer; how many came (fewer at the file's end), or -1.
long long ReadSome(HANDLE file, std::uint64_t offset, char* buffer, DWORD size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(file, buffer, size, &got, &at)) return got;
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
}

// A read at an offset moves a synchronous handle's position, which a read of ours must leave
// where it was (writes go on at the end of what was written).
class TKeepPosition {
  public:
    explicit TKeepPosition(HANDLE file) : File(file) {
        Known = SetFilePointerEx(File, LARGE_INTEGER{}, &Position, FILE_CURRENT) != 0;
    }
    ~TKeepPosition() {
        if (Known) SetFilePointerEx(File, Position, nullptr, FILE_BEGIN);
    }
    TKeepPosition(const TKeepPosition&) = delete;
    TKeepPosition& operator=(const TKeepPosition&) = delete;

  private:
    HANDLE File;
    LARGE_INTEGER Position{};
    bool Known = false;
};

}  // namespace

bool TOsFile::Failed() {
    const DWORD error = GetLastError();
    return Failed(CodeOf(error), SystemErrorText(error));
}

bool TOsFile::Open(const std::filesystem::path& path, EOpen mode) {
    Close();
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // A folder opens too, to be read as none (IsRegularFile), as it does on Linux.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    switch (mode) {
        case EOpen::Read:
            break;
        case EOpen::ReadWrite:
            access |= GENERIC_WRITE;
            break;
        case EOpen::CreateNew:
            access |= GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
    }
    const HANDLE file =
        CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    Handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool TOsFile::Close() {
    if (!IsOpen()) return true;
    return CloseHandle(Native(std::exchange(Handle, kNoHandle))) != 0 || Failed();
}

bool TOsFile::WriteAll(std::string_view data) {
    while (!data.empty()) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(Native(Handle), data.data(), size, &written, nullptr)) return Failed();
        if (written == 0) return Failed(CodeOf(ERROR_DISK_FULL), SystemErrorText(ERROR_DISK_FULL));
        data.remove_prefix(written);
    }
    return true;
}

bool TOsFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    TKeepPosition keep(Native(Handle));
    for (std::size_t done = 0; done < size;) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        const long long got = ReadSome(Native(Handle), offset + done, buffer + done, piece);
        if (got < 0) return Failed();
        if (got == 0)
            return Failed(std::make_error_code(std::errc::io_error), "the file ends early");
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool TOsFile::ReadAllInto(std::string& content) {
    // As on Linux: read at the size where it is known, one byte more to see the end.
    TKeepPosition keep(Native(Handle));
    LARGE_INTEGER size{};
    std::size_t expected = 0;
    if (GetFileType(Native(Handle)) == FILE_TYPE_DISK && GetFileSizeEx(Native(Handle), &size)) {
        expected = static_cast<std::size_t>(size.QuadPart);
    }
    content.resize(std::max<std::size_t>(expected + 1, 4096));
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - used, 1u << 30));
        const long long got = ReadSome(Native(Handle), used, content.data() + used, piece);
        if (got < 0) {
            content.clear();
            return Failed();
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return true;
}

bool TOsFile::SyncData() {
    if (FlushFileBuffers(Native(Handle))) return true;
    // A console, a pipe or NUL takes no flush.
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return true;
    return Failed(CodeOf(error), SystemErrorText(error));
}

bool TOsFile::CutTo(std::uint64_t length) {
    if (!SeekTo(length)) return false;
    return SetEndOfFile(Native(Handle)) != 0 || Failed();
}

bool TOsFile::SeekTo(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(Native(Handle), to, nullptr, FILE_BEGIN) != 0 || Failed();
}

bool TOsFile::IsRegularFile() {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(Native(Handle)) != FILE_TYPE_DISK) return false;
    if (!GetFileInformationByHandle(Native(Handle), &info)) return Failed();
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool TOsFile::StillNamed() {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(Native(Handle), FileStandardInfo, &info, sizeof info)) {
        return Failed();
    }
    return !info.DeletePending && info.NumberOfLinks > 0;
}

bool TOsFile::IsFileAt(const std::filesystem::path& path) {
    const HANDLE there = OpenForAttributes(path);
    if (there == INVALID_HANDLE_VALUE) return Failed();
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    const bool known = GetFileInformationByHandle(Native(Handle), &mine) &&
                       GetFileInformationByHandle(there, &theirs);
    const DWORD error = GetLastError();
    CloseHandle(there);
    if (!known) return Failed(CodeOf(error), SystemErrorText(error));
    return mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}

TOsFile::ELock TOsFile::TryLock() {
    // Windows' locks belong to the handle: a second open of the file in this process sees
    // them as another run's, as it must.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(Native(Handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
        return ELock::Locked;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return ELock::Busy;
    Failed(CodeOf(error), SystemErrorText(error));
    return ELock::Failed;
}

bool TOsFile::TakePermissionsOf(const std::filesystem::path&) {
    // A new file takes the permissions of its folder, as the file it replaces did when it was
    // made there; Windows has no mode bits to carry over.
    return true;
}

namespace {

// The file from renamed to to through its own handle, replacing an open to as a POSIX rename
// does. False with the error where the system or the file system cannot (Windows before 10
// 1709, FAT, Wine: ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED).
bool RenameWithPosixSemantics(const std::filesystem::path& from, const std::filesystem::path& to,
                              DWORD& error) {
    const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    const std::wstring target = std::filesystem::absolute(to).wstring();
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::string buffer(sizeof(FILE_RENAME_INFO) + nameBytes, '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.data(), nameBytes);
    const bool renamed = SetFileInformationByHandle(file, kFileRenameInfoEx, info,
                                                    static_cast<DWORD>(buffer.size())) != 0;
    error = renamed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return renamed;
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   DWORD& error) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = GetLastError();
    return false;
}

}  // namespace

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& error, TOsFile* held) {
    DWORD failure = ERROR_SUCCESS;
    if (RenameWithPosixSemantics(from, to, failure)) return true;
    if (failure == ERROR_INVALID_PARAMETER || failure == ERROR_NOT_SUPPORTED ||
        failure == ERROR_INVALID_FUNCTION) {
        if (MoveReplacing(from, to, failure)) return true;
        // A file open anywhere cannot be replaced here: the caller's own is let go at the last
        // moment. Its lock is no longer needed, as the new file holds one of its own.
        if (failure == ERROR_ACCESS_DENIED && held != nullptr && held->IsOpen()) {
            held->Close();
            if (MoveReplacing(from, to, failure)) return true;
        }
    }
    error = SystemErrorText(failure);
    return false;
}

void SyncFolderOf(const std::filesystem::path&) {
    // NTFS journals its names: a rename is on the disk once the journal is, and a folder
    // cannot be flushed by an ordinary user.
}

bool MakeOwnFolder(const std::filesystem::path& folder, std::string& error) {
    // The folder takes its parent's permissions; a user's own folders (the temporary one, the
    // profile) are open to that user only.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    const DWORD failure = GetLastError();
    if (failure == ERROR_ALREADY_EXISTS) return true;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    error = SystemErrorText(failure);
    return false;
}

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& base, std::string_view prefix,
                                       std::string& error) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand draw(seed());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    DWORD failure = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && failure == ERROR_ALREADY_EXISTS; ++attempt) {
        std::wstring name(prefix.begin(), prefix.end());
        for (int i = 0; i < 6; ++i) name += static_cast<wchar_t>(kLetters[letter(draw)]);
        const std::filesystem::path folder = base / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        failure = GetLastError();
    }
    error = SystemErrorText(failure);
    return {};
}

}  // namespace mirrowin
