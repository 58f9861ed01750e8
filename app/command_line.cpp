#include "app/command_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "worker/site_forms.h"

namespace mirrowin {

namespace {

// The value of option at argv[i], written "--option VALUE" or "--option=VALUE"; nothing
// when argv[i] is not that option. i moves past a value taken from the next argument.
std::optional<std::string> ValueOf(std::string_view option, int argc, const char* const argv[],
                                   int& i, std::string& error) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=') {
        return std::string(arg.substr(option.size() + 1));
    }
    if (arg != option) return std::nullopt;
    if (i + 1 >= argc) {
        error = "option " + std::string(option) + " needs a value";
        return std::string();
    }
    return std::string(argv[++i]);
}

void ReadRunOption(TWindowCommandLine& line, int argc, const char* const argv[], int& i,
                   bool& pauseGiven) {
    if (std::optional<std::string> url = ValueOf("--base-url", argc, argv, i, line.Error)) {
        std::optional<std::string> base = NormalizedBaseUrl(*url);
        if (!base && line.Error.empty()) {
            line.Error = "--base-url must be https://HOST or https://HOST:PORT, not '" + *url + "'";
        }
        if (base) line.Run.BaseUrl = *base;
    } else if (std::optional<std::string> file = ValueOf("--cacert", argc, argv, i, line.Error)) {
        if ((::access(file->c_str(), R_OK) != 0 || std::filesystem::is_directory(*file)) &&
            line.Error.empty()) {
            line.Error = "cannot read the CA certificate file '" + *file + "'";
        }
        line.Run.CaFile = *file;
    } else if (std::optional<std::string> scale =
                   ValueOf("--pause-scale", argc, argv, i, line.Error)) {
        char* end = nullptr;
        const double value = std::strtod(scale->c_str(), &end);
        if ((scale->empty() || *end != '\0' || !std::isfinite(value) || value < 0) &&
            line.Error.empty()) {
            line.Error = "--pause-scale takes a number of 0 or more, not '" + *scale + "'";
        }
        line.Run.PauseScale = value;
        pauseGiven = true;
    }
}

}  // namespace

TWindowCommandLine ReadWindowCommandLine(int argc, const char* const argv[]) {
    TWindowCommandLine line;
    bool pauseGiven = false;
    for (int i = 1; i < argc && line.Error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version" || arg == "--help") {
            if (line.Info == TWindowCommandLine::EInfo::None) {
                line.Info = arg == "--version" ? TWindowCommandLine::EInfo::Version
                                               : TWindowCommandLine::EInfo::Help;
            }
            continue;
        }
        ReadRunOption(line, argc, argv, i, pauseGiven);
    }
    // As for mirrowin-cli: the site's own pauses are never cut short.
    if (line.Error.empty() && pauseGiven && line.Run.PauseScale < 1 &&
        !IsLoopbackBaseUrl(line.Run.BaseUrl)) {
        line.Error = "--pause-scale below 1 is only allowed for a loopback host, to spare the site";
    }
    return line;
}

const char* WindowUsage() {
    return "Usage: mirrowin [options] [qt-options]\n"
           "       mirrowin --version | --help\n"
           "\n"
           "Collects the post offices of Japan into a CSV file, in a window.\n"
           "  --version          print the program's name and version, and exit\n"
           "  --help             print this text, and exit\n"
           "  --base-url URL     the site's base address (https, host, optional port)\n"
           "  --cacert FILE      a PEM CA certificate to trust besides the system's\n"
           "  --pause-scale X    multiply the pauses between requests; below 1 only for a\n"
           "                     loopback host\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are taken too; other arguments\n"
           "are ignored. Without a window: mirrowin-cli. More: man mirrowin\n";
}

}  // namespace mirrowin
