#pragma once

// Where the Windows window keeps its two files (the kinds of TFileLocations in
// app/file_locations.h).
//
// A portable copy (unpacked from the zip into a folder of its own) keeps post.ini beside
// mirrowin.exe, when that folder is writable or already holds a post.ini. An installed copy is
// one whose folder holds the installer's uninstaller: its folder is the program's, not the
// user's, and it keeps post.ini in %APPDATA%\Mirrowin\, as does a portable copy in a folder it
// cannot write to. In either mode the temporary download file goes into a folder private to the
// process, made under the user's temporary folder and removed when the window closes.
//
// ChooseWindowsFileLocations decides from facts gathered beforehand and touches nothing;
// LocateWindowsFiles gathers them. Main thread.

#include <filesystem>

#include "app/file_locations.h"

namespace mirrowin {

// The uninstaller's name, which the installer (packaging/windows/mirrowin.nsi) puts beside the
// program.
inline constexpr const wchar_t* kUninstallerName = L"uninstall.exe";

// What is known of the program's folder.
struct TWindowsProgramFolder {
    std::filesystem::path Dir;
    bool Installed = false;  // the installer's uninstaller is in it
    bool Writable = false;   // a file can be created in it
    bool HoldsIni = false;   // something named post.ini is in it
};

// The user's folders; an empty path is one the system did not give.
struct TWindowsUserFolders {
    std::filesystem::path AppData;  // the roaming application data, %APPDATA%
    std::filesystem::path Temp;     // the user's temporary folder
};

TFileLocations ChooseWindowsFileLocations(const TWindowsProgramFolder& folder,
                                          const TWindowsUserFolders& user);

// The folder of the running program.
std::filesystem::path ProgramFolder();

// Looks at programDir and asks the system for the user's folders, then decides.
TFileLocations LocateWindowsFiles(const std::filesystem::path& programDir);

}  // namespace mirrowin
