/*
 * Decides where the Windows program keeps its ini file and its temporary files. LocateWindowsFiles
 * gathers facts about the program's folder, plus the user's roaming AppData and temp folders.
 * ChooseWindowsFileLocations, which touches nothing on disk, then picks one of two modes. In
 * portable mode the ini sits beside the program; in installed mode it goes under AppData\Mirrowin.
 */
#include "app/windows/file_locations_windows.h"

#include <windows.h>
// The system's other headers need windows.h before them.
#include <shlobj.h>

#include <string>
#include <system_error>

#include "app/selection_file.h"
#include "app/window_texts.h"
#include "common/windows_text.h"

namespace mirrowin {

namespace {

namespace fs = std::filesystem;

fs::path RoamingAppData() {
    PWSTR folder = nullptr;
    fs::path path;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
        path = fs::path(folder);
    }
    // CoTaskMemFree accepts null, so this also runs after a failed lookup.
    CoTaskMemFree(folder);
    return path;
}

fs::path UserTemp() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    // Zero means failure, and a length above MAX_PATH + 1 is the size the buffer would have
    // needed, so the path did not fit.
    if (length == 0 || length > MAX_PATH + 1) return {};
    return fs::path(std::wstring(buffer, length));
}

// Whether a file can be created in dir, found by creating one (which goes when closed): the
// folder's permissions alone do not tell, a read-only medium or a share among them.
bool CanCreateFileIn(const fs::path& dir) {
    const fs::path probe =
        dir / (L".mirrowin-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
    HANDLE file = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Closing the handle deletes the probe through FILE_FLAG_DELETE_ON_CLOSE.
    CloseHandle(file);
    return true;
}

}  // namespace

TFileLocations ChooseWindowsFileLocations(const TWindowsProgramFolder& folder,
                                          const TWindowsUserFolders& user) {
    TFileLocations where;
    if (!user.Temp.empty()) where.TempBases.push_back(user.Temp);
    if (KeepsFilesBesideProgram(folder.Installed, folder.Writable, folder.HoldsIni)) {
        where.Mode = TFileMode::Portable;
        where.IniFile = folder.Dir / Utf8Path(kIniFileName);
        return where;
    }
    where.Mode = TFileMode::Installed;
    // Without an AppData folder the ini path stays empty.
    if (!user.AppData.empty()) where.IniFile = user.AppData / L"Mirrowin" / Utf8Path(kIniFileName);
    return where;
}

fs::path ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the name was cut short; for example, a
        // 300-character path in 260 slots returns 260, and the loop retries with 520.
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path).parent_path();
        }
        // Cut short: try again with more room.
        path.resize(path.size() * 2);
    }
}

TFileLocations LocateWindowsFiles(const fs::path& programDir) {
    TWindowsProgramFolder folder;
    std::error_code ec;
    folder.Dir = fs::absolute(programDir, ec);
    // If the absolute path cannot be made, the given path is used as it is.
    if (ec) folder.Dir = programDir;
    folder.Installed = fs::is_regular_file(folder.Dir / kUninstallerName, ec);
    folder.Writable = fs::is_directory(folder.Dir, ec) && CanCreateFileIn(folder.Dir);
    folder.HoldsIni = fs::exists(folder.Dir / Utf8Path(kIniFileName), ec);
    return ChooseWindowsFileLocations(folder, {RoamingAppData(), UserTemp()});
}

}  // namespace mirrowin
