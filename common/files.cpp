#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>

#include "common/path_text.h"

namespace mirrowin {

namespace {

// TFileReplacement's name for a new version of file: hidden (on Linux), beside it, with six hex
// digits drawn at random. Names are compared as the system holds them, so that a name that is
// not valid text is passed over rather than failing a conversion.
constexpr std::size_t kReplacementDigits = 6;

std::filesystem::path ReplacementName(const std::filesystem::path& target,
                                      std::string_view digits) {
    std::filesystem::path name(".");
    name += target.filename();
    name += ".";
    name += digits;
    return name;
}

template <class TChar>
std::basic_string_view<TChar> ViewOf(const std::basic_string<TChar>& text) {
    return text;
}

template <class TChar>
bool IsHexDigits(std::basic_string_view<TChar> text) {
    return std::all_of(text.begin(), text.end(),
                       [](TChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether name is prefix followed by count characters.
bool HasPrefixAndLength(const std::filesystem::path& name, const std::filesystem::path& prefix,
                        std::size_t count) {
    const auto& text = name.native();
    return text.size() == prefix.native().size() + count && text.starts_with(prefix.native());
}

// The name of a private folder: the prefix and the six characters the system adds.
constexpr std::string_view kPrivatePrefix = "mirrowin-";
constexpr std::string_view kOwnerFile = "owner.lock";
// A private folder without its locked file was left by an older version, or is being made by
// a process that started a moment ago: only one this old is taken for left.
constexpr std::chrono::hours kOwnerlessAge{1};

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::error_code& error) {
    error.clear();
    TOsFile file;
    std::optional<std::string> content;
    if (file.Open(path, TOsFile::EOpen::Read)) content = file.ReadAll();
    if (!content) error = file.ErrorCode();
    return content;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxSize,
                                           std::string& error) {
    TOsFile file;
    if (!file.Open(path, TOsFile::EOpen::Read)) {
        error = file.Error();
        return std::nullopt;
    }
    if (!file.IsRegularFile()) {
        std::error_code ec;
        error =
            std::filesystem::is_directory(path, ec) ? "it is a folder" : "it is not a regular file";
        return std::nullopt;
    }
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > maxSize && !ec) {
        error = "it is larger than " + std::to_string(maxSize) + " bytes";
        return std::nullopt;
    }
    std::optional<std::string> content = file.ReadAll();
    if (!content) error = file.Error();
    return content;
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

TFileReplacement::TFileReplacement(const std::filesystem::path& path)
    : TargetPath(EndOfLinks(path)) {
    // Made as any new file is rather than with mkstemp(), whose files are its owner's only: a
    // new file gets the permissions any new file gets, without reading the umask, which no
    // thread can do without changing it for a moment.
    std::random_device seed;
    std::minstd_rand draw(seed());
    for (int attempt = 0; attempt < 100 && !File.IsOpen(); ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(draw() & 0xFFFFFF));
        TemporaryPath = TargetPath.parent_path() / ReplacementName(TargetPath, suffix);
        std::error_code ec;
        if (File.Open(TemporaryPath, TOsFile::EOpen::CreateNew)) break;
        if (!std::filesystem::exists(TemporaryPath, ec)) break;
    }
    if (!File.IsOpen()) {
        ErrorText = File.Error();
        TemporaryPath.clear();
        return;
    }
    if (!File.TakePermissionsOf(TargetPath)) {
        ErrorText = File.Error();
        Discard();
    }
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    File.Close();
    std::error_code ec;
    if (!TemporaryPath.empty()) std::filesystem::remove(TemporaryPath, ec);
    TemporaryPath.clear();
}

bool TFileReplacement::Write(std::string_view data) {
    if (!File.IsOpen()) return false;
    if (File.WriteAll(data)) return true;
    ErrorText = File.Error();
    Discard();
    return false;
}

bool TFileReplacement::PutInPlace(TOsFile* held) {
    if (!File.IsOpen()) return false;
    std::string error;
    if (!File.SyncData()) {
        ErrorText = File.Error();
    } else if (!RenameReplacing(TemporaryPath, TargetPath, error, held)) {
        ErrorText = error;
    } else {
        TemporaryPath.clear();
        SyncFolderOf(TargetPath);
        return true;
    }
    Discard();
    return false;
}

bool TFileReplacement::Commit() {
    if (!File.IsOpen()) return false;
    // A close that fails has lost a write: the old file stays.
    if (!File.SyncData() || !File.Close()) {
        ErrorText = File.Error();
        Discard();
        return false;
    }
    std::string error;
    if (!RenameReplacing(TemporaryPath, TargetPath, error)) {
        ErrorText = error;
        Discard();
        return false;
    }
    TemporaryPath.clear();
    SyncFolderOf(TargetPath);
    return true;
}

std::optional<TOsFile> TFileReplacement::CommitAndKeepOpen(TOsFile* held) {
    if (!PutInPlace(held)) return std::nullopt;
    return std::move(File);
}

void RemoveStaleReplacements(const std::filesystem::path& path) {
    const std::filesystem::path target = EndOfLinks(path);
    const std::filesystem::path prefix = ReplacementName(target, "");
    std::error_code ec;
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path name = entry.path().filename();
        if (!HasPrefixAndLength(name, prefix, kReplacementDigits) ||
            !IsHexDigits(ViewOf(name.native()).substr(prefix.native().size()))) {
            continue;
        }
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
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
    // The root ("/", "C:\\") is there to be made in, never made.
    std::filesystem::path path = folder.root_path();
    for (const std::filesystem::path& part : folder.relative_path()) {
        path /= part;
        std::string why;
        if (MakeOwnFolder(path, why)) continue;
        // The folder asked for is named by the caller; a folder above it is named here.
        error = path == folder ? why : PathToUtf8(path) + ": " + why;
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    error = std::generic_category().message(ENOTDIR);
    return false;
}

namespace {

// A private folder whose process is gone: its owner file can be locked, or it has none and
// is old. Ours or another user's (which cannot be opened, and is left alone).
bool IsLeftBehind(const std::filesystem::path& folder) {
    TOsFile owner;
    if (owner.Open(folder / kOwnerFile, TOsFile::EOpen::ReadWrite)) {
        return owner.TryLock() == TOsFile::ELock::Locked;
    }
    std::error_code ec;
    if (std::filesystem::exists(folder / kOwnerFile, ec)) return false;
    const auto changed = std::filesystem::last_write_time(folder, ec);
    return !ec && std::filesystem::file_time_type::clock::now() - changed > kOwnerlessAge;
}

// Removes the private folders in base that their processes left behind.
void RemoveLeftFolders(const std::filesystem::path& base) {
    const std::filesystem::path prefix(kPrivatePrefix);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        std::error_code ignored;
        if (!HasPrefixAndLength(entry.path().filename(), prefix, 6) ||
            !entry.is_directory(ignored) || entry.is_symlink(ignored)) {
            continue;
        }
        if (IsLeftBehind(entry.path())) std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace

bool TPrivateFolder::Make(const std::vector<std::filesystem::path>& bases,
                          std::vector<TFailure>& failures) {
    failures.clear();
    std::error_code ec;
    if (!Folder.empty()) {
        if (std::filesystem::is_directory(Folder, ec)) return true;
        // Gone meanwhile (a cleaner of old cache files, the user): made again below.
        Remove();
    }
    for (const std::filesystem::path& base : bases) {
        std::string error;
        if (!MakeFolders(base, error)) {
            failures.push_back({base, error});
            continue;
        }
        RemoveLeftFolders(base);
        std::filesystem::path made = MakeUniqueFolder(base, kPrivatePrefix, error);
        if (made.empty()) {
            failures.push_back({base, error});
            continue;
        }
        Folder = std::move(made);
        if (Owner.Open(Folder / kOwnerFile, TOsFile::EOpen::CreateNew)) Owner.TryLock();
        return true;
    }
    return false;
}

void TPrivateFolder::Remove() noexcept {
    Owner.Close();
    if (Folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
    Folder.clear();
}

}  // namespace mirrowin
