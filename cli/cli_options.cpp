#include "cli/cli_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "worker/prefectures.h"
#include "worker/site_forms.h"

namespace mirrowin {

namespace {

std::optional<int> ReadPrefecture(const std::string& arg) {
    int number = 0;
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
    if (ec == std::errc() && end == arg.data() + arg.size()) {
        if (number >= 1 && number <= kPrefectureCount) return number;
        return std::nullopt;
    }
    const auto& names = PrefectureNamesUtf8();
    auto it = std::find(names.begin(), names.end(), arg);
    if (it == names.end()) return std::nullopt;
    return static_cast<int>(it - names.begin()) + 1;
}

// Accepts https://host or https://host:port, with at most a trailing "/".
bool ValidBaseUrl(std::string& url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    constexpr std::string_view kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return false;
    std::string_view authority = std::string_view(url).substr(kScheme.size());
    if (authority.empty() || authority.find_first_of("/?#@ \t") != std::string_view::npos) {
        return false;
    }
    std::string_view host = HostOf(url);
    if (host.empty()) return false;
    std::string_view rest = authority.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A day: longer than any answer is worth waiting for, and far from overflowing the
// milliseconds the download counts in.
constexpr double kMaxTimeoutSeconds = 86400;

std::optional<double> ReadSeconds(const std::string& text) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds)) return std::nullopt;
    // Below a millisecond the download would have no time limit at all.
    if (seconds < 0.001 || seconds > kMaxTimeoutSeconds) return std::nullopt;
    return seconds;
}

// A file of this name can be made: its folder exists and takes new files. Checked before the
// run, so that a report that could not be written is known before hours of work.
bool CanWriteInFolderOf(const std::string& path, std::string& reason) {
    if (path.empty() || path.back() == '/') {
        reason = "not a file name";
        return false;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = std::generic_category().message(errno);
        return false;
    }
    return true;
}

}  // namespace

bool IsLoopbackBaseUrl(const std::string& baseUrl) {
    std::string host(HostOf(baseUrl));
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "localhost" || host == "[::1]";
}

const char* CliUsage() {
    return "usage: mirrowin-cli [options] PREFECTURE...\n"
           "Collects the post offices of the given prefectures from the branch-search site\n"
           "into one CSV file (code page 932, CRLF), one row per office.\n"
           "\n"
           "  PREFECTURE       a number 1..47 (its place in the list, 1 = 北海道, 47 = 沖縄県),\n"
           "                   a name from that list, or 'all'; they run in list order\n"
           "  -o, --output F   the CSV file to write (default 郵便局一覧.csv; an existing\n"
           "                   file is replaced)\n"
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
           "\n"
           "exit status: 0 rows written, 1 no row found, 2 usage error, 3 site not reached,\n"
           "4 CSV file not written, 5 an error inside the run ended it early,\n"
           "130 stopped by Ctrl-C; pages that could not be fetched give emptier rows and a\n"
           "warning, not another status; so does a prefecture whose list pages give fewer\n"
           "offices than it reports, which gets a line of its own after the summary\n";
}

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                           std::string& error) {
    TCliOptions options;
    options.OutputPath = "郵便局一覧.csv";
    options.BaseUrl = std::string(kDefaultBaseUrl);
    std::vector<bool> picked(kPrefectureCount + 1, false);
    bool pauseGiven = false;
    bool endOfOptions = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            std::size_t eq = arg.find('=');
            if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                out = arg.substr(eq + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto is = [&](std::string_view shortName, std::string_view longName) {
            if (arg == shortName || arg == longName) return true;
            return !longName.empty() && arg.rfind(std::string(longName) + "=", 0) == 0;
        };

        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && is("-h", "--help")) {
            options.Help = true;
        } else if (!endOfOptions && is("-q", "--quiet")) {
            options.Quiet = true;
        } else if (!endOfOptions && is("-o", "--output")) {
            if (!value(options.OutputPath)) return std::nullopt;
            if (options.OutputPath.empty()) {
                error = "the output file name is empty";
                return std::nullopt;
            }
        } else if (!endOfOptions && is("", "--base-url")) {
            if (!value(options.BaseUrl)) return std::nullopt;
            if (!ValidBaseUrl(options.BaseUrl)) {
                error = "--base-url must be https://HOST or https://HOST:PORT, not '" +
                        options.BaseUrl + "'";
                return std::nullopt;
            }
        } else if (!endOfOptions && is("", "--cacert")) {
            if (!value(options.CaFile)) return std::nullopt;
            if (!std::ifstream(options.CaFile)) {
                error = "cannot read the CA certificate file '" + options.CaFile + "'";
                return std::nullopt;
            }
        } else if (!endOfOptions && is("", "--report")) {
            if (!value(options.ReportPath)) return std::nullopt;
            std::string reason;
            if (!CanWriteInFolderOf(options.ReportPath, reason)) {
                error = "cannot write the report '" + options.ReportPath + "': " + reason;
                return std::nullopt;
            }
        } else if (!endOfOptions && is("", "--pause-scale")) {
            std::string text;
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            double scale = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(scale) || scale < 0) {
                error = "--pause-scale takes a number of 0 or more, not '" + text + "'";
                return std::nullopt;
            }
            options.PauseScale = scale;
            pauseGiven = true;
        } else if (!endOfOptions && (is("", "--connect-timeout") || is("", "--stall-timeout"))) {
            bool connect = is("", "--connect-timeout");
            std::string text;
            if (!value(text)) return std::nullopt;
            std::optional<double> seconds = ReadSeconds(text);
            if (!seconds) {
                error = std::string(connect ? "--connect-timeout" : "--stall-timeout") +
                        " takes a number of seconds above 0 and up to " +
                        std::to_string(static_cast<int>(kMaxTimeoutSeconds)) + ", not '" + text +
                        "'";
                return std::nullopt;
            }
            (connect ? options.ConnectTimeoutSeconds : options.StallTimeoutSeconds) = *seconds;
        } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (arg == "all") {
            std::fill(picked.begin() + 1, picked.end(), true);
        } else if (auto number = ReadPrefecture(arg)) {
            picked[static_cast<std::size_t>(*number)] = true;
        } else {
            error =
                "unknown prefecture '" + arg + "' (a number 1..47, a name such as 東京都, or all)";
            return std::nullopt;
        }
    }
    if (options.Help) return options;

    for (int n = 1; n <= kPrefectureCount; ++n) {
        if (picked[static_cast<std::size_t>(n)]) options.Prefectures.push_back(n);
    }
    if (options.Prefectures.empty()) {
        error = "name at least one prefecture";
        return std::nullopt;
    }
    if (pauseGiven && options.PauseScale < 1 && !IsLoopbackBaseUrl(options.BaseUrl)) {
        error = "--pause-scale below 1 is only allowed for a loopback host, to spare the site";
        return std::nullopt;
    }
    return options;
}

}  // namespace mirrowin
