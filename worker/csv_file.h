#pragma once

// The CSV file of a run, as it lies on disk: the rows as code page 932 bytes (or, on request,
// converted to UTF-8 after a byte-order mark), CR LF after every line. Each line goes out in
// one write and is on the disk before the next is made, so that a stopped, killed or
// powered-off run leaves only complete rows. A write that fails (a full disk) is undone back to
// the last complete line, so the file keeps exactly the rows written before it. A file that
// has been deleted under the run (its folder removed) takes writes without complaint and then
// vanishes at close, so every write also checks that the file still has a name. A file that
// replaces an earlier one is written beside it and takes its place only once it holds a row,
// so that a run that finds nothing to write leaves the earlier file as it was.
//
// Used by the run on the worker thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"

namespace mirrowin {

enum class TCsvEncoding {
    Cp932,  // code page 932, as Excel in Japan reads it; no byte-order mark
    // UTF-8 after a byte-order mark; every character the same as in code page 932, and no
    // comma after a row's last field
    Utf8,
};

// Where a line lies in its file: the offset of its first byte and its length, line end left out.
struct TLinePlace {
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;
};

// The bytes the file starts with in an encoding: the byte-order mark, if any, and the header.
std::string HeaderLineOf(TCsvEncoding encoding);

class TCsvFile {
  public:
    TCsvFile() = default;
    ~TCsvFile() { Close(); }
    TCsvFile(const TCsvFile&) = delete;
    TCsvFile& operator=(const TCsvFile&) = delete;

    // Makes a new file at path, where no file may be yet. False when it cannot be (Error()
    // says why).
    bool Create(const std::filesystem::path& path, TCsvEncoding encoding);
    // Starts a new version of the file at path beside it, under a hidden name; the file at
    // path stays as it is until PutInPlace. earlier is the file at path as the run claimed it,
    // open and locked: it is held until the new version, locked too, has taken its place.
    bool Replace(const std::filesystem::path& path, TCsvEncoding encoding, TOsFile earlier = {});
    // The first line of a file just made.
    bool WriteHeader() { return AppendLine(HeaderLineOf(FileEncoding)).has_value(); }

    // Goes on with a file written earlier, at path, open to read and write: whatever lies
    // beyond validLength (a last line cut short) is cut away, the last row's line end is
    // written when endLastRow says it was broken off, and rows are appended after the rest.
    bool Continue(TOsFile file, const std::filesystem::path& path, TCsvEncoding encoding,
                  std::uint64_t validLength, bool endLastRow = false);
    // The same, opening the file at path.
    bool Continue(const std::filesystem::path& path, TCsvEncoding encoding,
                  std::uint64_t validLength, bool endLastRow = false);

    // Appends one row (code page 932, converted to the file's encoding) and its CR LF. Where it
    // went, or nothing when it is not in the file (Error() says why).
    std::optional<TLinePlace> AppendRow(std::string_view cp932Row);

    // A version made by Replace not yet in its place.
    bool Replacing() const noexcept { return Pending != nullptr; }
    // Puts a version made by Replace in the place of the file at its path, in one rename; the
    // file stays open to be written on.
    bool PutInPlace();

    // The lock that keeps another run from the file (see TOsFile::TryLock).
    TOsFile::ELock Lock() { return File().TryLock(); }

    // The line at place, as the file holds it. False when it cannot be read.
    bool ReadLine(TLinePlace place, std::string& line);

    // Closes the file; a version made by Replace and not yet in its place is dropped, and the
    // file at its path stays as it was.
    bool Close();

    bool IsOpen() const noexcept { return Pending != nullptr || Placed.IsOpen(); }
    TCsvEncoding Encoding() const noexcept { return FileEncoding; }
    const std::filesystem::path& Path() const noexcept { return FilePath; }
    const std::string& Error() const { return ErrorText; }

  private:
    friend bool RewriteCsvFile(const std::filesystem::path&, TCsvFile&,
                               const std::vector<TLinePlace>&, std::string&);

    TOsFile& File() noexcept { return Pending ? Pending->NewFile() : Placed; }
    std::optional<TLinePlace> AppendLine(std::string_view line);
    bool Failed(const std::string& why);

    TOsFile Placed;                             // the file at its path
    std::unique_ptr<TFileReplacement> Pending;  // the new version of Replace, until in place
    TOsFile Earlier;                            // the file Pending replaces, until it has
    TCsvEncoding FileEncoding = TCsvEncoding::Cp932;
    std::filesystem::path FilePath;
    std::uint64_t Written = 0;  // bytes of complete lines in the file
    std::string Line;
    std::string ErrorText;
};

// Puts a new file in the place of the one at path, as TFileReplacement does (the path holds
// the old file or the new one whatever happens, a link stays a link, the permissions stay):
// header, then the lines at the given places of source, in that order. The new file is locked
// as source was, and source goes on with it. False with error (UTF-8) when it could not be
// done; the old file then stays, and source with it (closed, where a system that cannot
// replace an open file let it go for a rename that then failed).
bool RewriteCsvFile(const std::filesystem::path& path, TCsvFile& source,
                    const std::vector<TLinePlace>& lines, std::string& error);

}  // namespace mirrowin
