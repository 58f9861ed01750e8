// post.ini: reading and writing [Config] Area= by the usual INI rules (names without regard to
// case, blanks trimmed, the first match wins, nothing else touched), writing the file safely,
// and the selection value's one character per prefecture.

#include "app/selection_file.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "common/files.h"

using namespace mirrowin;

namespace {

// Gives an empty string when ReadWholeFile yields no value, so a missing file and an empty one
// compare the same here.
std::string ReadFile(const std::filesystem::path& path) {
    return ReadWholeFile(path).value_or("");
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    // Binary mode keeps "\r\n" and lone "\r" bytes as written; the temporary stream is flushed and
    // closed at the end of the statement, before the code under test opens the file.
    std::ofstream(path, std::ios::binary) << content;
}

// Joins a name onto the temporary folder; the folder is removed with dir, so the path is only good
// while dir lives.
std::filesystem::path PathOf(const QTemporaryDir& dir, const char* name) {
    return std::filesystem::path(dir.path().toStdString()) / name;
}

}  // namespace

// QTest runs each slot once per row that its *_data twin adds, and QFETCH reads that row's columns
// by name.
class TSelectionFileTest : public QObject {
    Q_OBJECT

  private slots:
    void ReadsTheValueByTheIniRules_data();
    void ReadsTheValueByTheIniRules();
    void WritesOnlyTheKeysLine_data();
    void WritesOnlyTheKeysLine();
    void ParsesOneCharacterPerItem_data();
    void ParsesOneCharacterPerItem();
    void FormatsOneCharacterPerItem();
    void FileWriteKeepsEverythingElse();
    void FileWriteFailsWithoutLosingTheFile();
    void FileReadOfMissingFileIsNothing();
    void FileBeyondTheSizeLimitIsNeitherReadNorWritten();
    void FileWriteThroughALinkKeepsTheLink_data();
    void FileWriteThroughALinkKeepsTheLink();
    void FileWriteKeepsThePermissions_data();
    void FileWriteKeepsThePermissions();
};

void TSelectionFileTest::ReadsTheValueByTheIniRules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain") << QByteArray("[Config]\nArea=101\n") << true << QByteArray("101");
    QTest::newRow("crlf") << QByteArray("[Config]\r\nArea=101\r\n") << true << QByteArray("101");
    // A lone carriage return must end a line just as "\n" and "\r\n" do.
    QTest::newRow("lone cr") << QByteArray("[Config]\rArea=101\r") << true << QByteArray("101");
    QTest::newRow("no last line end") << QByteArray("[Config]\nArea=1") << true << QByteArray("1");
    QTest::newRow("names ignore case and blanks")
        << QByteArray("[ config ]\n  area = 11 \n") << true << QByteArray("11");
    QTest::newRow("quotes removed")
        << QByteArray("[Config]\nArea=\"0110\"\n") << true << QByteArray("0110");
    QTest::newRow("empty value") << QByteArray("[Config]\nArea=\n") << true << QByteArray("");
    // Of three Area lines in two [Config] sections, only the first line of the first section
    // counts, giving "1".
    QTest::newRow("first section and first key win")
        << QByteArray("[Config]\nArea=1\nArea=0\n[Config]\nArea=00\n") << true << QByteArray("1");
    // A key counts only between its own section's header and the next header.
    QTest::newRow("key of another section")
        << QByteArray("[Other]\nArea=1\n[Config]\nX=1\n") << false << QByteArray();
    QTest::newRow("key after the section ended")
        << QByteArray("[Config]\nX=1\n[Other]\nArea=1\n") << false << QByteArray();
    QTest::newRow("comment is no key")
        << QByteArray("[Config]\n;Area=1\n") << false << QByteArray();
    // The three leading bytes must be skipped before the header is recognised.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[Config]\nArea=1\n") << true << QByteArray("1");
    QTest::newRow("empty file") << QByteArray() << false << QByteArray();
    // The explicit length 15 keeps the embedded NUL bytes, which the const char* constructor would
    // stop at.
    QTest::newRow("binary junk") << QByteArray("\0[Config\0]\n=\n[\n", 15) << false << QByteArray();
}

void TSelectionFileTest::ReadsTheValueByTheIniRules() {
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);
    const std::optional<std::string> read =
        ReadIniString(content.toStdString(), kSelectionSection, kSelectionKey);
    QCOMPARE(read.has_value(), found);
    // The value is compared only when one is expected, since dereferencing an empty optional is
    // undefined.
    if (found) QCOMPARE(QByteArray::fromStdString(*read), value);
}

