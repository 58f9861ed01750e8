/*
 * Turns a run's outcome into text for the user and into a JSON report: lines for prefectures that
 * gave fewer offices than reported or no list at all, warnings for columns empty in every row, and
 * a report object holding times, options, totals, each prefecture and each column. The row count
 * behind the column tests is rows written plus rows kept, the same in the warnings and in the
 * report. WriteRunReport serializes any such object, the compare command's report included, by
 * replacing the file so that it is whole or absent.
 */
#include "cli/json_report.h"

#include <cstdio>

#include "common/charset.h"
#include "common/files.h"
#include "common/path_text.h"

namespace mirrowin {

namespace {

using json = nlohmann::ordered_json;

// "2026-04-01T09:30:00Z", by the calendar of <chrono>, which needs no call of the system's.
std::string Iso8601(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Seconds are cut off, not rounded: 09:30:00.999 becomes 09:30:00; the day is taken from that
    // whole second, and hh_mm_ss splits the remainder since midnight.
    const sys_seconds second = floor<seconds>(when);
    const sys_days day = floor<days>(second);
    const year_month_day date(day);
    const hh_mm_ss time(second - day);
    // The text is 20 characters for the years 0000 to 9999; 32 bytes leave room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// The rows the run put in the file in list order: fetched now, or kept from an earlier file.
long RowsInOrder(const TRunOutcome& outcome) { return outcome.RowsWritten + outcome.RowsKept; }

// column counts from zero: column 2 with 1503 rows gives the third column's name and "in all 1503
// rows".
std::string ColumnWarning(int column, long rows) {
    return std::string(ColumnNamesUtf8()[static_cast<std::size_t>(column)]) + " is empty in all " +
           std::to_string(rows) + " rows; the site's pages may have changed";
}

// 1500 ms gives 1.5, keeping the fraction that a whole count of seconds would drop.
double Seconds(std::chrono::milliseconds time) { return static_cast<double>(time.count()) / 1000; }

json OptionsJson(const TCliOptions& options) {
    const TRunSettings& run = options.Run;
    // outage_wait_minutes goes through seconds: an OutageLimit of 90000 ms is 90 s and prints 1.5;
    // cacert is null when no file was given.
    return {
        {"prefectures", options.Prefectures},
        {"output", options.OutputPath},
        {"base_url", run.BaseUrl},
        {"cacert", run.CaFile.empty() ? json(nullptr) : json(run.CaFile)},
        {"pause_scale", run.PauseScale},
        {"connect_timeout_seconds", Seconds(run.ConnectTimeout)},
        {"stall_timeout_seconds", Seconds(run.StallTimeout)},
        {"resume", run.Resume},
        {"encoding", run.Encoding == TCsvEncoding::Utf8 ? "utf-8" : "cp932"},
        {"outage_wait_minutes", Seconds(run.OutageLimit) / 60},
        {"quiet", options.Quiet},
        {"report", options.ReportPath},
    };
}

json PrefectureJson(const TPrefectureReport& prefecture) {
    const std::string_view reason = ListEndText(prefecture.End);
    // shortfall is never negative: 1503 reported and 1470 handled give 33, while more handled than
    // reported gives 0; an empty reason text becomes null.
    return {
        {"number", prefecture.Number},
        {"name", NativeToUtf8(prefecture.Name)},
        {"reported", prefecture.Reported},
        {"handled", prefecture.Handled},
        {"skipped", prefecture.Skipped},
        {"rows", prefecture.Rows},
        {"list_pages", prefecture.ListPages},
        {"requests_failed", prefecture.RequestsFailed},
        {"shortfall",
         prefecture.Handled < prefecture.Reported ? prefecture.Reported - prefecture.Handled : 0},
        {"ended", std::string(ListEndKey(prefecture.End))},
        {"reason", reason.empty() ? json(nullptr) : json(std::string(reason))},
    };
}

}  // namespace

std::vector<std::string> ShortfallLines(const TRunOutcome& outcome) {
    std::vector<std::string> lines;
    for (const TPrefectureReport& prefecture : outcome.Prefectures) {
        // A prefecture whose list was not fetched gets only that line and skips the shortfall
        // test, so it is never reported twice.
        if (ListNotFetched(prefecture)) {
            lines.push_back(NativeToUtf8(prefecture.Name) + ": the list could not be fetched");
            continue;
        }
        if (!FellShort(prefecture)) continue;
        std::string line = NativeToUtf8(prefecture.Name) + ": " +
                           std::to_string(prefecture.Reported) + " reported, " +
                           std::to_string(prefecture.Handled) + " handled";
        const std::string_view reason = ListEndText(prefecture.End);
        if (!reason.empty()) {
            line += "; ";
            line += reason;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> ColumnWarnings(const TRunOutcome& outcome) {
    std::vector<std::string> warnings;
    // Written plus kept rows are the rows in the file, and that same count goes into each
    // warning's text.
    for (int column : ColumnsEmptyInEveryRow(RowsInOrder(outcome), outcome.ColumnsFilled)) {
        warnings.push_back(ColumnWarning(column, RowsInOrder(outcome)));
    }
    return warnings;
}

json RunReportJson(const TCliOptions& options, const TRunOutcome& outcome, const TRunTimes& times,
                   int exitStatus) {
    json prefectures = json::array();
    for (const TPrefectureReport& prefecture : outcome.Prefectures)
        prefectures.push_back(PrefectureJson(prefecture));
    json columns = json::array();
    // Every column is listed with its count, numbered from 1, whether or not any row holds a value
    // in it.
    for (std::size_t c = 0; c < ColumnNamesUtf8().size(); ++c) {
        columns.push_back({{"column", c + 1},
                           {"name", ColumnNamesUtf8()[c]},
                           {"rows_with_value", outcome.ColumnsFilled[c]}});
    }
    json warnings = json::array();
    // The same columns as ColumnWarnings, here with their number and name beside the text.
    for (int column : ColumnsEmptyInEveryRow(RowsInOrder(outcome), outcome.ColumnsFilled)) {
        warnings.push_back({{"column", column + 1},
                            {"name", ColumnNamesUtf8()[static_cast<std::size_t>(column)]},
                            {"text", ColumnWarning(column, RowsInOrder(outcome))}});
    }
    // A double count of seconds keeps fractions: a run of two minutes and 3.25 seconds gives
    // 123.25.
    const auto seconds = std::chrono::duration<double>(times.Ended - times.Started).count();
    return {
        {"run",
         {
             {"started", Iso8601(times.Started)},
             {"ended", Iso8601(times.Ended)},
             {"seconds", seconds},
             {"options", OptionsJson(options)},
             {"exit_status", exitStatus},
             {"stopped", outcome.Stopped},
             {"error", outcome.ErrorText.empty() ? json(nullptr) : json(outcome.ErrorText)},
             {"rows_written", outcome.RowsWritten},
             {"rows_kept", outcome.RowsKept},
             {"rows_kept_at_end", outcome.RowsKeptAtEnd},
             {"rows_incomplete", outcome.RowsIncomplete},
             {"offices_skipped", outcome.OfficesSkipped},
             {"requests", outcome.Requests},
             {"requests_failed", outcome.RequestsFailed},
         }},
        {"prefectures", std::move(prefectures)},
        {"columns", std::move(columns)},
        {"warnings", std::move(warnings)},
    };
}

// Indented by two spaces, with non-ASCII left as UTF-8 rather than escaped so Japanese names stay
// readable, and ended with a newline.
bool WriteRunReport(const std::string& path, const nlohmann::ordered_json& report,
                    std::string& error) {
    // Names and paths that are not valid UTF-8 are written with U+FFFD rather than failing.
    const std::string text = report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    return ReplaceFile(PathFromUtf8(path), text, error);
}

}  // namespace mirrowin
