#pragma once

// Whole files read at once, for the small files the program reads (certificate bundles,
// settings, earlier CSV files); files replaced whole, so that a crash or a power cut never
// leaves one half written; and the folders the programs keep for themselves. Any thread. The
// system's own calls are behind common/os_file.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/os_file.h"

namespace mirrowin {

// The file's bytes; nothing when it cannot be read, with error saying why (no such file,
// no permission, ...).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::error_code& error);

inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    return ReadWholeFile(path, ignored);
}

// The bytes of a file a user names, which must be a regular file of at most maxSize bytes: a
// FIFO, a device (/dev/zero) or a folder is refused rather than waited on or read forever.
// Nothing when it cannot be read or is refused; error then says why, in a few English words.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxSize,
                                           std::string& error);

// The file a path names once its symbolic links are followed, each relative to the folder of
// its link; the path itself when it is no link. The file need not exist. A chain that loops
// ends somewhere inside the loop, where opening it then fails.
std::filesystem::path EndOfLinks(std::filesystem::path path);

// A new version of the file at a path, written beside it under a hidden name and put in its
// place in one rename once it is whole and on the disk: whatever happens, the path holds the
// old file or the new one, never a part of either. A path that is a symbolic link keeps the
// link: the file it leads to is replaced. The new file keeps the old one's permissions, or
// gets those of any new file (the umask applies). Dropped without Commit, the new version is
// removed and the old file stays.
class TFileReplacement {
  public:
    // Starts the new version; IsOpen() tells whether it could be made (Error() says why not).
    explicit TFileReplacement(const std::filesystem::path& path);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool IsOpen() const noexcept { return File.IsOpen(); }
    // The file that is replaced: the path, its links followed.
    const std::filesystem::path& Target() const noexcept { return TargetPath; }
    // The new version, open to write and read (and to lock) until it is committed.
    TOsFile& NewFile() noexcept { return File; }

    // Appends to the new version. False when it could not be written (Error() says why).
    bool Write(std::string_view data);
    // Puts the new version in the old one's place. False when it could not be; the old file
    // then stays and the new version is gone.
    bool Commit();
    // The same, but the new version stays open at its new name, to be written on: its file
    // is then the caller's. held is the caller's own open file at the path, which a system
    // that cannot replace an open file has closed (see RenameReplacing).
    std::optional<TOsFile> CommitAndKeepOpen(TOsFile* held = nullptr);

    // Why the last step failed, in a few words of the system's ("No space left on device").
    const std::string& Error() const noexcept { return ErrorText; }

  private:
    bool PutInPlace(TOsFile* held);
    void Discard();

    std::filesystem::path TargetPath;
    std::filesystem::path TemporaryPath;
    TOsFile File;
    std::string ErrorText;
};

// Removes what replacements of the file at path left beside it when their process was killed
// before it could commit or discard them (files named as TFileReplacement names them). Only
// for a caller that alone replaces that file, as a run does while it holds its file's lock.
void RemoveStaleReplacements(const std::filesystem::path& path);

// Replaces the file at path with content, as TFileReplacement does. False with error when it
// could not be done; the old file then stays as it was.
bool ReplaceFile(const std::filesystem::path& path, std::string_view content, std::string& error);

// Creates folder and each missing folder above it with mode 0700, as a user's configuration
// and cache folders are made. True when it exists as a folder afterwards; otherwise error says
// why (UTF-8), naming the folder above that failed when it was not folder itself.
bool MakeFolders(const std::filesystem::path& folder, std::string& error);

// A folder only this process uses, made open to its owner only and removed with what it holds
// when the object goes. It holds a locked file for as long as it lives, so that the folder of a
// process that was killed is known for one and removed when the next one makes its own there.
// One thread makes and removes it; others may use the folder meanwhile.
class TPrivateFolder {
  public:
    // One base that could not take the folder, and why.
    struct TFailure {
        std::filesystem::path Base;
        std::string Reason;  // UTF-8
    };

    TPrivateFolder() = default;
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    ~TPrivateFolder() { Remove(); }

    // The folder made before while it still exists; otherwise a new one, mirrowin-XXXXXX in the
    // first of bases where that works (a missing base is made first, mode 0700). False when
    // none takes it; failures then says why for each base tried.
    bool Make(const std::vector<std::filesystem::path>& bases, std::vector<TFailure>& failures);
    // Empty until made.
    const std::filesystem::path& Path() const { return Folder; }
    void Remove() noexcept;

  private:
    std::filesystem::path Folder;
    TOsFile Owner;  // the locked file inside it
};

}  // namespace mirrowin