void TSelectionFileTest::WritesOnlyTheKeysLine_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // From empty input, both the header and the key line are made, each ended by "\n".
    QTest::newRow("new file") << QByteArray() << QByteArray("[Config]\nArea=V\n");
    QTest::newRow("key replaced in place, crlf and the rest kept")
        << QByteArray("; mine\r\n[Other]\r\nKey=x\r\n[Config]\r\nArea=000\r\nMore=1\r\n")
        << QByteArray("; mine\r\n[Other]\r\nKey=x\r\n[Config]\r\nArea=V\r\nMore=1\r\n");
    // The new line goes after the last key, not after the blank and comment lines that lead into
    // [Next].
    QTest::newRow("key added after the section's last entry")
        << QByteArray("[Config]\nOther=1\n\n; next\n[Next]\nA=1\n")
        << QByteArray("[Config]\nOther=1\nArea=V\n\n; next\n[Next]\nA=1\n");
    QTest::newRow("header alone without line end")
        << QByteArray("[Config]") << QByteArray("[Config]\nArea=V\n");
    // A line end is added to the unended last line first, and the appended lines use the file's
    // "\r\n".
    QTest::newRow("section appended after a last line without line end")
        << QByteArray("[Other]\r\nA=1") << QByteArray("[Other]\r\nA=1\r\n[Config]\r\nArea=V\r\n");
    // The header keeps its case, while the key's line is rewritten with the given name "Area" and
    // no blanks.
    QTest::newRow("names of another case")
        << QByteArray("[config]\narea = 1\n") << QByteArray("[config]\nArea=V\n");
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[Config]\nArea=1\n")
                                          << QByteArray("\xEF\xBB\xBF[Config]\nArea=V\n");
}

void TSelectionFileTest::WritesOnlyTheKeysLine() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const std::string written =
        WriteIniString(before.toStdString(), kSelectionSection, kSelectionKey, "V");
    QCOMPARE(QByteArray::fromStdString(written), after);
    // Each written text must read back as "V"; "missing" makes a lost key show in the failure
    // message.
    QCOMPARE(ReadIniString(written, kSelectionSection, kSelectionKey).value_or("missing"),
             std::string("V"));
}

void TSelectionFileTest::ParsesOneCharacterPerItem_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QList<int>>("ticked");
    // "1" followed by 46 zeros is 47 characters, one per prefecture.
    QTest::newRow("first only") << QByteArray("1" + QByteArray(46, '0')) << QList<int>{0};
    QTest::newRow("all") << QByteArray(47, '1') << [] {
        QList<int> all;
        for (int i = 0; i < 47; ++i) all << i;
        return all;
    }();
    QTest::newRow("third only") << QByteArray("001" + QByteArray(44, '0')) << QList<int>{2};
    QTest::newRow("single 1") << QByteArray("1") << QList<int>{0};
    QTest::newRow("empty") << QByteArray() << QList<int>{};
    // Only the characters equal to '1' tick; 'x', the blank and 'Y' leave their rows unticked,
    // giving rows 0, 2, 4 and 6.
    QTest::newRow("only exactly '1' ticks") << QByteArray("1x1 1Y\x31") << QList<int>{0, 2, 4, 6};
    // The 47th character (index 46) ticks; the three characters past the count are dropped.
    QTest::newRow("beyond the list ignored")
        << QByteArray(QByteArray(46, '0') + "1111") << QList<int>{46};
}

void TSelectionFileTest::ParsesOneCharacterPerItem() {
    QFETCH(QByteArray, value);
    QFETCH(QList<int>, ticked);
    // The result has the given count of entries whatever the value's length, as the empty row
    // shows.
    const std::vector<bool> parsed = ParseSelection(value.toStdString(), 47);
    QCOMPARE(parsed.size(), std::size_t{47});
    QList<int> got;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i]) got << static_cast<int>(i);
    }
    QCOMPARE(got, ticked);
}

void TSelectionFileTest::FormatsOneCharacterPerItem() {
    std::vector<bool> ticked(47, false);
    ticked[0] = ticked[12] = ticked[46] = true;
    const std::string value = FormatSelection(ticked);
    QCOMPARE(value.size(), std::size_t{47});
    // Indices 0, 12 and 46 hold '1': 11 zeros fill indices 1–11 and 33 zeros fill indices 13–45.
    QCOMPARE(value, "1" + std::string(11, '0') + "1" + std::string(33, '0') + "1");
}

