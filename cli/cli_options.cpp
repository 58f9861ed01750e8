/*
 * Turns the command-line arguments into a TCliOptions using CLI11. Each option is registered with
 * a function that reads and checks its value and throws a validation error on a bad one, so CLI11
 * reports it as one of its own parse errors. ParseCliOptions then reads the positional prefecture
 * arguments into sorted, unique numbers, and lets the engine check the run settings as a whole. It
 * also refuses a report path that leads to the CSV file. Help and version end the reading before
 * any of these later checks.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/path_text.h"
#include "worker/prefectures.h"
#include "worker/site_forms.h"

namespace mirrowin {

namespace {

// A usage error of one option; CLI11 reports it as it reports its own.
[[noreturn]] void Refuse(const std::string& message) { throw CLI::ValidationError(message); }

// A 1-based place in the list, a name from it, or nothing.
std::optional<int> ReadPrefecture(const std::string& arg) {
    // A whole-string decimal number is taken as a place in the list: "13" gives 13 and "05" gives
    // 5. A number outside 1..kPrefectureCount, such as "0", is refused here and is never looked up
    // as a name.
    int number = 0;
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
    if (ec == std::errc() && end == arg.data() + arg.size()) {
        if (number >= 1 && number <= kPrefectureCount) return number;
        return std::nullopt;
    }
    // Anything that is not a whole number, such as "+1" or "3a", is compared byte for byte with
    // the UTF-8 names. The index found is made 1-based, so the first name gives 1.
    const auto& names = PrefectureNamesUtf8();
    auto it = std::find(names.begin(), names.end(), arg);
    if (it == names.end()) return std::nullopt;
    return static_cast<int>(it - names.begin()) + 1;
}

// A file of this name can be made: its folder exists and takes new files, as a file made and
// removed there shows. Checked before the run, so that a report that could not be written is
// known before hours of work.
bool CanWriteInFolderOf(const std::string& name, std::string& reason) {
    const std::filesystem::path path = PathFromUtf8(name);
    // A name ending in a separator, such as "out/", has no file-name part and is refused before
    // anything is made.
    if (path.filename().empty()) {
        reason = "not a file name";
        return false;
    }
    // Opening the probe is the test itself. When it cannot open, its own error text becomes the
    // reason shown in the usage error.
    TFileReplacement probe(path);
    if (!probe.IsOpen()) {
        reason = probe.Error();
        return false;
    }
    return true;
}

// The two names lead to one file, through links or not (a file not made yet included).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // equivalent needs both files to exist. When one does not, as with the CSV file of a first
    // run, it fails with ec set, and the paths are compared in canonical form instead, after
    // EndOfLinks.
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(EndOfLinks(a), ec);
    // weakly_canonical clears ec on success, so the ec left set by equivalent does not count here.
    if (ec) return false;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(EndOfLinks(b), ec);
    return !ec && ca == cb;
}

// The option's value read by read, which refuses it with its own message. Given twice, the
// last one counts.
template <class TRead>
void AddOption(CLI::App& app, const std::string& names, const std::string& what, TRead read) {
    // With TakeLast, "-o a.csv -o b.csv" hands only b.csv to read.
    app.add_option_function<std::string>(names, read, what)
        ->type_name(what)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Where the rows go, and what the run goes on with.
void AddFileOptions(CLI::App& app, TCliOptions& options) {
    AddOption(app, "-o,--output", "FILE", [&](const std::string& value) {
        if (value.empty()) Refuse("the output file name is empty");
        options.OutputPath = value;
    });
    // --resume only sets Run.Resume here. Whether the earlier file may be gone on with is judged
    // later, against the claimed output.
    app.add_flag("--resume", options.Run.Resume);
    AddOption(app, "--report", "FILE", [&](const std::string& value) {
        std::string reason;
        // The report's folder is probed while the options are read. A report that cannot be
        // written therefore ends the command as a usage error before the run starts.
        if (!CanWriteInFolderOf(value, reason)) {
            Refuse("cannot write the report '" + value + "': " + reason);
        }
        options.ReportPath = value;
    });
}

// The run's settings, each read and checked by the engine's table.
void AddRunOptions(CLI::App& app, TCliOptions& options) {
    // Each engine option is registered under the table's own name and value name. Its Read both
    // checks the text and stores the value into options.Run.
    for (const TRunOption& option : RunOptions()) {
        AddOption(app, std::string(option.Name), std::string(option.ValueName),
                  [&options, &option](const std::string& value) {
                      if (std::optional<std::string> error = option.Read(value, options.Run)) {
                          Refuse(*error);
                      }
                      // Set only after Read has accepted the value; a refused --encoding throws
                      // before reaching this line.
                      if (option.Name == "--encoding") options.EncodingGiven = true;
                  });
    }
}

void AddOptions(CLI::App& app, TCliOptions& options) {
    // Help and version are plain flags here, since ParseCliOptions removes CLI11's own help flag.
    app.add_flag("-h,--help", options.Help);
    app.add_flag("--version", options.Version);
    app.add_flag("-q,--quiet", options.Quiet);
    AddFileOptions(app, options);
    AddRunOptions(app, options);
}

// The prefectures named, in list order, each once.
std::optional<std::vector<int>> ReadPrefectures(const std::vector<std::string>& args,
                                                std::string& error) {
    // Index 0 is unused, so a prefecture's number is its index. Marking instead of appending drops
    // duplicates and yields list order: "13 1 13" gives {1, 13}.
    std::vector<bool> picked(kPrefectureCount + 1, false);
    for (const std::string& arg : args) {
        // 'all' marks every prefecture and may be mixed with other arguments, which then add
        // nothing.
        if (arg == "all") {
            std::fill(picked.begin() + 1, picked.end(), true);
        } else if (std::optional<int> number = ReadPrefecture(arg)) {
            picked[static_cast<std::size_t>(*number)] = true;
        } else {
            // The first unknown argument ends the reading; later arguments are not looked at.
            error =
                "unknown prefecture '" + arg + "' (a number 1..47, a name such as 東京都, or all)";
            return std::nullopt;
        }
    }
    std::vector<int> numbers;
    for (int n = 1; n <= kPrefectureCount; ++n) {
        if (picked[static_cast<std::size_t>(n)]) numbers.push_back(n);
    }
    return numbers;
}

}  // namespace

const char* CliUsage() {
    return "usage: mirrowin-cli [options] PREFECTURE...\n"
           "       mirrowin-cli compare [options] OLD.csv NEW.csv   (see compare --help)\n"
           "Collects the post offices of the given prefectures from the branch-search site\n"
           "into one CSV file (code page 932, CRLF), one row per office; compare tells what\n"
           "changed between two such files.\n"
           "\n"
           "  PREFECTURE       a number 1..47 (its place in the list, 1 = 北海道, 47 = 沖縄県),\n"
           "                   a name from that list, or 'all'; they run in list order\n"
           "  -o, --output F   the CSV file to write (default 郵便局一覧.csv; an existing\n"
           "                   file is replaced, unless --resume)\n"
           "  --resume         go on with the CSV file of an earlier run: offices with a\n"
           "                   complete row there keep it and are not fetched again; the\n"
           "                   others (rows of failed fetches, offices new on the site) are;\n"
           "                   rows of offices no longer listed are kept at the end\n"
           "  --encoding E     cp932 (default) or utf-8 (with a byte-order mark, and rows of\n"
           "                   24 fields, without the comma after the last one)\n"
           "  --outage-wait MINUTES\n"
           "                   when the site stops answering, wait for it this long in all\n"
           "                   before giving up (default 30; 0 = do not wait)\n"
           "  --base-url URL   the site's base address (https, host, optional port)\n"
           "  --cacert FILE    a PEM CA certificate to trust besides the system's\n"
           "  --pause-scale X  multiply the pauses between requests (0 = none); below 1\n"
           "                   only for a loopback host\n"
           "  --connect-timeout SECONDS\n"
           "                   give up connecting after this long (default 30)\n"
           "  --stall-timeout SECONDS\n"
           "                   give up on an answer when nothing arrives for this long\n"
           "                   (default 60); each request is tried at most three times\n"
           "  --report FILE    also write a JSON report of the run: its options, times and\n"
           "                   exit status, each prefecture's reported and handled offices,\n"
           "                   and how many rows hold a value in each column\n"
           "  -q, --quiet      no progress output\n"
           "  -h, --help       this text\n"
           "  --version        the program's name and version\n"
           "\n"
           "exit status: 0 rows written and nothing lost to a failure, 1 no row found, 2 usage\n"
           "error (an output that is no regular file or that another run writes, and a file\n"
           "that --resume refuses, included), 3 site not reached, 4 a file could not be\n"
           "written (the CSV file or the download file), 5 an error inside the run ended it\n"
           "early, 6 the site stopped answering (run again with --resume), 7 the file lacks\n"
           "pages that could not be fetched (run again with --resume), 130 stopped by Ctrl-C;\n"
           "a prefecture whose list pages give fewer offices than it reports by the site's\n"
           "own doing gets a line of its own after the summary, not another status\n";
}

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error) {
    TCliOptions options;
    std::vector<std::string> prefectureArgs;

    CLI::App app("", "mirrowin-cli");
    app.set_help_flag();  // -h prints CliUsage(), not CLI11's own text
    AddOptions(app, options);
    // The positional collects every argument that no option takes. These are read only after
    // parsing, so an option's refusal is reported before a bad prefecture.
    app.add_option("PREFECTURE", prefectureArgs);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Refuse throws CLI::ValidationError, a kind of ParseError, so the option readers'
        // messages arrive here too.
        error = e.what();
        return std::nullopt;
    }
    // Help and version answer without any prefecture, so "-h" alone is not a usage error.
    if (options.Help || options.Version) return options;

    std::optional<std::vector<int>> prefectures = ReadPrefectures(prefectureArgs, error);
    if (!prefectures) return std::nullopt;
    options.Prefectures = std::move(*prefectures);
    // Reached only when no positional argument was given at all: any accepted argument marks at
    // least one prefecture, and an unknown one has already failed.
    if (options.Prefectures.empty()) {
        error = "name at least one prefecture";
        return std::nullopt;
    }
    // Settings that are each valid alone are checked together by the engine here, after the
    // prefectures.
    if (std::optional<std::string> refused = CheckRunSettings(options.Run)) {
        error = *refused;
        return std::nullopt;
    }
    // The report replaces its file whole: naming the CSV file would lose the rows.
    if (!options.ReportPath.empty() &&
        SameFile(PathFromUtf8(options.ReportPath), PathFromUtf8(options.OutputPath))) {
        error = "--report names the CSV file itself ('" + options.ReportPath + "')";
        return std::nullopt;
    }
    return options;
}

}  // namespace mirrowin
