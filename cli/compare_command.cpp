/*
 * Runs the compare command: parses its options, reads two harvest CSV files whole, hands them to
 * CompareHarvests, then prints a summary on standard error and, on request, writes a CSV of the
 * changes and a JSON report. Options are parsed first and checked so that no output names an input
 * or the other output. The old file is read before the new, and a file that cannot be read or is
 * refused ends the run with status 2 before anything is written. The summary is printed before
 * either output, and the report records the status reached after the changes file.
 */
#include "cli/compare_command.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/cli_outcome.h"
#include "cli/console.h"
#include "cli/json_report.h"
#include "common/files.h"
#include "common/path_text.h"
#include "worker/harvest_compare.h"
#include "worker/prefectures.h"

namespace mirrowin {

namespace {

using json = nlohmann::ordered_json;

// The statuses are mirrowin-cli's own: 0 compared, 2 a usage error or a file refused (not a
// harvest, or too large to compare), 4 the changes file or the report could not be written.
constexpr TExitStatus compareDone = exitRows;
constexpr TExitStatus compareUsage = exitUsage;
constexpr TExitStatus compareFileFailed = exitFileFailed;

// Ten times a whole-country file (about 20 MB, 26 MB in UTF-8): a larger file is no harvest,
// and two of them read whole with a record per row would strain a small machine.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{256} << 20;

// The parsed command line: OldPath and NewPath are the first and second FILE arguments in the
// order given, and Encoding applies only to the changes file; the inputs' encodings come back in
// the comparison's sides.
struct TCompareOptions {
    std::string OldPath;
    std::string NewPath;
    std::string OutputPath;  // empty: the summary only
    std::string ReportPath;  // empty: no report
    TCsvEncoding Encoding = TCsvEncoding::Cp932;
    bool Help = false;
};

// Whether two names lead to one file: the same name once links and dots are resolved, or one
// file under two names (a hard link).
bool SameFile(const std::string& nameA, const std::string& nameB) {
    // An empty name, an output not asked for, never matches, so CheckOutputs can pass unset paths
    // without testing them first.
    if (nameA.empty() || nameB.empty()) return false;
    const std::filesystem::path a = PathFromUtf8(nameA);
    const std::filesystem::path b = PathFromUtf8(nameB);
    std::error_code ecA;
    std::error_code ecB;
    // weakly_canonical resolves the part of the path that exists and normalizes the rest, so an
    // output that does not exist yet can still be matched by name with an input.
    const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, ecA);
    const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, ecB);
    if (!ecA && !ecB && canonicalA == canonicalB) return true;
    // equivalent sets ecA and returns false when either file is missing or cannot be examined, so
    // a name that does not exist yet never counts as a hard link; ecA is reused, its earlier value
    // being no longer needed.
    return std::filesystem::equivalent(a, b, ecA) && !ecA;
}

// A file the command writes must not be one it reads: the changes would replace a harvest.
bool CheckOutputs(const TCompareOptions& options, std::string& error) {
    // Each output's option name goes with its path so that the error names the option the user
    // typed, e.g. "--report names old.csv, a file to compare".
    const std::pair<const char*, const std::string*> outputs[] = {
        {"-o", &options.OutputPath}, {"--report", &options.ReportPath}};
    for (const auto& [option, path] : outputs) {
        if (path->empty()) continue;
        for (const std::string* input : {&options.OldPath, &options.NewPath}) {
            if (SameFile(*path, *input)) {
                error = std::string(option) + " names " + *input + ", a file to compare";
                return false;
            }
        }
    }
    // Tested after the inputs; when either output is unset SameFile returns false and this check
    // passes.
    if (SameFile(options.OutputPath, options.ReportPath)) {
        error = "-o and --report name the same file";
        return false;
    }
    return true;
}

