// Where the window keeps post.ini and its temporary file: portable beside the executable or
// installed in the user's folders, decided from the folder and the environment; and the
// private folder of the temporary file, which falls back from base to base and goes with its
// owner.

#include "app/file_locations.h"

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

using namespace mirrowin;
namespace fs = std::filesystem;

// Registering TFileMode as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(mirrowin::TFileMode)

namespace {

// Turns the paths into a QStringList so QCOMPARE can compare the bases and print both lists when
// they differ.
QStringList Strings(const std::vector<fs::path>& paths) {
    QStringList list;
    for (const fs::path& path : paths) list << QString::fromStdString(path.string());
    return list;
}

// Gives the permission bits of a path, the setuid, setgid and sticky bits included, and 0 when
// stat fails, so a folder that is missing never passes for 0700.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

class TFileLocationsTest : public QObject {
    Q_OBJECT

  private slots:
    void ChoosesTheModeAndThePlaces_data();
    void ChoosesTheModeAndThePlaces();
    void LocateFilesLooksAtTheRealFolder();
    void PrivateFolderIsMadeOnceAndGoesWithItsOwner();
    void PrivateFolderFallsBackAndReportsEveryBase();
    void MakeFoldersNamesTheFolderThatFailed();
};

// Each row gives the program folder, whether it is writable and holds post.ini, the install folder
// and four variables, then the expected mode, ini file, temporary file and temporary bases. The
// rows show the rule: portable when the folder is writable or holds post.ini, unless it is the
// install folder itself; installed leaves the temporary file empty and lists bases instead.
void TFileLocationsTest::ChoosesTheModeAndThePlaces_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("holdsIni");
    QTest::addColumn<QString>("installBinDir");
    // XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME, HOME; "" is unset.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<TFileMode>("mode");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QStringList>("bases");

    // Installed bases come in this order: the runtime folder as it stands, then the cache folder
    // with "mirrowin" added.
    const QStringList all{"/xdg/config", "/run/user/1000", "/xdg/cache", "/home/u"};
    const QStringList installed{"/run/user/1000", "/xdg/cache/mirrowin"};

    QTest::newRow("writable folder: portable") << "/opt/mw" << true << false << "/usr/bin" << all
                                               << TFileMode::Portable << "/opt/mw/post.ini"
                                               << "/opt/mw/tmp.dat" << QStringList{};
    QTest::newRow("read-only folder with post.ini: portable")
        << "/media/cd/mw" << false << true << "/usr/bin" << all << TFileMode::Portable
        << "/media/cd/mw/post.ini"
        << "/media/cd/mw/tmp.dat" << QStringList{};
    QTest::newRow("read-only folder without post.ini: installed")
        << "/opt/mw" << false << false << "/usr/bin" << all << TFileMode::Installed
        << "/xdg/config/mirrowin/post.ini"
        << "" << installed;
    // The install folder counts as installed even when it is writable, so a program run by root
    // does not write beside itself.
    QTest::newRow("install folder, writable as for root: installed")
        << "/usr/bin" << true << false << "/usr/bin" << all << TFileMode::Installed
        << "/xdg/config/mirrowin/post.ini"
        << "" << installed;
    QTest::newRow("install folder holding a post.ini: installed")
        << "/usr/bin" << true << true << "/usr/bin" << all << TFileMode::Installed
        << "/xdg/config/mirrowin/post.ini"
        << "" << installed;
    QTest::newRow("install folder written with a trailing slash")
        << "/usr/local/bin" << true << false << "/usr/local/bin/" << all << TFileMode::Installed
        << "/xdg/config/mirrowin/post.ini"
        << "" << installed;
    // Only the install folder itself matches; a folder inside it stays portable.
    QTest::newRow("a folder below the install folder is not it")
        << "/usr/bin/mw" << true << false << "/usr/bin" << all << TFileMode::Portable
        << "/usr/bin/mw/post.ini"
        << "/usr/bin/mw/tmp.dat" << QStringList{};
    QTest::newRow("no install folder known")
        << "/usr/bin" << true << false << "" << all << TFileMode::Portable << "/usr/bin/post.ini"
        << "/usr/bin/tmp.dat" << QStringList{};
    // With XDG unset, HOME gives .config and .cache; the runtime folder has no HOME fallback, so
    // the bases hold only the cache.
    QTest::newRow("XDG unset: the folders under HOME")
        << "/usr/bin" << false << false << "/usr/bin" << QStringList{"", "", "", "/home/u"}
        << TFileMode::Installed << "/home/u/.config/mirrowin/post.ini"
        << "" << QStringList{"/home/u/.cache/mirrowin"};
    QTest::newRow("relative XDG values count as unset")
        << "/usr/bin" << false << false << "/usr/bin"
        << QStringList{"config", "run/user", "cache", "/home/u"} << TFileMode::Installed
        << "/home/u/.config/mirrowin/post.ini"
        << "" << QStringList{"/home/u/.cache/mirrowin"};
    QTest::newRow("XDG set, HOME unset")
        << "/usr/bin" << false << false << "/usr/bin"
        << QStringList{"/xdg/config", "/run/user/1000", "/xdg/cache", ""} << TFileMode::Installed
        << "/xdg/config/mirrowin/post.ini"
        << "" << installed;
    // Without a config folder there is no ini file, but the runtime folder alone still gives one
    // base.
    QTest::newRow("only the runtime folder")
        << "/usr/bin" << false << false << "/usr/bin" << QStringList{"", "/run/user/1000", "", ""}
        << TFileMode::Installed << ""
        << "" << QStringList{"/run/user/1000"};
    // A relative HOME counts as unset like the XDG values, so neither the ini file nor any base
    // can be placed.
    QTest::newRow("nothing at all: no place for either")
        << "/usr/bin" << false << false << "/usr/bin" << QStringList{"", "", "", "relative"}
        << TFileMode::Installed << ""
        << "" << QStringList{};
}

