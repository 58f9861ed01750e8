// What a run goes on with: an earlier file read back (and refused when it is not Mirrowin's),
// the rows an office takes from it, the file put in order in one rename, and the waits while
// the site does not answer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "tests/test_folder.h"
#include "tests/worker/earlier_file_fixture.h"
#include "worker/csv_file.h"
#include "worker/csv_row.h"
#include "worker/earlier_file.h"
#include "worker/resume_book.h"
#include "worker/site_waits.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(EarlierFileTest, ReadsEachRowsOfficeWhetherCompleteAndWhereItLies) {
    const std::string header = CsvHeader() + "\r\n";
    const std::string content =
        header + Row("1", true) + "\r\n" + Row("2", false) + "\r\n" + Row("1", true) + "\r\n";
    std::string error;
    const std::optional<TEarlierFile> file = ReadEarlierFile(Write(content), error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Encoding, TCsvEncoding::Cp932);
    ASSERT_EQ(file->Rows.size(), 3u);
    EXPECT_EQ(file->Rows[1].Id, "2");
    EXPECT_EQ(std::vector<bool>({file->Rows[0].Complete, file->Rows[1].Complete}),
              std::vector<bool>({true, false}));
    EXPECT_EQ(file->Rows[1].Filled, (1u << colOfficeId) | (1u << colDetailUrl));
    EXPECT_EQ(content.substr(file->Rows[1].Place.Offset, file->Rows[1].Place.Length),
              Row("2", false));
    EXPECT_EQ(file->ValidLength, content.size());
}