std::optional<TCompareOptions> ParseCompareOptions(const std::vector<std::string>& args,
                                                   std::string& error) {
    TCompareOptions options;
    std::vector<std::string> files;
    CLI::App app("", "mirrowin-cli compare");
    app.set_help_flag();  // -h prints CompareUsage(), not CLI11's own text
    // Help is a plain flag so ParseCompareOptions can return before the file count is checked.
    app.add_flag("-h,--help", options.Help);
    // notEmpty builds one CLI11 validator per option: an empty returned string accepts the value,
    // any other string is the error CLI11 raises, e.g. "-o takes a file name" for -o "".
    auto notEmpty = [](const std::string& option) {
        return [option](const std::string& value) {
            return value.empty() ? option + " takes a file name" : std::string();
        };
    };
    // TakeLast keeps the last of repeated options: "-o a.csv -o b.csv" writes only b.csv.
    app.add_option("-o,--output", options.OutputPath)
        ->check(notEmpty("-o"))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--report", options.ReportPath)
        ->check(notEmpty("--report"))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The value is checked and stored in the callback; the ValidationError thrown here is a
    // CLI::ParseError, caught below, so an unknown encoding becomes a usage error.
    app.add_option_function<std::string>(
           "--encoding",
           [&](const std::string& value) {
               if (value != "cp932" && value != "utf-8") {
                   throw CLI::ValidationError("--encoding takes cp932 or utf-8, not '" + value +
                                              "'");
               }
               options.Encoding = value == "utf-8" ? TCsvEncoding::Utf8 : TCsvEncoding::Cp932;
           })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Every positional argument lands in files, however many there are; the count is checked after
    // parsing so the message can give it.
    app.add_option("FILE", files);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return std::nullopt;
    }
    // With -h neither the files nor the outputs are checked, so "compare -h" alone succeeds.
    if (options.Help) return options;
    if (files.size() != 2) {
        // e.g. three files give "name two files, OLD and NEW, not 3".
        error = "name two files, OLD and NEW, not " + std::to_string(files.size());
        return std::nullopt;
    }
    options.OldPath = files[0];
    options.NewPath = files[1];
    // The outputs are checked only once both inputs are known, since CheckOutputs compares each
    // output with both.
    if (!CheckOutputs(options, error)) return std::nullopt;
    return options;
}

const char* EncodingName(TCsvEncoding encoding) {
    return encoding == TCsvEncoding::Utf8 ? "utf-8" : "cp932";
}

// A negative prefecture number yields an empty name; any other value indexes PrefectureNamesUtf8
// directly, counting from zero.
std::string PrefectureName(int prefecture) {
    return prefecture < 0
               ? std::string()
               : std::string(PrefectureNamesUtf8()[static_cast<std::size_t>(prefecture)]);
}

// Offices(1) is "1 office"; Offices(0) and Offices(2) take the plural.
std::string Offices(long n) { return std::to_string(n) + (n == 1 ? " office" : " offices"); }

// "new.csv: 24598 offices (24600 rows, utf-8)".
std::string SideLine(const std::string& path, const THarvestSide& side) {
    std::string line = path + ": " + Offices(side.Offices) + " (";
    // The row count appears only when it differs from the office count: 100 rows of 100 offices
    // give "new.csv: 100 offices (utf-8)".
    if (side.Rows != side.Offices) line += std::to_string(side.Rows) + " rows, ";
    return line + EncodingName(side.Encoding) + ")";
}

// What was not compared, and why.
void AddNotCompared(const TCompareOptions& options, const THarvestComparison& c,
                    std::vector<std::string>& lines) {
    // The total line is always present, even at zero; each line after it appears only for a cause
    // with a nonzero count.
    lines.push_back("not compared: " + Offices(c.NotCompared()));
    if (c.UnfetchedOffices > 0) {
        lines.push_back(
            "  未取得 (the row of a failed fetch in either file): " + Offices(c.UnfetchedOffices) +
            " (" + options.OldPath + " " + std::to_string(c.Old.Unfetched) + ", " +
            options.NewPath + " " + std::to_string(c.New.Unfetched) + ")");
    }
    if (c.UncoveredOffices > 0) {
        lines.push_back("  in a prefecture only one of the files holds: " +
                        Offices(c.UncoveredOffices));
    }
    if (!c.UnplacedIds.empty()) {
        lines.push_back("  in one file only, with an address that names no prefecture: " +
                        Offices(static_cast<long>(c.UnplacedIds.size())));
    }
}

