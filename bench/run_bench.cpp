// Whole-run benchmark: mirrowin-cli over synthetic prefectures of the local test site.
//
//     run_bench [--offices 200,2000] [--pause-scale 0.2] [--cli PATH]
//     run_bench --country [--pause-scale 0] [--cli PATH]
//
// For every size N it starts the test site with --synthetic N, has the site build and cache
// its pages (a list page and a detail page are fetched before the run and left out of the
// figures), runs mirrowin-cli over prefecture 13 with the pause scale, and prints the wall
// time, the pauses the run is obliged to make (0.3 s per list page, 0.5 s per detail page and
// per station list, times the scale, counted from the site's log), their ratio, the requests
// per connection (the site's /_stats), the CPU time and the peak memory of the child
// (wait4's getrusage).
//
// --country runs the whole country instead: the site's 47 prefectures of their own sizes
// (about 24,600 offices) in list pages of 30, after one prefecture of 200 offices in pages of
// 30, both at the given pause scale (default 0), and checks that every office is written
// exactly once.
//
// The child is started with posix_spawn from this small process rather than from a script:
// Linux counts the resident size of the process that forks into the peak of the child, so a
// child of a large interpreter would report the interpreter's memory as its own.

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "tests/site/test_site.h"
#include "worker/csv_row.h"
#include "worker/keyword.h"
#include "worker/site_forms.h"

extern char** environ;

