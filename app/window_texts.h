#pragma once

// The main window's words: every box's text and title, the labels' texts while a run goes on,
// the save dialog's, and the messages made from what went wrong. All UTF-8, all Japanese but
// for the system's own words about a failure, which follow in parentheses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "worker/run.h"

namespace mirrowin {

// Titles.
inline constexpr std::string_view kTitleError = "Error";
inline constexpr std::string_view kTitleStop = "中断確認";
inline constexpr std::string_view kTitleClose = "終了確認";
inline constexpr std::string_view kTitleDone = "処理確認";
inline constexpr std::string_view kTitleNoneFound = "検索終了";
inline constexpr std::string_view kTitleOverwrite = "上書き確認";
inline constexpr std::string_view kTitleResume = "再開確認";

// Boxes.
inline constexpr std::string_view kNoAreaTicked = "都道府県は１つ以上を選択してください。";
inline constexpr std::string_view kFileInUse =
    "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。";
inline constexpr std::string_view kStopQuestion = "取得処理を中断します。\nよろしいですか？";
inline constexpr std::string_view kCloseQuestion = "取得処理の実行中ですが終了しますか？";
inline constexpr std::string_view kDoneFirstLine = "情報の取得が完了しました。";
inline constexpr std::string_view kOpenFileQuestion = "保存したファイルを開きますか？";
inline constexpr std::string_view kNoneFound = "該当する情報は見つかりませんでした。";
inline constexpr std::string_view kFileNotFound = "該当するファイルが見つかりませんでした。";
inline constexpr std::string_view kUnreachable =
    "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。";
inline constexpr std::string_view kSiteStopped =
    "サイトが応答しなくなったため、取得を中断しました。\n"
    "同じファイルを指定して再度実行すると、続きから取得します。";
inline constexpr std::string_view kTempFileFailed = "一時ファイルを作成できませんでした。";

// The labels.
inline constexpr std::string_view kFetchingPages = "ページ情報を取得中...";
inline constexpr std::string_view kSiteWait = "サイト応答待ち...";
// "北海道取得中..."
std::string AreaProgressText(std::string_view areaName);
// "郵便局情報 : 12/315 件"
std::string OfficeProgressText(int doneCount, int hitCount);

// The save dialog.
inline constexpr std::string_view kSaveDialogTitle = "取得情報の保存先を指定してください";
inline constexpr std::string_view kCsvFilterName = "CSVファイル (*.csv)";
inline constexpr std::string_view kCsvFilterPattern = "*.csv";

// A path as the user reads it, and a path from such text.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path Utf8Path(std::string_view text);

// The questions about a file that is there already.
std::string OverwriteQuestion(const std::filesystem::path& file);
std::string RefusedFileQuestion(const std::filesystem::path& file, const std::string& why);
std::string ResumeQuestion();
// The engine's few words on why an earlier file is not one to go on with, in Japanese; words
// it has no Japanese for are kept as they are.
std::string EarlierFileWhy(const std::string& why);

// Why the temporary file's private folder could not be made, for each folder tried.
std::string TempFolderFailedText(const std::vector<TPrivateFolder::TFailure>& failures);
// A failed save of the selection.
std::string SelectionNotSavedText(const std::filesystem::path& iniFile, const std::string& error);

// The box of a run that an error ended; empty for an outcome without one (or whose error is
// the unreachable site, which has a box of its own). outputStillThere: a file is at the output
// path as the run ends.
std::string RunErrorBoxText(const TRunOutcome& outcome, const std::filesystem::path& output,
                            const std::filesystem::path& tempFolder, bool outputStillThere);

}  // namespace mirrowin