void AddColumnsAndPrefectures(const TCompareOptions& options, const THarvestComparison& c,
                              std::vector<std::string>& lines) {
    // The heading appears only when some office changed, and a column line only for a column with
    // a nonzero count; the JSON report lists every column.
    if (c.ChangedOffices > 0) lines.push_back("changes per column:");
    for (std::size_t column = 0; column < c.ChangedColumns.size(); ++column) {
        if (c.ChangedColumns[column] == 0) continue;
        lines.push_back("  " + std::string(ColumnNamesUtf8()[column]) + ": " +
                        Offices(c.ChangedColumns[column]));
    }
    if (!c.Uncovered.empty()) lines.push_back("prefectures not compared:");
    for (const TUncoveredPrefecture& p : c.Uncovered) {
        // HeldBy tells which file has the prefecture's offices; the other path is named as the one
        // that did not harvest it.
        const bool inOld = p.HeldBy == THarvestFile::Old;
        lines.push_back("  " + PrefectureName(p.Prefecture) + ": " + Offices(p.Offices) + " in " +
                        (inOld ? options.OldPath : options.NewPath) + ", none in " +
                        (inOld ? options.NewPath : options.OldPath) + ", which did not harvest it");
    }
}

void AddRepeated(const std::string& path, const THarvestSide& side,
                 std::vector<std::string>& lines) {
    if (side.RepeatedIds.empty()) return;
    std::string ids;
    // At most the first five identifiers are shown, followed by ", ..." when there are more: seven
    // repeated identifiers print five and the ellipsis, while the count still says 7.
    for (std::size_t i = 0; i < side.RepeatedIds.size() && i < 5; ++i) {
        ids += (i > 0 ? ", " : "") + side.RepeatedIds[i];
    }
    if (side.RepeatedIds.size() > 5) ids += ", ...";
    lines.push_back(path + ": " + std::to_string(side.RepeatedIds.size()) +
                    (side.RepeatedIds.size() == 1 ? " identifier" : " identifiers") +
                    " on more than one row (" + ids +
                    "); each such office is compared by its first complete row");
}

// The lines in order: the two sides, the four outcome counts, what was not compared, the
// per-column and per-prefecture detail, then the repeated identifiers of the old file and of the
// new.
std::vector<std::string> SummaryLines(const TCompareOptions& options, const THarvestComparison& c) {
    std::vector<std::string> lines{
        SideLine(options.OldPath, c.Old),
        SideLine(options.NewPath, c.New),
        "新規 (new): " + Offices(c.NewOffices),
        "廃止 (closed): " + Offices(c.ClosedOffices),
        "変更 (changed): " + Offices(c.ChangedOffices),
        "unchanged: " + Offices(c.UnchangedOffices),
    };
    AddNotCompared(options, c, lines);
    AddColumnsAndPrefectures(options, c, lines);
    AddRepeated(options.OldPath, c.Old, lines);
    AddRepeated(options.NewPath, c.New, lines);
    return lines;
}

json SideJson(const std::string& path, const THarvestSide& side) {
    return {{"path", path},
            {"encoding", EncodingName(side.Encoding)},
            {"rows", side.Rows},
            {"offices", side.Offices},
            {"unfetched", side.Unfetched},
            {"repeated_ids", side.RepeatedIds}};
}

