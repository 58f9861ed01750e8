#include "app/file_locations.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/selection_file.h"

#ifndef MIRROWIN_INSTALL_BINDIR
#error "MIRROWIN_INSTALL_BINDIR: the absolute install folder of the programs, set by CMake"
#endif

namespace mirrowin {

namespace {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The home folder from the user database, for a process started without HOME.
std::string HomeOfUser() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

// An XDG variable's folder; a value that is not an absolute path is ignored, as the XDG base
// directory rules say.
fs::path AbsoluteOrNothing(const std::string& value) {
    fs::path path(value);
    return path.is_absolute() ? path : fs::path();
}

// "/usr/bin/" and "/usr/bin" are one folder.
fs::path WithoutTrailingSeparator(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

TFileEnvironment TFileEnvironment::OfProcess() {
    TFileEnvironment env;
    env.XdgConfigHome = Variable("XDG_CONFIG_HOME");
    env.XdgRuntimeDir = Variable("XDG_RUNTIME_DIR");
    env.XdgCacheHome = Variable("XDG_CACHE_HOME");
    env.Home = Variable("HOME");
    if (env.Home.empty()) env.Home = HomeOfUser();
    env.InstallBinDir = MIRROWIN_INSTALL_BINDIR;
    return env;
}

TFileLocations ChooseFileLocations(const TProgramFolder& folder, const TFileEnvironment& env) {
    TFileLocations where;
    const bool installFolder = SameFolder(folder.Dir, env.InstallBinDir);
    if (!installFolder && (folder.Writable || folder.HoldsIni)) {
        where.Mode = TFileMode::Portable;
        where.IniFile = folder.Dir / kIniFileName;
        where.TempFile = folder.Dir / kTempFileName;
        return where;
    }
    where.Mode = TFileMode::Installed;
    const fs::path home = AbsoluteOrNothing(env.Home);
    fs::path config = AbsoluteOrNothing(env.XdgConfigHome);
    if (config.empty() && !home.empty()) config = home / ".config";
    if (!config.empty()) where.IniFile = config / "mirrowin" / kIniFileName;
    if (fs::path runtime = AbsoluteOrNothing(env.XdgRuntimeDir); !runtime.empty()) {
        where.TempBases.push_back(runtime);
    }
    fs::path cache = AbsoluteOrNothing(env.XdgCacheHome);
    if (cache.empty() && !home.empty()) cache = home / ".cache";
    if (!cache.empty()) where.TempBases.push_back(cache / "mirrowin");
    return where;
}

TFileLocations LocateFiles(const fs::path& programDir, const TFileEnvironment& env) {
    TProgramFolder folder;
    folder.Dir = Resolved(fs::absolute(programDir));
    std::error_code ec;
    // Creating a file in a folder takes write and search permission, judged as the process's
    // effective user (root passes on any file system mounted for writing).
    folder.Writable = fs::is_directory(folder.Dir, ec) &&
                      ::faccessat(AT_FDCWD, folder.Dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    folder.HoldsIni = fs::exists(fs::symlink_status(folder.Dir / kIniFileName, ec));
    TFileEnvironment resolved = env;
    if (!resolved.InstallBinDir.empty()) resolved.InstallBinDir = Resolved(env.InstallBinDir);
    return ChooseFileLocations(folder, resolved);
}

bool MakeFolders(const fs::path& folder, std::string& error) {
    fs::path path;
    for (const fs::path& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // A folder above that exists but cannot be written to answers EACCES or EROFS rather
        // than EEXIST.
        const int failure = errno;
        std::error_code ec;
        if (fs::is_directory(path, ec)) continue;
        // The folder asked for is named by the caller; a folder above it is named here.
        error = path == folder ? Reason(failure) : path.string() + ": " + Reason(failure);
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    error = Reason(ENOTDIR);
    return false;
}

bool TPrivateFolder::Make(const std::vector<fs::path>& bases, std::vector<TFailure>& failures) {
    failures.clear();
    std::error_code ec;
    if (!Folder.empty()) {
        if (fs::is_directory(Folder, ec)) return true;
        // Gone meanwhile (a cleaner of old cache files, the user): made again below.
        Folder.clear();
    }
    for (const fs::path& base : bases) {
        std::string error;
        if (!MakeFolders(base, error)) {
            failures.push_back({base, error});
            continue;
        }
        std::string pattern = (base / "mirrowin-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            failures.push_back({base, Reason(errno)});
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
    fs::remove_all(Folder, ec);
    Folder.clear();
}

}  // namespace mirrowin
