/*
 * Turns the engine's run outcomes, its English reasons and file paths into the window's Japanese
 * messages. A reason is first matched whole against the file faults, then parsed as "line N
 * <fault>" against the line faults; a reason that matches neither is shown unchanged. Paths go to
 * and from UTF-8 by copying code units between std::string and std::u8string.
 */
#include "app/window_texts.h"

#include <array>
#include <cctype>
#include <utility>

namespace mirrowin {

namespace {

// The engine's words on a line of an earlier file ("line 3 ..."), after the line's number.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLineFaults{{
    {"does not end in CR LF", "行目が CR LF で終わっていません"},
    {"is not a row of 24 fields", "行目が 24 項目の行ではありません"},
    {"holds bytes that are not UTF-8", "行目に UTF-8 の文字ではないバイトがあります"},
    {"holds bytes that are not code page 932",
     "行目にシフト JIS (コードページ 932) の文字ではないバイトがあります"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kFileFaults{{
    {"its first line is not the header of Mirrowin's CSV file",
     "1 行目が Mirrowin の CSV ファイルの見出し行ではありません"},
    {"its last line does not end in CR LF", "最後の行が CR LF で終わっていません"},
}};

// "line 12 does not end in CR LF" in Japanese, or nothing when why is not about a line.
std::string LineFaultText(std::string_view why) {
    constexpr std::string_view kLine = "line ";
    if (!why.starts_with(kLine)) return {};
    why.remove_prefix(kLine.size());
    std::size_t digits = 0;
    while (digits < why.size() && std::isdigit(static_cast<unsigned char>(why[digits]))) ++digits;
    if (digits == 0 || digits >= why.size() || why[digits] != ' ') return {};
    const std::string_view number = why.substr(0, digits);
    const std::string_view fault = why.substr(digits + 1);
    for (const auto& [english, japanese] : kLineFaults) {
        // The Japanese begins with 行目, so the number goes first: "12 行目が CR LF で終わっていません".
        if (fault == english) return std::string(number) + " " + std::string(japanese);
    }
    return {};
}

}  // namespace

std::string AreaProgressText(std::string_view areaName) {
    return std::string(areaName) + "取得中...";
}

std::string OfficeProgressText(int doneCount, int hitCount) {
    return "郵便局情報 : " + std::to_string(doneCount) + "/" + std::to_string(hitCount) + " 件";
}

// The bytes are copied one to one; char8_t and char differ only in type, so no text is re-encoded
// here.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string OverwriteQuestion(const std::filesystem::path& file) {
    return PathText(file.filename()) + " は既に存在します。\n上書きしますか？";
}

// Only the file name is shown, and why goes through EarlierFileWhy so that the engine's known
// reasons appear in Japanese.
std::string RefusedFileQuestion(const std::filesystem::path& file, const std::string& why) {
    return PathText(file.filename()) +
           " は Mirrowin が書き出した CSV ファイルではないため、続きから取得できません。\n(" +
           EarlierFileWhy(why) + ")\n\n上書きして最初から取得しますか？";
}

std::string ResumeQuestion() {
    return "前回の取得結果が残っています。\n続きから取得しますか？\n\n"
           "「いいえ」: ファイルを置き換えて、最初から取得します。\n"
           "「キャンセル」: 取得を始めません。ファイルはそのまま残ります。";
}

// A file fault must match the whole string exactly; one with extra words falls through to the line
// check and is then returned unchanged.
std::string EarlierFileWhy(const std::string& why) {
    for (const auto& [english, japanese] : kFileFaults) {
        if (why == english) return std::string(japanese);
    }
    std::string line = LineFaultText(why);
    return line.empty() ? why : line;
}

std::string TempFolderFailedText(const std::vector<TPrivateFolder::TFailure>& failures) {
    std::string text(kTempFileFailed);
    for (const TPrivateFolder::TFailure& failure : failures) {
        text += "\n" + PathText(failure.Base) + "\n(" + failure.Reason + ")";
    }
    // With no failure to list, the text names the three variables instead of leaving the box with
    // no reason.
    if (failures.empty()) text += "\n(XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME are all unset)";
    return text;
}

std::string SelectionNotSavedText(const std::filesystem::path& iniFile, const std::string& error) {
    return "都道府県の選択を保存できませんでした。\n" + PathText(iniFile) + "\n(" + error + ")";
}

std::string RunErrorBoxText(const TRunOutcome& outcome, const std::filesystem::path& output,
                            const std::filesystem::path& tempFolder, bool outputStillThere) {
    std::string text;
    switch (outcome.Error) {
        case TRunError::None:
        case TRunError::Unreachable:
            return {};
        case TRunError::SiteStopped:
            // Not a failure of the file: the rows so far are kept, and the same file goes on.
            return std::string(kSiteStopped);
        case TRunError::TempFile:
            // Named by its folder: the CSV file and the site have nothing to do with it.
            return std::string(kTempFileFailed) + "\n" + PathText(tempFolder) + "\n(" +
                   outcome.ErrorText + ")";
        case TRunError::CsvOpen:
            text = "保存先のファイルを作成できませんでした。\n" + PathText(output);
            break;
        case TRunError::CsvWrite:
            // A file deleted (or its folder moved) during the run took its rows with it.
            text = "保存先のファイルへの書き込みに失敗しました。\n" + PathText(output) + "\n" +
                   (outputStillThere ? "書き込めた行までが保存されています。"
                                     : "ファイルが取得中に削除または移動されたため、書き込んだ"
                                       "行は保存されていません。");
            break;
        // Any other error gets the general text; for CsvOpen, CsvWrite and this case the ErrorText
        // follows in parentheses after the switch, while SiteStopped and TempFile return before
        // it.
        default:
            text = "取得処理の途中でエラーが発生しました。\n" + PathText(output);
            break;
    }
    // An empty ErrorText adds no empty parentheses.
    if (!outcome.ErrorText.empty()) text += "\n(" + outcome.ErrorText + ")";
    return text;
}

}  // namespace mirrowin
