// mirrowin-cli compare OLD NEW end to end: two harvests of the local test site, hand-made files
// with every kind of change, and files it must refuse without touching anything.

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"
#include "worker/csv_file.h"

namespace mirrowin {
namespace {

using namespace clitest;
using json = nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A row as a run writes it (code page 932) of an office with a name, an address, the postal
// counter's hours and remarks; the row of a failed fetch when name is empty.
std::string Row(const std::string& id, const std::string& name = "",
                const std::string& address = "", const std::string& hours = "",
                const std::string& remarks = "") {
    TOfficeRecord record;
    record[colOfficeId] = id;
    record[colDetailUrl] = "https://h/p/search/dtl/" + id + "/";
    record[colName] = Utf8ToNative(name);
    record[colAddress] = Utf8ToNative(address);
    record[colPostHours] = Utf8ToNative(hours);
    record[colRemarks] = Utf8ToNative(remarks);
    return ComposeRow(record);
}

std::string Cp932File(const std::vector<std::string>& rows) {
    std::string file = CsvHeader() + "\r\n";
    for (const std::string& row : rows) file += row + "\r\n";
    return file;
}

std::string Utf8File(const std::vector<std::string>& rows) {
    std::string file = HeaderLineOf(TCsvEncoding::Utf8) + "\r\n";
    for (const std::string& row : rows) {
        file += std::string(WithoutTrailingComma(NativeToUtf8(row))) + "\r\n";
    }
    return file;
}

class CliCompare : public TCliFixture {
  protected:
    std::string Put(const std::string& name, const std::string& content) {
        std::ofstream(Dir / name, std::ios::binary) << content;
        return (Dir / name).string();
    }
    std::string Path(const std::string& name) { return (Dir / name).string(); }
};

// A file compared with itself, or with the same harvest in the other encoding, shows no
// change; its row of a failed fetch is told as not compared.
TEST_F(CliCompare, SameHarvestInEitherEncodingShowsNoChange) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"-q", "1", "26", "47"});
    // The site lists an office whose page always fails: a file that lacks a page (status 7).
    ASSERT_EQ(RunCli(args), 7) << Stderr();
    args[args.size() - 5] = Path("utf8.csv");  // -o
    args.insert(args.begin(), {"--encoding", "utf-8"});
    ASSERT_EQ(RunCli(args), 7) << Stderr();

    for (const std::string& later : {Path("out.csv"), Path("utf8.csv")}) {
        SCOPED_TRACE(later);
        ASSERT_EQ(RunCli({"compare", Path("out.csv"), later, "-o", Path("changes.csv"), "--report",
                          Path("report.json")}),
                  0)
            << Stderr();
        EXPECT_NE(Stderr().find("変更 (changed): 0 offices\n"), std::string::npos) << Stderr();
        const json report = json::parse(ReadFile(Dir / "report.json"));
        EXPECT_EQ(report["counts"], json({{"new", 0},
                                          {"closed", 0},
                                          {"changed", 0},
                                          {"unchanged", 6},
                                          {"not_compared", 1},
                                          {"unfetched", 1},
                                          {"uncovered", 0},
                                          {"unplaced", 0}}));
        EXPECT_EQ(report["exit_status"], 0);
        EXPECT_EQ(
            NativeToUtf8(ReadFile(Dir / "changes.csv")),
            "\"種別\",\"店舗ID\",\"郵便局名称\",\"都道府県\",\"項目\",\"変更前\",\"変更後\"\r\n"
            "\"未取得\",\"fault-500-naha\",\"－\",\"\",\"住所\",\"－\",\"－\",\r\n");
    }
}

