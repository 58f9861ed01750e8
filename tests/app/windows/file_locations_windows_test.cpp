// Where the Windows window keeps post.ini and its temporary file: beside a portable copy, in
// %APPDATA%\Mirrowin for an installed one, the temporary file always in a private folder under
// the user's temporary folder.

#include "app/windows/file_locations_windows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/test_folder.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFileLocations, PortableBesideTheProgramInstalledInAppData) {
    const fs::path dir = L"C:\\Tools\\Mirrowin";
    const TWindowsUserFolders user{L"C:\\Users\\u\\AppData\\Roaming",
                                   L"C:\\Users\\u\\AppData\\Local\\Temp\\"};
    struct TCase {
        const char* Name;
        bool Installed, Writable, HoldsIni;
        TFileMode Mode;
        fs::path Ini;
    } cases[] = {
        {"unpacked into a folder of its own", false, true, false, TFileMode::Portable,
         dir / "post.ini"},
        {"read-only, with a post.ini of its own", false, false, true, TFileMode::Portable,
         dir / "post.ini"},
        {"read-only, nothing of its own", false, false, false, TFileMode::Installed,
         user.AppData / "Mirrowin" / "post.ini"},
        // The installer's folder is the user's to write to, but it is the program's.
        {"installed", true, true, false, TFileMode::Installed,
         user.AppData / "Mirrowin" / "post.ini"},
        {"installed, a post.ini left beside it", true, true, true, TFileMode::Installed,
         user.AppData / "Mirrowin" / "post.ini"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFileLocations where =
            ChooseWindowsFileLocations({dir, c.Installed, c.Writable, c.HoldsIni}, user);
        EXPECT_EQ(where.Mode, c.Mode);
        EXPECT_EQ(where.IniFile, c.Ini);
        EXPECT_TRUE(where.TempFile.empty());
        EXPECT_EQ(where.TempBases, std::vector<fs::path>{user.Temp});
    }
    // Without an application data folder an installed copy neither reads nor saves a selection.
    EXPECT_TRUE(
        ChooseWindowsFileLocations({dir, true, true, false}, {{}, user.Temp}).IniFile.empty());
}

TEST(WindowsFileLocations, InstalledIsTheFolderThatHoldsTheUninstaller) {
    const fs::path dir = test::MakeTestFolder("win32-locations");
    EXPECT_EQ(LocateWindowsFiles(dir).Mode, TFileMode::Portable);
    EXPECT_EQ(LocateWindowsFiles(dir).IniFile, dir / "post.ini");
    std::ofstream(dir / "uninstall.exe") << "MZ";
    const TFileLocations installed = LocateWindowsFiles(dir);
    EXPECT_EQ(installed.Mode, TFileMode::Installed);
    EXPECT_EQ(installed.IniFile.filename(), "post.ini");
    EXPECT_EQ(installed.IniFile.parent_path().filename(), "Mirrowin");
    ASSERT_EQ(installed.TempBases.size(), 1u);
    EXPECT_TRUE(fs::is_directory(installed.TempBases[0]));
    // The probe that found the folder writable left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mirrowin
