// What the window tells of a run that missed something, by mirrowin-cli's rules over the
// engine's record; and the engine's words on a refused earlier file, in Japanese.

#include "app/missed_report.h"

#include <gtest/gtest.h>

#include "app/window_texts.h"
#include "prefecture_report.h"
#include "worker/csv_file.h"
#include "worker/earlier_file.h"
#include "worker/prefectures.h"

namespace mirrowin {
namespace {

using Lines = std::vector<std::string>;
using test::Prefecture;

TRunOutcome Rows(long rows) {
    TRunOutcome outcome;
    outcome.WorkerResult = kResultRows;
    outcome.RowsWritten = rows;
    outcome.ColumnsFilled.fill(rows);
    return outcome;
}

TEST(MissedFacts, NothingMissedSaysNothing) {
    TRunOutcome outcome = Rows(40);
    outcome.Prefectures = {Prefecture(13, 40, 40, TListEnd::Complete),
                           // Handled beyond the count reported is no shortfall.
                           Prefecture(14, 3, 5, TListEnd::Complete)};
    EXPECT_EQ(MissedFacts(outcome), Lines{});
    EXPECT_EQ(CompletionQuestionText({}),
              "情報の取得が完了しました。\n保存したファイルを開きますか？");
    EXPECT_EQ(WithMissedFacts("text", {}), "text");
}

TEST(MissedFacts, EachListThatFellShortWithItsReason) {
    const std::pair<TPrefectureReport, std::string> cases[] = {
        {Prefecture(14, 65, 30, TListEnd::NoNextPage),
         "神奈川県 : サイトの件数 65 件 / 処理 30 件（一覧のページが途中で終わりました）"},
        {Prefecture(27, 4, 2, TListEnd::NextPageOffSite),
         "大阪府 : サイトの件数 4 件 / 処理 2 件（次のページへのリンクがサイトの一覧の外を指して"
         "いました）"},
        {Prefecture(28, 6, 4, TListEnd::NextPageRepeated),
         "兵庫県 : サイトの件数 6 件 / 処理 4 件（次のページへのリンクが読み込み済みのページを"
         "指していました）"},
        {Prefecture(13, 40000, 30000, TListEnd::PageLimit),
         "東京都 : サイトの件数 40000 件 / 処理 30000 件（一覧のページ数が上限を超えました）"},
        {Prefecture(29, 4, 2, TListEnd::PageFailed),
         "奈良県 : サイトの件数 4 件 / 処理 2 件（一覧のページを取得できませんでした）"},
        {Prefecture(2, 0, 0, TListEnd::PageFailed, 0), "青森県 : 一覧を取得できませんでした"},
    };
    for (const auto& [prefecture, line] : cases) {
        TRunOutcome outcome = Rows(5);
        outcome.Prefectures = {prefecture};
        const Lines facts = MissedFacts(outcome);
        ASSERT_FALSE(facts.empty()) << line;
        EXPECT_EQ(facts.front(), line);
        // A list page that failed is fetched by going on with the file.
        EXPECT_EQ(facts.size(), prefecture.End == TListEnd::PageFailed ? 2u : 1u) << line;
    }
}

TEST(MissedFacts, FailedRequestsAndTheResumeThatFetchesThem) {
    TRunOutcome outcome = Rows(10);
    outcome.Requests = 31;
    outcome.RequestsFailed = 2;
    outcome.RowsIncomplete = 1;
    EXPECT_EQ(MissedFacts(outcome),
              (Lines{"取得に失敗したリクエスト : 31 件中 2 件（情報が欠けている行 : 1 行）",
                     "欠けている情報は、同じファイルを指定して再度実行し、続きから取得すると取得"
                     "できます。"}));
    // Failed while the site was away and asked again once it was back: nothing lacks.
    outcome.RowsIncomplete = 0;
    EXPECT_EQ(MissedFacts(outcome),
              (Lines{"取得に失敗したリクエスト : 31 件中 2 件（情報が欠けている行 : 0 行）"}));
}

TEST(MissedFacts, ColumnEmptyInEveryRowOfALongRun) {
    for (long rows : {19L, 20L}) {
        TRunOutcome outcome = Rows(rows - 5);
        outcome.RowsKept = 5;  // kept rows count: they are in the file
        outcome.ColumnsFilled.fill(rows);
        outcome.ColumnsFilled[colLatitude] = 0;
        outcome.ColumnsFilled[colRemarks] = 0;  // often empty: never a warning
        const Lines expected =
            rows < 20
                ? Lines{}
                : Lines{
                      "「緯度（世界測地系）」が全 20 行で空欄です（サイトのページが変わった可能性が"
                      "あります）"};
        EXPECT_EQ(MissedFacts(outcome), expected) << rows;
    }
}

// A run that an error or the stop request ended tells only what that ending does not explain.
TEST(MissedFacts, EndedRunLeavesOutWhatItsEndingExplains) {
    TRunOutcome outcome = Rows(3);
    outcome.Stopped = true;
    outcome.Requests = 9;
    outcome.RequestsFailed = 1;
    outcome.RowsIncomplete = 1;
    outcome.Prefectures = {Prefecture(1, 10, 8, TListEnd::NoNextPage),
                           Prefecture(2, 40, 3, TListEnd::Stopped)};
    EXPECT_EQ(
        MissedFacts(outcome),
        (Lines{"北海道 : サイトの件数 10 件 / 処理 8 件（一覧のページが途中で終わりました）"}));
    outcome.Stopped = false;
    outcome.Error = TRunError::CsvWrite;
    outcome.Prefectures[1].End = TListEnd::RunFailed;
    EXPECT_EQ(MissedFacts(outcome).size(), 1u);
}

TEST(MissedFacts, ManyShortListsEndWithACount) {
    TRunOutcome outcome = Rows(3);
    for (int number = 1; number <= 13; ++number) {
        outcome.Prefectures.push_back(Prefecture(number, 5, 4, TListEnd::NoNextPage));
    }
    const Lines facts = MissedFacts(outcome);
    ASSERT_EQ(facts.size(), 11u);
    EXPECT_EQ(facts.back(), "ほか 3 都道府県");
}

TEST(MissedFacts, TheyStandBetweenTheCompletionQuestionsTwoLines) {
    EXPECT_EQ(CompletionQuestionText({"a", "b"}),
              "情報の取得が完了しました。\nただし、次の情報は取得できませんでした。\n\na\nb\n\n"
              "保存したファイルを開きますか？");
    EXPECT_EQ(WithMissedFacts("text", {"a"}), "text\n\n取得できなかった情報:\na");
}

// From the engine's own words, so that a change of its words shows here.
TEST(EarlierFileWhy, TellsTheEnginesReasonInJapanese) {
    const std::string header = HeaderLineOf(TCsvEncoding::Cp932);
    const std::pair<std::string, std::string> cases[] = {
        {header + "\n", "1 行目が Mirrowin の CSV ファイルの見出し行ではありません"},
        {header + "\r\n\"a\",\"b\"\r\n", "2 行目が 24 項目の行ではありません"},
        {header + "\r\n\"a\"\n\"b\"\r\n", "2 行目が CR LF で終わっていません"},
        {header + "\r\nno row", "最後の行が CR LF で終わっていません"},
    };
    for (const auto& [content, japanese] : cases) {
        std::string why;
        ASSERT_FALSE(ParseEarlierFile(content, why)) << japanese;
        EXPECT_EQ(EarlierFileWhy(why), japanese) << why;
    }
    // Words it has no Japanese for, such as the system's, stay as they are.
    EXPECT_EQ(EarlierFileWhy("Permission denied"), "Permission denied");
    EXPECT_EQ(EarlierFileWhy("line 3 is odd"), "line 3 is odd");
}

}  // namespace
}  // namespace mirrowin
