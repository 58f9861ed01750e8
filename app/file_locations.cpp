/*
 * Decides where the window's settings file and temporary file go: beside the executable (portable)
 * or in the user's XDG folders (installed). TFileEnvironment::OfProcess reads the environment
 * once. LocateFiles resolves the program folder and the build's install folder, probes whether the
 * program folder can take new files and whether it already holds the ini file, then hands these
 * facts to ChooseFileLocations. ChooseFileLocations only combines paths and touches no file.
 * Installed mode lists temporary-file bases in order of preference, the runtime folder before the
 * cache folder.
 */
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

// An unset variable and one set to the empty string both give "", which every caller treats as
// unset.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The home folder from the user database, for a process started without HOME.
std::string HomeOfUser() {
    // sysconf gives -1 where the system sets no limit; a 16384-byte buffer is then used instead.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry for the user id, or an entry without a home folder all give "", so
    // HOME counts as unset.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

// An XDG variable's folder; a value that is not an absolute path is ignored, as the XDG base
// directory rules say.
fs::path AbsoluteOrNothing(const std::string& value) {
    // An empty value gives an empty path too, since an empty path is not absolute; "relative/dir"
    // likewise gives nothing.
    fs::path path(value);
    return path.is_absolute() ? path : fs::path();
}

// "/usr/bin/" and "/usr/bin" are one folder.
fs::path WithoutTrailingSeparator(const fs::path& path) {
    // For "/usr/bin/" the normal form keeps an empty last element, so its parent "/usr/bin" is
    // taken; "/" has no relative part and stays "/".
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    // An empty side never matches, so a copy counts as installed only against a known install
    // folder.
    if (a.empty() || b.empty()) return false;
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    // Resolves the links of the part that exists; on any error the path is kept as written and the
    // comparison stays lexical.
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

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
    // Example: with /usr/bin as the install folder, a copy there run as root is writable but still
    // goes to installed mode, while ~/apps/mirrowin, if writable, is portable.
    const bool installFolder = SameFolder(folder.Dir, env.InstallBinDir);
    if (KeepsFilesBesideProgram(installFolder, folder.Writable, folder.HoldsIni)) {
        where.Mode = TFileMode::Portable;
        where.IniFile = folder.Dir / kIniFileName;
        where.TempFile = folder.Dir / kTempFileName;
        // Portable mode fixes TempFile and leaves TempBases empty.
        return where;
    }
    where.Mode = TFileMode::Installed;
    const fs::path home = AbsoluteOrNothing(env.Home);
    fs::path config = AbsoluteOrNothing(env.XdgConfigHome);
    if (config.empty() && !home.empty()) config = home / ".config";
    // IniFile stays empty when neither XDG_CONFIG_HOME nor HOME is absolute.
    if (!config.empty()) where.IniFile = config / "mirrowin" / kIniFileName;
    // Example: XDG_RUNTIME_DIR=/run/user/1000, XDG_CACHE_HOME unset and HOME=/home/u give the
    // bases /run/user/1000 and then /home/u/.cache/mirrowin.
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
    // A relative programDir is made absolute against the current folder before its links are
    // resolved.
    folder.Dir = Resolved(fs::absolute(programDir));
    std::error_code ec;
    // Creating a file in a folder takes write and search permission, judged as the process's
    // effective user (root passes on any file system mounted for writing).
    folder.Writable = fs::is_directory(folder.Dir, ec) &&
                      ::faccessat(AT_FDCWD, folder.Dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    // symlink_status counts a link named like the ini file, even a dangling one; an error reads as
    // absent.
    folder.HoldsIni = fs::exists(fs::symlink_status(folder.Dir / kIniFileName, ec));
    TFileEnvironment resolved = env;
    // Both sides are resolved, so a linked folder such as /bin still matches its target /usr/bin.
    if (!resolved.InstallBinDir.empty()) resolved.InstallBinDir = Resolved(env.InstallBinDir);
    return ChooseFileLocations(folder, resolved);
}

}  // namespace mirrowin