// A last line broken off by a power cut, anywhere in it (between its CR and its LF too), is
// a row when it holds a whole one and nothing otherwise; the rows before it are read, and going
// on with the file cuts away what is no row and ends the line of one that is.
TEST_F(EarlierFileTest, LastLineBrokenOffIsKeptWhenWholeAndCutAwayOtherwise) {
    const std::string whole = CsvHeader() + "\r\n" + Row("1", true) + "\r\n";
    const std::string two = Row("2", true);
    struct Case {
        const char* Name;
        std::string Tail;  // what follows the whole lines
        std::string Kept;  // the line it leaves
    } cases[] = {
        {"InsideTheRow", two.substr(0, 40), ""},
        // Every row of a code page 932 file ends in a comma.
        {"BeforeTheLastComma", two.substr(0, two.size() - 1), ""},
        {"BeforeTheCarriageReturn", two, two + "\r\n"},
        {"BetweenTheCarriageReturnAndTheLineFeed", two + "\r", two + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = Write(whole + c.Tail);
        std::string error;
        const std::optional<TEarlierFile> file = ReadEarlierFile(path, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->Rows.size(), c.Kept.empty() ? 1u : 2u);
        TCsvFile csv;
        ASSERT_TRUE(csv.Continue(path, file->Encoding, file->ValidLength, file->LastRowUnended));
        ASSERT_TRUE(csv.AppendRow(Row("3", true)));
        csv.Close();
        EXPECT_EQ(ReadWholeFile(path), whole + c.Kept + Row("3", true) + "\r\n");
    }
}

// A header broken off as the file was made holds no rows: the run starts the file anew.
TEST_F(EarlierFileTest, HeaderBrokenOffIsAFileWithoutRows) {
    for (const std::string& header :
         {HeaderLineOf(TCsvEncoding::Cp932) + "\r", HeaderLineOf(TCsvEncoding::Utf8).substr(0, 20),
          CsvHeader()}) {
        std::string error;
        const std::optional<TEarlierFile> file = ReadEarlierFile(Write(header), error);
        ASSERT_TRUE(file) << error;
        EXPECT_TRUE(file->Rows.empty());
        EXPECT_EQ(file->ValidLength, 0u);
    }
}

TEST_F(EarlierFileTest, EmptyOrHeaderOnlyFileHoldsNoRows) {
    for (const std::string& content : {std::string(), CsvHeader() + "\r\n"}) {
        std::string error;
        const std::optional<TEarlierFile> file = ReadEarlierFile(Write(content), error);
        ASSERT_TRUE(file) << error;
        EXPECT_TRUE(file->Rows.empty());
    }
}

TEST_F(EarlierFileTest, RefusesWhatIsNotAFileOfOurs) {
    const std::string header = CsvHeader() + "\r\n";
    const std::string row = Row("1", true);
    struct Case {
        const char* Name;
        std::string Content;
        std::string Why;
    } cases[] = {
        {"OtherHeader", "a,b\r\n", "its first line is not the header"},
        {"BareLineFeed", header + row + "\n", "does not end in CR LF"},
        {"CarriageReturnInsideARow", header + row.substr(0, 10) + "\r" + row.substr(10) + "\r\n",
         "does not end in CR LF"},
        {"NotARow", header + "\"1\",\"2\"\r\n", "is not a row of 24 fields"},
        {"LastLineNoRow", header + row + "\r\nx", "its last line does not end in CR LF"},
        {"BytesOfNoCharacter", header + ReplaceAll(row, "1", "\xFD") + "\r\n",
         "are not code page 932"},
        {"Utf8BodyUnderACp932Header", header + NativeToUtf8(row) + "\r\n", "are not code page 932"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        EXPECT_FALSE(ReadEarlierFile(Write(c.Content), error));
        EXPECT_NE(error.find(c.Why), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(ReadEarlierFile(Dir / "missing.csv", error));
    EXPECT_FALSE(error.empty());
}

// A UTF-8 file's rows have 24 fields, as its header has, with no comma after the last.
TEST_F(EarlierFileTest, Utf8FileIsReadInUtf8) {
    TCsvFile csv;
    ASSERT_TRUE(csv.Create(Dir / "out.csv", TCsvEncoding::Utf8));
    ASSERT_TRUE(csv.WriteHeader());
    ASSERT_TRUE(csv.AppendRow(Row("1", true)));
    ASSERT_TRUE(csv.AppendRow(Row("2", false)));
    csv.Close();
    EXPECT_EQ(ReadWholeFile(Dir / "out.csv"), HeaderLineOf(TCsvEncoding::Utf8) + "\r\n" +
                                                  Utf8Row("1", true) + "\r\n" +
                                                  Utf8Row("2", false) + "\r\n");
    std::string error;
    const std::optional<TEarlierFile> file = ReadEarlierFile(Dir / "out.csv", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Encoding, TCsvEncoding::Utf8);
    ASSERT_EQ(file->Rows.size(), 2u);
    EXPECT_TRUE(file->Rows[0].Complete);
    EXPECT_FALSE(file->Rows[1].Complete);
}

// A new file made to replace an earlier one lies beside it, and takes its place only when put
// there: closed before, it is dropped and the earlier file stays as it was.
TEST_F(EarlierFileTest, ReplacementTakesThePlaceOnlyWhenPutThere) {
    const fs::path path = Write("earlier");
    for (bool put : {false, true}) {
        SCOPED_TRACE(put ? "put in place" : "closed");
        TCsvFile csv;
        ASSERT_TRUE(csv.Replace(path, TCsvEncoding::Cp932)) << csv.Error();
        ASSERT_TRUE(csv.WriteHeader());
        ASSERT_TRUE(csv.AppendRow(Row("1", true)));
        EXPECT_EQ(ReadWholeFile(path), "earlier");
        if (put) {
            ASSERT_TRUE(csv.PutInPlace()) << csv.Error();
            ASSERT_TRUE(csv.AppendRow(Row("2", true)));
        }
        csv.Close();
        EXPECT_EQ(ReadWholeFile(path),
                  put ? CsvHeader() + "\r\n" + Row("1", true) + "\r\n" + Row("2", true) + "\r\n"
                      : "earlier");
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    }
}

// A UTF-8 file of an earlier version, with a comma after each row's last field, is gone on
// with, and put in order in one form: the rows without that comma.
TEST_F(EarlierFileTest, Utf8FileWithTrailingCommasIsGoneOnWithInTheNewForm) {
    const std::string header = HeaderLineOf(TCsvEncoding::Utf8) + "\r\n";
    const std::string one = NativeToUtf8(Row("1", true));
    const std::string two = NativeToUtf8(Row("2", true));
    ASSERT_TRUE(one.ends_with("\","));
    const fs::path path = Write(header + one + "\r\n" + two + "\r\n");
    std::string error;
    const std::optional<TEarlierFile> file = ReadEarlierFile(path, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Encoding, TCsvEncoding::Utf8);
    ASSERT_EQ(file->Rows.size(), 2u);
    TCsvFile csv;
    ASSERT_TRUE(csv.Continue(path, file->Encoding, file->ValidLength));
    const std::optional<TLinePlace> three = csv.AppendRow(Row("3", true));
    ASSERT_TRUE(three);
    ASSERT_TRUE(
        RewriteCsvFile(path, csv, {*three, file->Rows[1].Place, file->Rows[0].Place}, error))
        << error;
    csv.Close();
    EXPECT_EQ(ReadWholeFile(path), header + Utf8Row("3", true) + "\r\n" + Utf8Row("2", true) +
                                       "\r\n" + Utf8Row("1", true) + "\r\n");
}

TEST(ResumeBook, OfficesTakeTheirCompleteRowsAndLeaveTheRestInOrder) {
    auto row = [](const std::string& id, bool complete, std::uint64_t offset) {
        return TEarlierRow{id, {offset, 1}, complete, 0};
    };
    // Office a twice (listed twice), b only bare, c bare and then complete (a resume cut short
    // after it fetched c again), d no longer listed, e no longer listed and bare twice, f no
    // longer listed, complete and bare.
    TResumeBook book({row("a", true, 10), row("b", false, 20), row("a", true, 30),
                      row("c", false, 40), row("c", true, 50), row("d", true, 60),
                      row("e", false, 70), row("f", false, 80), row("e", false, 90),
                      row("f", true, 100)});
    const TEarlierRow* a1 = book.TakeComplete("a");
    const TEarlierRow* a2 = book.TakeComplete("a");
    ASSERT_TRUE(a1 && a2);
    EXPECT_EQ(std::vector<std::uint64_t>({a1->Place.Offset, a2->Place.Offset}),
              std::vector<std::uint64_t>({10, 30}));
    EXPECT_EQ(book.TakeComplete("a"), nullptr);  // listed a third time: fetched
    EXPECT_EQ(book.TakeComplete("b"), nullptr);
    book.Renewed("b");
    ASSERT_NE(book.TakeComplete("c"), nullptr);
    EXPECT_EQ(book.TakenCount(), 3);
    // b's bare row is replaced by the new one and c's by its complete row; the offices no longer
    // listed keep one row each, the complete one where there is one, in order.
    std::vector<std::uint64_t> left;
    for (const TLinePlace& place : book.Leftovers()) left.push_back(place.Offset);
    EXPECT_EQ(left, std::vector<std::uint64_t>({60, 70, 100}));
}

TEST(SiteWaits, GrowThenStayAtFiveMinutesUpToTheLimit) {
    using std::chrono::milliseconds;
    struct Case {
        std::chrono::minutes Limit;
        std::vector<std::chrono::seconds> Waits;
    } cases[] = {
        {30min, {30s, 60s, 120s, 240s, 300s, 300s, 300s, 300s, 150s}},
        {5min, {30s, 60s, 120s, 90s}},
        {0min, {}},
    };
    for (const Case& c : cases) {
        TSiteWaits waits(c.Limit);
        std::vector<std::chrono::seconds> got;
        while (std::optional<milliseconds> wait = waits.Next()) {
            got.push_back(std::chrono::duration_cast<std::chrono::seconds>(*wait));
        }
        EXPECT_EQ(got, c.Waits) << c.Limit.count() << " min";
        // The site answered: the next outage waits from the start again.
        waits.Reset();
        EXPECT_EQ(waits.Next(),
                  c.Waits.empty() ? std::nullopt : std::optional<milliseconds>(c.Waits.front()));
    }
}

}  // namespace
}  // namespace mirrowin