void TSelectionFileTest::FileWriteKeepsEverythingElse() {
    QTemporaryDir dir;
    const auto file = PathOf(dir, "post.ini");
    std::string error;
    // The first write creates the missing file with just the section and the key.
    QVERIFY(WriteIniFileString(file, kSelectionSection, kSelectionKey, "0101", error));
    QCOMPARE(ReadFile(file), std::string("[Config]\nArea=0101\n"));

    WriteFile(file, "; kept\r\n[Window]\r\nLeft=10\r\n[Config]\r\nArea=1\r\nExtra=yes\r\n");
    QVERIFY(WriteIniFileString(file, kSelectionSection, kSelectionKey, "0011", error));
    QCOMPARE(
        ReadFile(file),
        std::string("; kept\r\n[Window]\r\nLeft=10\r\n[Config]\r\nArea=0011\r\nExtra=yes\r\n"));
    QCOMPARE(ReadIniFileString(file, kSelectionSection, kSelectionKey).value_or(""),
             std::string("0011"));
    // No post.ini.new may be left beside the file once the write has finished.
    QVERIFY(!std::filesystem::exists(PathOf(dir, "post.ini.new")));
}

void TSelectionFileTest::FileWriteFailsWithoutLosingTheFile() {
    QTemporaryDir dir;
    std::string error;
    // A folder where the file should be cannot be read nor replaced.
    const auto folder = PathOf(dir, "post.ini");
    // The folder holds a file, so the code cannot treat it as an empty place to write into.
    std::filesystem::create_directory(folder);
    WriteFile(folder / "inside", "x");
    QVERIFY(!WriteIniFileString(folder, kSelectionSection, kSelectionKey, "1", error));
    QVERIFY(!error.empty());
    // The refused write leaves the folder's contents as they were.
    QCOMPARE(ReadFile(folder / "inside"), std::string("x"));

    // The error is cleared so the next check sees only this call's message.
    error.clear();
    // The parent folder does not exist, so the write must fail rather than create it.
    QVERIFY(!WriteIniFileString(PathOf(dir, "missing-folder/post.ini"), kSelectionSection,
                                kSelectionKey, "1", error));
    QVERIFY(!error.empty());
}

void TSelectionFileTest::FileReadOfMissingFileIsNothing() {
    QTemporaryDir dir;
    // A missing file gives no value at all, not an empty one.
    QVERIFY(!ReadIniFileString(PathOf(dir, "post.ini"), kSelectionSection, kSelectionKey));
}

void TSelectionFileTest::FileBeyondTheSizeLimitIsNeitherReadNorWritten() {
    // A settings file at the limit is read; one byte more, or no regular file at all, and it
    // is taken for a broken one, unread, and a write leaves it as it is.
    QTemporaryDir dir;
    const auto file = PathOf(dir, "post.ini");
    std::string content = "[Config]\nArea=101\n;";
    // The header, key and ";" take 8+1+8+1+1 = 19 bytes, so kMaxIniFileBytes − 19 x's bring the
    // file to exactly the limit; the x's sit in a comment line, so Area still reads 101.
    content += std::string(kMaxIniFileBytes - content.size(), 'x');
    WriteFile(file, content);
    QCOMPARE(ReadIniFileString(file, kSelectionSection, kSelectionKey), std::string("101"));
    content += "x";
    WriteFile(file, content);
    QVERIFY(!ReadIniFileString(file, kSelectionSection, kSelectionKey));
    std::string error;
    QVERIFY(!WriteIniFileString(file, kSelectionSection, kSelectionKey, "1", error));
    // The expected message spells the limit as 65536, so it must change with kMaxIniFileBytes.
    QCOMPARE(error, "cannot read " + file.string() + ": it is larger than 65536 bytes");
    // The refused write leaves the oversized file byte for byte as it was.
    QCOMPARE(ReadFile(file), content);
    // A device named post.ini would give bytes without end.
    const std::filesystem::path device = "/dev/zero";
    // The device is checked only where the system has it.
    if (std::filesystem::exists(device)) {
        QVERIFY(!ReadIniFileString(device, kSelectionSection, kSelectionKey));
    }
}

