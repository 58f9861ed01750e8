#pragma once

// Where the window keeps its two files: post.ini, which remembers the ticked prefectures, and
// the temporary file that holds the page being downloaded. TFileLocations is what every window
// hands its controller; the rest of this header is the Linux window's decision (the Windows
// window's is app/windows/file_locations_windows.h).
//
// Portable mode keeps both beside the executable, as a program unpacked into a folder of its
// own expects. It applies when that folder is writable or already holds a post.ini, except in
// the folder the install rules put the programs in: root can write to /usr/bin, and post.ini
// must not land there. Installed mode, everywhere else, keeps post.ini in the user's
// configuration folder and the temporary file in a folder private to the process, under the
// user's runtime folder or, where that is unset or unusable, the cache folder.
//
// ChooseFileLocations decides from facts gathered beforehand and touches nothing; LocateFiles
// gathers them. Plain C++ without Qt; main thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"  // MakeFolders, TPrivateFolder

namespace mirrowin {

inline constexpr std::string_view kTempFileName = "tmp.dat";

enum class TFileMode { Portable, Installed };

// The process's environment as far as the two files go. An empty string is an unset variable.
struct TFileEnvironment {
    std::string XdgConfigHome;
    std::string XdgRuntimeDir;
    std::string XdgCacheHome;
    std::string Home;
    // The absolute folder the install rules put the programs in (for example /usr/bin).
    std::filesystem::path InstallBinDir;

    // The process's own: its variables (HOME from the user database when unset) and the
    // build's install folder.
    static TFileEnvironment OfProcess();
};

// What is known of the executable's folder.
struct TProgramFolder {
    std::filesystem::path Dir;
    bool Writable = false;  // a file can be created in it
    bool HoldsIni = false;  // something named post.ini is in it
};

// Whether a copy keeps its files beside the program (portable mode): one the install rules
// did not put in place, in a folder it can write to or that already holds its post.ini.
inline bool KeepsFilesBesideProgram(bool installedCopy, bool writable, bool holdsIni) {
    return !installedCopy && (writable || holdsIni);
}

struct TFileLocations {
    TFileMode Mode = TFileMode::Portable;
    // Empty in installed mode when neither XDG_CONFIG_HOME nor HOME gives a folder: the
    // selection is then neither read nor saved.
    std::filesystem::path IniFile;
    // The temporary file where it has a fixed place (portable mode on Linux). Otherwise empty:
    // the file goes into a private folder made under the first of TempBases where that works.
    std::filesystem::path TempFile;
    std::vector<std::filesystem::path> TempBases;
};

// The files' places. An XDG variable or HOME that does not hold an absolute path counts as
// unset. Folders are compared as written: the caller resolves links first.
TFileLocations ChooseFileLocations(const TProgramFolder& folder, const TFileEnvironment& env);

// Looks at programDir (and resolves its links and those of env.InstallBinDir), then decides.
TFileLocations LocateFiles(const std::filesystem::path& programDir, const TFileEnvironment& env);

}  // namespace mirrowin