TEST_F(CliCompare, SummaryTellsEachKindAndTheChangesFileEachChange) {
    const std::string old =
        Put("old.csv",
            Cp932File({Row("1", "本町郵便局", "北海道札幌市1-1", "平日：9:00～17:00"),
                       Row("2", "函館郵便局", "北海道函館市1-1", "平日：9:00～17:00"),
                       Row("3", "府中郵便局", "東京都府中市1-1", "平日：9:00～17:00"), Row("4")}));
    const std::string later = Put(
        "new.csv",
        Utf8File({Row("1", "本町郵便局", "北海道札幌市1-1", "平日：9:00～16:00", "\"新\"局舎, 2階"),
                  Row("4"), Row("5", "新町郵便局", "〒060-0001 北海道札幌市2-2")}));
    ASSERT_EQ(RunCli({"compare", old, later, "-o", Path("changes.csv")}), 0) << Stderr();
    EXPECT_EQ(
        Lines(Stderr()),
        (std::vector<std::string>{
            old + ": 4 offices (cp932)",
            later + ": 3 offices (utf-8)",
            "新規 (new): 1 office",
            "廃止 (closed): 1 office",
            "変更 (changed): 1 office",
            "unchanged: 0 offices",
            "not compared: 2 offices",
            "  未取得 (the row of a failed fetch in either file): 1 office (" + old + " 1, " +
                later + " 1)",
            "  in a prefecture only one of the files holds: 1 office",
            "changes per column:",
            "  郵便窓口営業時間: 1 office",
            "  備考: 1 office",
            "prefectures not compared:",
            "  東京都: 1 office in " + old + ", none in " + later + ", which did not harvest it",
            "5 lines written to " + Path("changes.csv"),
        }));
    EXPECT_EQ(
        NativeToUtf8(ReadFile(Dir / "changes.csv")),
        "\"種別\",\"店舗ID\",\"郵便局名称\",\"都道府県\",\"項目\",\"変更前\",\"変更後\"\r\n"
        "\"変更\",\"1\",\"本町郵便局\",\"北海道\",\"郵便窓口営業時間\",\"平日：9:00～17:00\","
        "\"平日：9:00～16:00\",\r\n"
        "\"変更\",\"1\",\"本町郵便局\",\"北海道\",\"備考\",\"－\",\"\"\"新\"\"局舎, 2階\",\r\n"
        "\"未取得\",\"4\",\"－\",\"\",\"住所\",\"－\",\"－\",\r\n"
        "\"新規\",\"5\",\"新町郵便局\",\"北海道\",\"住所\",\"\",\"〒060-0001 北海道札幌市2-2\",\r\n"
        "\"廃止\",\"2\",\"函館郵便局\",\"北海道\",\"住所\",\"北海道函館市1-1\",\"\",\r\n");

    // Without -o the summary only; the same changes in UTF-8 with -o and --encoding utf-8.
    ASSERT_EQ(RunCli({"compare", old, later}), 0);
    EXPECT_EQ(Stderr().find("written to"), std::string::npos);
    ASSERT_EQ(RunCli({"compare", "--encoding", "utf-8", old, later, "-o", Path("changes8.csv")}),
              0);
    EXPECT_EQ(ReadFile(Dir / "changes8.csv"),
              "\xEF\xBB\xBF" +
                  ReplaceEvery(NativeToUtf8(ReadFile(Dir / "changes.csv")), ",\r\n", "\r\n"));
}

// A file it cannot read as a harvest gives status 2 and a message naming it, before anything is
// written; a file it cannot write gives 4. Nothing read is ever changed.
TEST_F(CliCompare, RefusesWhatIsNoHarvestAndNeverWritesOverOne) {
    const std::string old = Put("old.csv", Cp932File({Row("1", "本町郵便局", "北海道札幌市1-1")}));
    const std::string notOurs = Put("list.csv", "店舗ID,名称\r\n1,本町\r\n");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const std::string changes = Path("changes.csv");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    } cases[] = {
        {"NotOurs", {old, notOurs}, 2, notOurs + " is not a CSV file written by Mirrowin (its "},
        {"Missing", {Path("gone.csv"), old}, 2, "cannot read " + Path("gone.csv") + ": No such"},
        {"Folder", {old, Dir.string()}, 2, "cannot read " + Dir.string() + ": it is a folder"},
        {"Fifo", {Path("fifo"), old}, 2, Path("fifo") + ": it is not a regular file"},
        {"DevZero", {old, "/dev/zero"}, 2, "/dev/zero: it is not a regular file"},
        {"OutputIsAFileToCompare", {old, old, "-o", old}, 2, "-o names " + old},
        {"ReportIsAFileToCompare", {old, old, "--report", old}, 2, "--report names " + old},
        {"OneFile", {old}, 2, "compare: name two files, OLD and NEW, not 1"},
        {"UnknownEncoding", {old, old, "--encoding", "latin1"}, 2, "--encoding takes cp932"},
        {"OutputFolderMissing",
         {old, old, "-o", Path("no/changes.csv")},
         4,
         "cannot write " + Path("no/changes.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"compare"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        EXPECT_EQ(RunCli(args, 20s), c.Status) << Stderr();
        EXPECT_NE(Stderr().find(c.Message), std::string::npos) << Stderr();
        EXPECT_EQ(ReadFile(old), Cp932File({Row("1", "本町郵便局", "北海道札幌市1-1")}));
        EXPECT_FALSE(fs::exists(changes));
    }
}

}  // namespace
}  // namespace mirrowin