void TFileLocationsTest::ChoosesTheModeAndThePlaces() {
    QFETCH(QString, dir);
    QFETCH(bool, writable);
    QFETCH(bool, holdsIni);
    QFETCH(QString, installBinDir);
    QFETCH(QStringList, variables);
    QFETCH(TFileMode, mode);
    QFETCH(QString, ini);
    QFETCH(QString, temp);
    QFETCH(QStringList, bases);

    // The folder's facts are given directly, so ChooseFileLocations is checked here without
    // touching the disk.
    const TProgramFolder folder{dir.toStdString(), writable, holdsIni};
    TFileEnvironment env;
    env.XdgConfigHome = variables.at(0).toStdString();
    env.XdgRuntimeDir = variables.at(1).toStdString();
    env.XdgCacheHome = variables.at(2).toStdString();
    env.Home = variables.at(3).toStdString();
    env.InstallBinDir = installBinDir.toStdString();

    const TFileLocations where = ChooseFileLocations(folder, env);
    QCOMPARE(where.Mode, mode);
    QCOMPARE(QString::fromStdString(where.IniFile.string()), ini);
    QCOMPARE(QString::fromStdString(where.TempFile.string()), temp);
    QCOMPARE(Strings(where.TempBases), bases);
}

// LocateFiles works out the folder's facts from the disk itself; the install folder starts at a
// path that does not exist, so it matches nothing at first.
void TFileLocationsTest::LocateFilesLooksAtTheRealFolder() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    const fs::path program = root / "program";
    fs::create_directory(program);
    TFileEnvironment env;
    env.Home = (root / "home").string();
    env.InstallBinDir = "/nonexistent/bin";

    // A folder this process can write to.
    QCOMPARE(LocateFiles(program, env).Mode, TFileMode::Portable);
    QCOMPARE(LocateFiles(program, env).IniFile, program / "post.ini");
    // A folder that does not exist is written to by nobody.
    QCOMPARE(LocateFiles(root / "gone", env).Mode, TFileMode::Installed);
    QCOMPARE(LocateFiles(root / "gone", env).IniFile, root / "home/.config/mirrowin/post.ini");
    // The install folder reached through a link, and the program folder named with a dot.
    fs::create_directory_symlink(program, root / "bin-link");
    env.InstallBinDir = root / "bin-link";
    QCOMPARE(LocateFiles(root / "program/.", env).Mode, TFileMode::Installed);
}