namespace mirrowin {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr std::string_view kPrefectureNumber = "13";
constexpr std::string_view kPrefectureName = "東京都";
constexpr double kListPause = 0.3;
constexpr double kDetailPause = 0.5;
constexpr double kStationPause = 0.5;
// The offices of the test site's --country lists (tests/site/test_site.py, PREFECTURES).
constexpr int kCountryOffices = 24560;

struct TOptions {
    std::vector<int> Offices{200, 2000};
    double PauseScale = 0.2;
    bool PauseScaleGiven = false;
    bool Country = false;
    std::string Cli = MIRROWIN_CLI_PATH;
};

// One run: the test site's arguments, the prefectures asked for, the rows it must write.
struct TScenario {
    std::string Label;
    std::vector<std::string> SiteArgs;
    std::string Prefectures;
    int Offices = 0;
    // The output is kept under this name for a later scenario (empty: removed).
    std::string KeepAs;
    // A run with --resume over an earlier file made from the output kept under this name: the
    // first 70 % of its rows, every tenth of them turned into the row of a failed fetch.
    std::string ResumeFrom;
};

struct TRequestCounts {
    long List = 0;
    long Detail = 0;
    long Station = 0;
    long Other = 0;
};

struct TResult {
    std::string Label;
    int Offices = 0;
    long DistinctOffices = 0;
    int ExitStatus = -1;
    long Rows = 0;
    double Wall = 0;
    double Pauses = 0;
    TRequestCounts Counts;
    long Requests = 0;
    long Connections = 0;
    double UserCpu = 0;
    double SystemCpu = 0;
    long MaxRssKb = 0;
    long SpawnerRssKb = 0;  // this process's own peak when it started the child
    double LoadBefore = 0;
    double LoadAfter = 0;
};

std::map<std::string, long> ReadStats(const TTestSite& site) {
    std::map<std::string, long> values;
    std::istringstream in(site.Get("/_stats"));
    std::string name;
    long value = 0;
    while (in >> name >> value) values[name] = value;
    return values;
}

std::vector<std::string> ReadLog(const TTestSite& site) {
    std::vector<std::string> lines;
    std::istringstream in(site.Get("/_log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TRequestCounts CountRequests(const std::vector<std::string>& lines, std::size_t from) {
    TRequestCounts counts;
    for (std::size_t i = from; i < lines.size(); ++i) {
        // "<method> <path-with-query>\t<user-agent>\t<connection-id>"
        std::string_view line = lines[i];
        std::string_view path = line.substr(0, line.find('\t'));
        path.remove_prefix(std::min(path.size(), path.find(' ') + 1));
        if (path.starts_with("/p/search/search.htm")) {
            ++counts.List;
        } else if (path.starts_with("/p/search/dtl/")) {
            ++counts.Detail;
        } else if (path.starts_with("/p/search/zdcemaphttp.cgi")) {
            ++counts.Station;
        } else {
            ++counts.Other;
        }
    }
    return counts;
}

// This process's peak resident size in KiB (VmHWM).
long OwnPeakKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// The data rows of the file, and how many different offices (first columns) they hold.
std::pair<long, long> CountRows(const fs::path& csv) {
    std::ifstream in(csv, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long lines = 0;
    std::set<std::string> offices;
    for (std::size_t p = 0; (p = content.find("\r\n", p)) != std::string::npos; p += 2) {
        ++lines;
        const std::size_t close = content.find('"', p + 3);
        if (p + 3 < content.size() && close != std::string::npos) {
            offices.insert(content.substr(p + 3, close - p - 3));
        }
    }
    return {std::max(lines - 1, 0L), static_cast<long>(offices.size())};  // the header is no row
}

// The file of a run cut short at 70 % of whole, in which one row in ten is that of a failed
// fetch (identifier and address only): what a resumed run starts from.
bool WriteEarlierFile(const fs::path& whole, const fs::path& earlier) {
    const std::optional<std::string> content = ReadWholeFile(whole);
    if (!content) return false;
    const std::string header = CsvHeader() + "\r\n";
    std::vector<std::string> rows;
    for (std::size_t at = header.size(); at < content->size();) {
        const std::size_t end = content->find("\r\n", at);
        rows.push_back(content->substr(at, end - at));
        at = end + 2;
    }
    std::ofstream out(earlier, std::ios::binary);
    out << header;
    for (std::size_t i = 0; i < rows.size() * 7 / 10; ++i) {
        std::string row = rows[i];
        if (i % 10 == 9) {
            const std::optional<std::vector<std::string>> fields = SplitRow(row);
            if (!fields) return false;
            TOfficeRecord bare;
            bare[colOfficeId] = (*fields)[colOfficeId];
            bare[colDetailUrl] = (*fields)[colDetailUrl];
            row = ComposeRow(bare);
        }
        out << row << "\r\n";
    }
    return static_cast<bool>(out);
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool RunOnce(const TOptions& options, const TScenario& scenario, const fs::path& work,
             TResult& result) {
    result.Label = scenario.Label;
    result.Offices = scenario.Offices;
    TTestSite site;
    if (!site.Start(TestPagesDir() / "site", scenario.SiteArgs)) {
        std::fprintf(stderr, "run_bench: the test site did not start\n");
        return false;
    }
    // The site builds its pages on first use and keeps them.
    site.Get(SearchListUrl("", EncodeKeyword(Utf8ToNative(kPrefectureName))));
    site.Get("/p/search/dtl/syn1/");
    const std::size_t logBefore = ReadLog(site).size();
    std::map<std::string, long> before = ReadStats(site);

    const fs::path csv = work / ("out-" + std::to_string(scenario.Offices) + ".csv");
    std::vector<std::string> args{
        options.Cli, "-q",          "--base-url",        site.BaseUrl(),
        "--cacert",  site.CaFile(), "--pause-scale",     std::to_string(options.PauseScale),
        "-o",        csv.string(),  scenario.Prefectures};
    if (!scenario.ResumeFrom.empty()) {
        if (!WriteEarlierFile(work / scenario.ResumeFrom, csv)) return false;
        // What making it took goes back to the system before the child starts, which would
        // otherwise count it into its own peak.
        ::malloc_trim(0);
        args.insert(args.begin() + 1, "--resume");
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    result.LoadBefore = LoadAverage();
    result.SpawnerRssKb = OwnPeakKb();
    const TClock::time_point start = TClock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "run_bench: cannot start %s\n", argv[0]);
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.Wall = std::chrono::duration<double>(TClock::now() - start).count();
    result.LoadAfter = LoadAverage();
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.UserCpu = Seconds(usage.ru_utime);
    result.SystemCpu = Seconds(usage.ru_stime);
    result.MaxRssKb = usage.ru_maxrss;

    result.Counts = CountRequests(ReadLog(site), logBefore);
    std::map<std::string, long> after = ReadStats(site);
    result.Requests = after["requests"] - before["requests"];
    result.Connections = after["connections"] - before["connections"];
    result.Pauses =
        options.PauseScale * (kListPause * static_cast<double>(result.Counts.List) +
                              kDetailPause * static_cast<double>(result.Counts.Detail) +
                              kStationPause * static_cast<double>(result.Counts.Station));
    std::tie(result.Rows, result.DistinctOffices) = CountRows(csv);
    std::error_code ec;
    if (scenario.KeepAs.empty()) {
        fs::remove(csv, ec);
    } else {
        fs::rename(csv, work / scenario.KeepAs, ec);
    }
    return true;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--country") {
            options.Country = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (arg == "--offices") {
            options.Offices.clear();
            std::istringstream in(value);
            for (std::string item; std::getline(in, item, ',');) {
                int n = std::atoi(item.c_str());
                if (n <= 0) return false;
                options.Offices.push_back(n);
            }
        } else if (arg == "--pause-scale") {
            options.PauseScale = std::atof(value.c_str());
            options.PauseScaleGiven = true;
            if (!(options.PauseScale >= 0)) return false;
        } else if (arg == "--cli") {
            options.Cli = value;
        } else {
            return false;
        }
    }
    if (options.Country && !options.PauseScaleGiven) options.PauseScale = 0;
    return !options.Offices.empty();
}

TScenario Scenario(std::string label, std::vector<std::string> siteArgs, std::string prefectures,
                   int offices) {
    TScenario scenario;
    scenario.Label = std::move(label);
    scenario.SiteArgs = std::move(siteArgs);
    scenario.Prefectures = std::move(prefectures);
    scenario.Offices = offices;
    return scenario;
}

std::vector<TScenario> Scenarios(const TOptions& options) {
    std::vector<TScenario> scenarios;
    if (options.Country) {
        const std::vector<std::string> country{"--country", "--page-size", "30"};
        scenarios.push_back(Scenario("200 offices, pages of 30",
                                     {"--synthetic", "200", "--page-size", "30"},
                                     std::string(kPrefectureNumber), 200));
        scenarios.push_back(
            Scenario("whole country, pages of 30", country, "all", kCountryOffices));
        scenarios.back().KeepAs = "country.csv";
        scenarios.push_back(Scenario("whole country resumed: 70 % in the file, a tenth of it bare",
                                     country, "all", kCountryOffices));
        scenarios.back().ResumeFrom = "country.csv";
        return scenarios;
    }
    for (int offices : options.Offices) {
        scenarios.push_back(Scenario(std::to_string(offices) + " offices",
                                     {"--synthetic", std::to_string(offices)},
                                     std::string(kPrefectureNumber), offices));
    }
    return scenarios;
}

int Main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: run_bench [--offices 200,2000] [--pause-scale 0.2] [--cli PATH]\n"
                     "       run_bench --country [--pause-scale 0] [--cli PATH]\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/mirrowin-run-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::fprintf(stderr, "run_bench: cannot create a temporary folder\n");
        return 1;
    }
    const fs::path work = dirTemplate;

    std::vector<TResult> results;
    bool ok = true;
    for (const TScenario& scenario : Scenarios(options)) {
        TResult r;
        if (!RunOnce(options, scenario, work, r)) {
            ok = false;
            break;
        }
        std::printf(
            "%s: exit %d, %ld rows of %ld different offices, requests %ld list + %ld "
            "detail + %ld station",
            scenario.Label.c_str(), r.ExitStatus, r.Rows, r.DistinctOffices, r.Counts.List,
            r.Counts.Detail, r.Counts.Station);
        if (r.Counts.Other > 0) std::printf(" + %ld other", r.Counts.Other);
        std::printf(", %.1f s, load average %.2f -> %.2f\n", r.Wall, r.LoadBefore, r.LoadAfter);
        std::fflush(stdout);
        // Every office exactly once.
        ok = ok && r.ExitStatus == 0 && r.Rows == scenario.Offices &&
             r.DistinctOffices == scenario.Offices;
        results.push_back(r);
    }
    std::error_code ec;
    fs::remove_all(work, ec);

    std::printf("\n%8s %9s %9s %7s %12s %10s %8s %8s %11s %10s\n", "offices", "wall s", "pauses s",
                "ratio", "over/office", "req/conn", "user s", "sys s", "cpu/office", "maxrss");
    for (const TResult& r : results) {
        const double overPerOffice = (r.Wall - r.Pauses) / r.Offices * 1000;
        const double cpuPerOffice = (r.UserCpu + r.SystemCpu) / r.Offices * 1000;
        const std::string perConnection =
            std::to_string(r.Requests) + "/" + std::to_string(r.Connections);
        std::printf("%8d %9.2f %9.2f %7.4f %9.2f ms %10s %8.2f %8.2f %8.3f ms %7.2f MB\n",
                    r.Offices, r.Wall, r.Pauses, r.Pauses > 0 ? r.Wall / r.Pauses : 0.0,
                    overPerOffice, perConnection.c_str(), r.UserCpu, r.SystemCpu, cpuPerOffice,
                    static_cast<double>(r.MaxRssKb) / 1024);
        if (r.MaxRssKb <= r.SpawnerRssKb) {
            std::printf(
                "         (the peak above may be this program's own %.2f MB, which the\n"
                "          child inherits when it starts: the child's own is lower)\n",
                static_cast<double>(r.SpawnerRssKb) / 1024);
        }
    }
    if (options.Country && results.size() == 3) {
        const long scratch = results[1].Requests;
        const long resumed = results[2].Requests;
        std::printf("\nresumed run: %ld requests against %ld from scratch, %ld saved (%.1f %%)\n",
                    resumed, scratch, scratch - resumed,
                    100.0 * static_cast<double>(scratch - resumed) / static_cast<double>(scratch));
    }
    // The largest run against the first, smallest one.
    if (results.size() >= 2) {
        std::printf("\npeak memory at %d offices minus at %d: %+.2f MB\n", results[1].Offices,
                    results[0].Offices,
                    static_cast<double>(results[1].MaxRssKb - results[0].MaxRssKb) / 1024);
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace mirrowin

int main(int argc, char** argv) { return mirrowin::Main(argc, argv); }