// The identifiers of each kind, each once, in the order of the changes.
json OfficesJson(const THarvestComparison& c) {
    // unplaced is taken whole from UnplacedIds, while the other four arrays are filled from the
    // changes below.
    json offices = {{"new", json::array()},
                    {"closed", json::array()},
                    {"changed", json::array()},
                    {"unfetched", json::array()},
                    {"unplaced", c.UnplacedIds}};
    const char* keys[] = {"new", "closed", "changed", "unfetched"};
    // last points into c.Changes, which is not modified here; only consecutive entries with one
    // identifier are merged, so an identifier reappearing after another one would be listed again.
    const std::string* last = nullptr;
    for (const TChange& change : c.Changes) {
        if (last && *last == change.Id) continue;  // an office's column changes follow each other
        // The kind's integer value picks the key, so the order of keys must follow the order of
        // the kind's enumerators.
        offices[keys[static_cast<int>(change.Kind)]].push_back(change.Id);
        last = &change.Id;
    }
    return offices;
}

json ReportJson(const TCompareOptions& options, const THarvestComparison& c, int exitStatus) {
    json columns = json::array();
    // Every column is listed, including those with no change, numbered from 1: the first name in
    // ColumnNamesUtf8 gets "column": 1.
    for (std::size_t i = 0; i < c.ChangedColumns.size(); ++i) {
        columns.push_back({{"column", i + 1},
                           {"name", ColumnNamesUtf8()[i]},
                           {"offices_changed", c.ChangedColumns[i]}});
    }
    json prefectures = json::array();
    for (const TUncoveredPrefecture& p : c.Uncovered) {
        const bool inOld = p.HeldBy == THarvestFile::Old;
        // Prefecture numbers are shifted to count from 1, so index 12 in the comparison is number
        // 13 in the report.
        prefectures.push_back({{"number", p.Prefecture + 1},
                               {"name", PrefectureName(p.Prefecture)},
                               {"held_by", inOld ? "old" : "new"},
                               {"offices", p.Offices}});
    }
    return {{"old", SideJson(options.OldPath, c.Old)},
            {"new", SideJson(options.NewPath, c.New)},
            {"output", options.OutputPath.empty() ? json(nullptr) : json(options.OutputPath)},
            {"output_encoding", EncodingName(options.Encoding)},
            {"changes", c.Changes.size()},
            {"exit_status", exitStatus},
            {"counts",
             {{"new", c.NewOffices},
              {"closed", c.ClosedOffices},
              {"changed", c.ChangedOffices},
              {"unchanged", c.UnchangedOffices},
              {"not_compared", c.NotCompared()},
              {"unfetched", c.UnfetchedOffices},
              {"uncovered", c.UncoveredOffices},
              {"unplaced", c.UnplacedIds.size()}}},
            {"columns", std::move(columns)},
            {"prefectures_not_compared", std::move(prefectures)},
            {"offices", OfficesJson(c)}};
}

// A file named on the command line, read whole; refused when it is not one Mirrowin wrote.
std::optional<std::string> ReadHarvest(const std::string& path) {
    std::string why;
    // kMaxFileSize (256 MiB, 268435456 bytes) is passed as the limit; why carries the reason, and
    // the caller turns any failure into status 2.
    std::optional<std::string> content = ReadRegularFile(PathFromUtf8(path), kMaxFileSize, why);
    if (!content) WriteLine(stderr, "mirrowin-cli: cannot read " + path + ": " + why);
    return content;
}