void TSelectionFileTest::FileWriteThroughALinkKeepsTheLink_data() {
    // post.ini is a link; each link's target is written as given (relative to the link's
    // folder, or absolute when it starts with '/', which the test puts in its own folder).
    QTest::addColumn<QStringList>("links");  // link path, its target; link path, its target...
    QTest::addColumn<QString>("file");       // where the content ends up
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("relative link")
        << QStringList{"post.ini", "conf/post.ini"} << "conf/post.ini" << true;
    // The leading '/' is put under the test's folder, so the link stores an absolute target inside
    // it.
    QTest::newRow("absolute link")
        << QStringList{"post.ini", "/conf/post.ini"} << "conf/post.ini" << true;
    // The second link's target "old/real.ini" resolves from conf, where that link lives, giving
    // conf/old/real.ini.
    QTest::newRow("link to a link, each relative to its folder")
        << QStringList{"post.ini", "conf/current.ini", "conf/current.ini", "old/real.ini"}
        << "conf/old/real.ini" << true;
    // The link dangles, so the write must create its target with only the section and the key.
    QTest::newRow("link to a file not yet made")
        << QStringList{"post.ini", "conf/post.ini"} << "conf/post.ini" << false;
}

void TSelectionFileTest::FileWriteThroughALinkKeepsTheLink() {
    QFETCH(QStringList, links);
    QFETCH(QString, file);
    QFETCH(bool, fileExists);
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    // The folders are made first, so every link's target has a folder to be written into.
    std::filesystem::create_directories(root / "conf" / "old");
    // Entries come in pairs of link path and target; i + 1 < size ignores an unpaired last entry.
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        const std::string target = links[i + 1].toStdString();
        // The target is stored as given, so a relative one resolves from the link's folder, not
        // from the working folder.
        std::filesystem::create_symlink(
            target.starts_with('/') ? root / target.substr(1) : std::filesystem::path(target),
            root / links[i].toStdString());
    }
    const std::filesystem::path real = root / file.toStdString();
    if (fileExists) WriteFile(real, "; mine\n[Config]\nArea=1\n");

    std::string error;
    // On failure, QVERIFY2 prints the error text the write returned.
    QVERIFY2(WriteIniFileString(root / "post.ini", kSelectionSection, kSelectionKey, "01", error),
             error.c_str());
    QCOMPARE(ReadFile(real),
             std::string(fileExists ? "; mine\n[Config]\nArea=01\n" : "[Config]\nArea=01\n"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        // Each link must still be a link, not a regular file written in its place.
        QVERIFY(std::filesystem::is_symlink(root / links[i].toStdString()));
    }
    QCOMPARE(ReadIniFileString(root / "post.ini", kSelectionSection, kSelectionKey).value_or(""),
             std::string("01"));
    // No file ending in ".new" may remain anywhere in the tree, links' folders included.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        QVERIFY2(entry.path().extension() != ".new", entry.path().c_str());
    }
}

void TSelectionFileTest::FileWriteKeepsThePermissions_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("owner only") << 0600 << false;
    QTest::newRow("group may read") << 0640 << false;
    // Even a read-only file is expected to be written, with its mode still 0444 afterwards.
    QTest::newRow("read-only") << 0444 << false;
    QTest::newRow("owner only, through a link") << 0600 << true;
}

void TSelectionFileTest::FileWriteKeepsThePermissions() {
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    const auto real = PathOf(dir, "real.ini");
    const auto file = throughLink ? PathOf(dir, "post.ini") : real;
    WriteFile(real, "[Config]\nArea=1\n");
    // The relative target "real.ini" resolves within the temporary folder, where the link lives.
    if (throughLink) std::filesystem::create_symlink("real.ini", file);
    // The octal literals match the std::filesystem::perms bits, so the cast gives the same mode.
    const auto perms = static_cast<std::filesystem::perms>(mode);
    // The mode is set after the content is written, so the test's own WriteFile is not hindered by
    // 0444.
    std::filesystem::permissions(real, perms);

    std::string error;
    QVERIFY2(WriteIniFileString(file, kSelectionSection, kSelectionKey, "0", error), error.c_str());
    QCOMPARE(ReadFile(real), std::string("[Config]\nArea=0\n"));
    // status follows links, so this reads the real file's mode even in the link row.
    QCOMPARE(std::filesystem::status(real).permissions(), perms);
}

// No QApplication is made, since these tests touch only strings and files.
QTEST_APPLESS_MAIN(TSelectionFileTest)
#include "selection_file_test.moc"