// Make builds any missing bases, then a private "mirrowin-" folder inside the first usable base; a
// second Make gives the same folder while it exists, and the destructor removes the folder with
// its contents.
void TFileLocationsTest::PrivateFolderIsMadeOnceAndGoesWithItsOwner() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path base = fs::path(tmp.path().toStdString()) / "cache" / "mirrowin";
    fs::path made;
    {
        TPrivateFolder folder;
        std::vector<TPrivateFolder::TFailure> failures;
        QVERIFY(folder.Make({base}, failures));
        made = folder.Path();
        QCOMPARE(made.parent_path(), base);
        QVERIFY(made.filename().string().starts_with("mirrowin-"));
        // The missing bases are made as the user's own folders are, and the folder is private.
        QCOMPARE(ModeOf(base), 0700u);
        // The "cache" folder above the base was missing too, so it is made 0700 as well.
        QCOMPARE(ModeOf(base.parent_path()), 0700u);
        QCOMPARE(ModeOf(made), 0700u);

        // Asked again, the same folder; gone meanwhile, a new one.
        QVERIFY(folder.Make({base}, failures));
        QCOMPARE(folder.Path(), made);
        // The file makes the folder non-empty before it is removed, so the next Make must notice
        // that the folder has gone and make a new one.
        std::ofstream(made / "tmp.dat") << "page";
        fs::remove_all(made);
        QVERIFY(folder.Make({base}, failures));
        // A Make that succeeds leaves the failure list empty.
        QVERIFY(failures.empty());
        QVERIFY(fs::is_directory(folder.Path()));
        made = folder.Path();
        std::ofstream(made / "tmp.dat") << "page";
    }
    // Gone with what it held; the base stays.
    QVERIFY(!fs::exists(made));
    QVERIFY(fs::is_directory(base));
}

void TFileLocationsTest::PrivateFolderFallsBackAndReportsEveryBase() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    // Under a regular file no folder can be made, whoever asks (root included).
    std::ofstream(root / "file") << "x";
    const fs::path unusable = root / "file" / "run";
    const fs::path alsoUnusable = root / "file" / "cache";
    const fs::path usable = root / "cache";

    TPrivateFolder folder;
    std::vector<TPrivateFolder::TFailure> failures;
    // The first base fails and the second is used; the folder is made directly inside it.
    QVERIFY(folder.Make({unusable, usable}, failures));
    QCOMPARE(folder.Path().parent_path(), usable);

    TPrivateFolder none;
    // When every base fails, Path stays empty and each base is reported once, in the order given,
    // with its reason.
    QVERIFY(!none.Make({unusable, alsoUnusable}, failures));
    QVERIFY(none.Path().empty());
    QCOMPARE(failures.size(), std::size_t{2});
    QCOMPARE(failures[0].Base, unusable);
    QCOMPARE(failures[1].Base, alsoUnusable);
    QCOMPARE(QString::fromStdString(failures[0].Reason), QStringLiteral("Not a directory"));
    // An empty list of bases fails without adding a failure, and the failures of the earlier call
    // are cleared.
    QVERIFY(!none.Make({}, failures));
    QVERIFY(failures.empty());
}

// MakeFolders reports the bare reason when the target itself cannot be made, and puts the path of
// the ancestor that failed before the reason when a folder above it fails.
void TFileLocationsTest::MakeFoldersNamesTheFolderThatFailed() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    std::ofstream(root / "file") << "x";
    std::string error;
    // The folder itself is a file: the caller names it, the reason suffices.
    QVERIFY(!MakeFolders(root / "file", error));
    QCOMPARE(QString::fromStdString(error), QStringLiteral("Not a directory"));
    // A folder above it cannot be made: that one is named.
    QVERIFY(!MakeFolders(root / "file" / "a" / "b", error));
    QCOMPARE(QString::fromStdString(error),
             QString::fromStdString((root / "file" / "a").string() + ": Not a directory"));
    // An existing folder is fine and left as it is.
    fs::permissions(root, fs::perms(0755));
    QVERIFY(MakeFolders(root, error));
    QCOMPARE(ModeOf(root), 0755u);
}

// The tests only touch files, so they run without a GUI application.
QTEST_GUILESS_MAIN(TFileLocationsTest)
#include "file_locations_test.moc"
