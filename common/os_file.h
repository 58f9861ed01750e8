#pragma once

// The seam between the engine's file rules and the system: one open file and the few calls on
// names that those rules need. Every rule (what is synced when, what a failed write undoes,
// how a file is replaced, which files are whose) lives above it, in common/files.cpp and
// worker/csv_file.cpp; below it only the system's calls differ, in os_file_posix.cpp and
// os_file_windows.cpp.
//
// A TOsFile is used by one thread at a time. Failures are values: each call says whether it
// worked, and Error() then holds the system's words for why ("No space left on device").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mirrowin {

class TOsFile {
  public:
    enum class EOpen {
        Read,       // an existing file, to read
        ReadWrite,  // an existing file, to read and write; never made
        CreateNew,  // a new file with the permissions any new file gets; fails when the name is
                    // taken
    };
    enum class ELock {
        Locked,  // this file now holds the lock, until it is closed
        Busy,    // another open file holds it (another run, in this process or another)
        Failed,  // the system could not tell (Error() says why)
    };

    TOsFile() = default;
    ~TOsFile() { Close(); }
    TOsFile(TOsFile&& other) noexcept;
    TOsFile& operator=(TOsFile&& other) noexcept;
    TOsFile(const TOsFile&) = delete;
    TOsFile& operator=(const TOsFile&) = delete;

    // Opens without waiting: a FIFO or a device opens at once (IsRegularFile() then tells).
    bool Open(const std::filesystem::path& path, EOpen mode);
    bool IsOpen() const noexcept { return Handle != kNoHandle; }
    // False when the system reported a failure as it closed the file (a write it had not yet
    // made); the file is closed either way.
    bool Close();

    // All of data at the current position, going on after a short write.
    bool WriteAll(std::string_view data);
    // Exactly size bytes from offset; false at the file's end or on a failure. The position
    // stays where it was.
    bool ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
    // The whole file from its start; the position stays where it was.
    std::optional<std::string> ReadAll() {
        std::string content;
        if (!ReadAllInto(content)) return std::nullopt;
        return content;
    }
    // The same into content, whose buffer is used again (a run reads page after page).
    bool ReadAllInto(std::string& content);
    // Data on the disk (the file's size included); a file that cannot be synced (a pipe, a
    // file system without the call) is no failure.
    bool SyncData();
    // Cuts the file to length and puts the position there.
    bool CutTo(std::uint64_t length);
    bool SeekTo(std::uint64_t offset);

    bool IsRegularFile();
    // The file still has a name: it has not been deleted, nor its folder removed, under us.
    bool StillNamed();
    // The file that path names (its links followed) is this one.
    bool IsFileAt(const std::filesystem::path& path);
    // An exclusive lock for as long as the file stays open, taken without waiting. It guards
    // against another of our runs only: it keeps no other program from the file.
    ELock TryLock();
    // The permissions of the file at path (links followed), where it exists.
    bool TakePermissionsOf(const std::filesystem::path& path);

    const std::string& Error() const noexcept { return ErrorText; }
    const std::error_code& ErrorCode() const noexcept { return Code; }

  private:
    static constexpr std::intptr_t kNoHandle = -1;
    bool Failed();  // records the system's last error; always false
    bool Failed(std::error_code code, std::string text);

    std::intptr_t Handle = kNoHandle;  // a descriptor, or the system's file handle
    std::error_code Code;
    std::string ErrorText;
};

// Puts the file from in the place of to in one step, replacing whatever to was; false with
// error (the system's words) when it could not. held is the caller's own open file at to, if
// it has one: where the system cannot replace a file that is open (Windows before 10 1709,
// FAT file systems, Wine), it is closed at the last moment and the rename tried again; it stays
// open everywhere else.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& error, TOsFile* held = nullptr);

// Makes a rename in the folder of file last through a power cut, where the system needs that.
void SyncFolderOf(const std::filesystem::path& file);

// Makes one folder, open to its owner only. True when it was made or the name is taken
// already (by a folder, or by a file, which the next step below it then finds); error (the
// system's words) otherwise.
bool MakeOwnFolder(const std::filesystem::path& folder, std::string& error);

// Makes a new folder of a unique name, prefix followed by six characters, in base, open to its
// owner only. Empty with error when it could not.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& base, std::string_view prefix,
                                       std::string& error);

}  // namespace mirrowin
