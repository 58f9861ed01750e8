#include "app/missed_report.h"

#include <string_view>

#include "app/window_texts.h"
#include "common/charset.h"
#include "worker/csv_row.h"

namespace mirrowin {

namespace {

// So that a box never grows taller than a screen, whatever the run missed.
constexpr std::size_t kMostPrefectureLines = 10;

std::string_view ListEndJapanese(TListEnd end) {
    switch (end) {
        case TListEnd::Complete:
            break;
        case TListEnd::NoNextPage:
            return "一覧のページが途中で終わりました";
        case TListEnd::NextPageOffSite:
            return "次のページへのリンクがサイトの一覧の外を指していました";
        case TListEnd::NextPageRepeated:
            return "次のページへのリンクが読み込み済みのページを指していました";
        case TListEnd::PageLimit:
            return "一覧のページ数が上限を超えました";
        case TListEnd::PageFailed:
            return "一覧のページを取得できませんでした";
        case TListEnd::Stopped:
            return "取得が中断されました";
        case TListEnd::RunFailed:
            return "エラーにより取得が終了しました";
    }
    return {};
}

// "大阪府 : サイトの件数 4 件 / 処理 2 件（次のページへの…）"
std::string ShortfallLine(const TPrefectureReport& prefecture) {
    const std::string name = NativeToUtf8(prefecture.Name);
    if (ListNotFetched(prefecture)) return name + " : 一覧を取得できませんでした";
    std::string line = name + " : サイトの件数 " + std::to_string(prefecture.Reported) +
                       " 件 / 処理 " + std::to_string(prefecture.Handled) + " 件";
    const std::string_view reason = ListEndJapanese(prefecture.End);
    if (!reason.empty()) line += "（" + std::string(reason) + "）";
    return line;
}

// An ending the box already tells of explains the lists it cut short.
bool CutShortByTheEnd(const TPrefectureReport& prefecture) {
    return prefecture.End == TListEnd::Stopped || prefecture.End == TListEnd::RunFailed;
}

void AddShortfalls(const TRunOutcome& outcome, bool ranToItsEnd, std::vector<std::string>& facts) {
    std::size_t shown = 0;
    std::size_t more = 0;
    for (const TPrefectureReport& prefecture : outcome.Prefectures) {
        if (!FellShort(prefecture) || (!ranToItsEnd && CutShortByTheEnd(prefecture))) continue;
        if (shown == kMostPrefectureLines) {
            ++more;
            continue;
        }
        facts.push_back(ShortfallLine(prefecture));
        ++shown;
    }
    if (more > 0) facts.push_back("ほか " + std::to_string(more) + " 都道府県");
}

void AddEmptyColumns(const TRunOutcome& outcome, std::vector<std::string>& facts) {
    // The rows the file holds in list order: fetched now, or kept from an earlier file.
    const long rows = outcome.RowsWritten + outcome.RowsKept;
    for (int column : ColumnsEmptyInEveryRow(rows, outcome.ColumnsFilled)) {
        facts.push_back("「" + std::string(ColumnNamesUtf8()[static_cast<std::size_t>(column)]) +
                        "」が全 " + std::to_string(rows) +
                        " 行で空欄です（サイトのページが変わった可能性があります）");
    }
}

}  // namespace

std::vector<std::string> MissedFacts(const TRunOutcome& outcome) {
    const bool ranToItsEnd = outcome.Error == TRunError::None && !outcome.Stopped;
    std::vector<std::string> facts;
    AddShortfalls(outcome, ranToItsEnd, facts);
    // A request that failed while the site was away and was asked again once it was back
    // leaves nothing lacking; the count is the run's own only when it ran to its end.
    if (ranToItsEnd && outcome.RequestsFailed > 0) {
        facts.push_back("取得に失敗したリクエスト : " + std::to_string(outcome.Requests) +
                        " 件中 " + std::to_string(outcome.RequestsFailed) +
                        " 件（情報が欠けている行 : " + std::to_string(outcome.RowsIncomplete) +
                        " 行）");
    }
    AddEmptyColumns(outcome, facts);
    // Going on with the file fetches what it lacks; a file without rows is simply made again.
    const bool rowsInFile = outcome.RowsWritten + outcome.RowsKept > 0;
    if (ranToItsEnd && rowsInFile && LacksPages(outcome)) {
        facts.push_back(
            "欠けている情報は、同じファイルを指定して再度実行し、続きから取得すると取得できます。");
    }
    return facts;
}

std::string CompletionQuestionText(const std::vector<std::string>& facts) {
    std::string text(kDoneFirstLine);
    if (!facts.empty()) {
        text += "\nただし、次の情報は取得できませんでした。\n";
        for (const std::string& fact : facts) text += "\n" + fact;
        text += "\n";
    }
    return text + "\n" + std::string(kOpenFileQuestion);
}

std::string WithMissedFacts(std::string text, const std::vector<std::string>& facts) {
    if (facts.empty()) return text;
    text += "\n\n取得できなかった情報:";
    for (const std::string& fact : facts) text += "\n" + fact;
    return text;
}

}  // namespace mirrowin