// The changes file and the report, each whole or not at all; the exit status.
int WriteOutputs(const TCompareOptions& options, const THarvestComparison& c) {
    // Both outputs are attempted even when the first fails; either failure makes the status 4.
    int status = compareDone;
    std::string error;
    if (!options.OutputPath.empty() &&
        !ReplaceFile(PathFromUtf8(options.OutputPath), ChangesFileContent(c, options.Encoding),
                     error)) {
        WriteLine(stderr, "mirrowin-cli: cannot write " + options.OutputPath + ": " + error);
        status = compareFileFailed;
    } else if (!options.OutputPath.empty()) {
        // The count line is written only after the changes file was replaced, and counts lines
        // rather than offices.
        WriteLine(stderr, std::to_string(c.Changes.size()) +
                              (c.Changes.size() == 1 ? " line" : " lines") + " written to " +
                              options.OutputPath);
    }
    // The report is built with the status reached so far, so a changes file that could not be
    // written shows as exit_status 4 inside the report; a failure of the report itself cannot be
    // recorded in it.
    if (!options.ReportPath.empty() &&
        !WriteRunReport(options.ReportPath, ReportJson(options, c, status), error)) {
        WriteLine(stderr,
                  "mirrowin-cli: cannot write the report " + options.ReportPath + ": " + error);
        status = compareFileFailed;
    }
    return status;
}

}  // namespace

// Printed on standard output for -h, and on standard error after the message of a usage error.
const char* CompareUsage() {
    return "usage: mirrowin-cli compare [options] OLD.csv NEW.csv\n"
           "Tells what changed between two CSV files Mirrowin wrote (either encoding each):\n"
           "offices matched by identifier as 新規 (new), 廃止 (closed), 変更 (a column\n"
           "changed) or 未取得 (a row of a failed fetch in either file: not compared). An\n"
           "office in one file only, of a prefecture the other file holds no office of, is\n"
           "not compared either: that file did not harvest the prefecture. A summary goes\n"
           "to standard error.\n"
           "\n"
           "  -o, --output F   also write the changes as CSV: kind, identifier, office name,\n"
           "                   prefecture, column, old value, new value; one line per\n"
           "                   changed column, one per new, closed or unfetched office\n"
           "  --encoding E     the changes file in cp932 (default) or utf-8 (with a\n"
           "                   byte-order mark)\n"
           "  --report FILE    also write the summary as JSON\n"
           "  -h, --help       this text\n"
           "\n"
           "exit status: 0 compared (whether or not anything changed), 2 usage error or a\n"
           "file that is not one Mirrowin wrote, 4 the changes file or the report could\n"
           "not be written\n";
}

// Returns 2 for every failure before the outputs: bad options, an unreadable input, a refused
// input or too little memory.
int RunCompareCommand(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<TCompareOptions> options = ParseCompareOptions(args, error);
    if (!options) {
        WriteText(stderr, "mirrowin-cli: compare: " + error + "\n\n" + CompareUsage());
        return compareUsage;
    }
    if (options->Help) {
        WriteText(stdout, CompareUsage());
        return compareDone;
    }
    const std::optional<std::string> oldContent = ReadHarvest(options->OldPath);
    // The new file is not read when the old one fails, so only the first unreadable file is
    // reported.
    if (!oldContent) return compareUsage;
    const std::optional<std::string> newContent = ReadHarvest(options->NewPath);
    if (!newContent) return compareUsage;
    // refused names the rejected file when no comparison comes back; Old is only its starting
    // value.
    THarvestFile refused = THarvestFile::Old;
    std::optional<THarvestComparison> comparison;
    try {
        // Two whole files and a record per row are held at once, so running out of memory is
        // caught here and ends the command with status 2 instead of ending the program.
        comparison = CompareHarvests(*oldContent, *newContent, refused, error);
    } catch (const std::bad_alloc&) {
        WriteLine(stderr, "mirrowin-cli: not enough memory to compare " + options->OldPath +
                              " with " + options->NewPath);
        return compareUsage;
    }
    if (!comparison) {
        const std::string& path =
            refused == THarvestFile::Old ? options->OldPath : options->NewPath;
        WriteLine(stderr, "mirrowin-cli: " + path + " is not a CSV file written by Mirrowin (" +
                              error + ")");
        return compareUsage;
    }
    // The summary is printed before any output is written, so it appears even when writing fails.
    for (const std::string& line : SummaryLines(*options, *comparison)) WriteLine(stderr, line);
    return WriteOutputs(*options, *comparison);
}

}  // namespace mirrowin
