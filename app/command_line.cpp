#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace mirrowin {

namespace {

// The first of --version and --help given, whatever follows.
TWindowCommandLine::EInfo FirstInfo(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") return TWindowCommandLine::EInfo::Version;
        if (arg == "--help") return TWindowCommandLine::EInfo::Help;
    }
    return TWindowCommandLine::EInfo::None;
}

// The window's options of the engine's table, each read and checked there.
void AddRunOptions(CLI::App& app, TRunSettings& settings) {
    for (const TRunOption& option : RunOptions()) {
        if (!option.Window) continue;
        app.add_option_function<std::string>(
               std::string(option.Name),
               [&settings, &option](const std::string& value) {
                   if (std::optional<std::string> error = option.Read(value, settings)) {
                       throw CLI::ValidationError(*error);
                   }
               },
               std::string(option.ValueName))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

}  // namespace

TWindowCommandLine ReadWindowCommandLine(int argc, const char* const argv[]) {
    TWindowCommandLine line;
    line.Info = FirstInfo(argc, argv);
    CLI::App app("", "mirrowin");
    app.set_help_flag();  // --help prints the window's usage, not CLI11's own text
    // A toolkit's own options (Qt's -platform NAME, -style NAME, ...) and anything else are
    // left alone.
    app.allow_extras();
    app.add_flag("--version");
    app.add_flag("--help");
    AddRunOptions(app, line.Run);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed;
        for (int i = argc - 1; i >= 1; --i) reversed.emplace_back(argv[i]);
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        line.Error = e.what();
        return line;
    }
    if (std::optional<std::string> refused = CheckRunSettings(line.Run)) line.Error = *refused;
    return line;
}

const char* WindowOptionsUsage() {
    return "  --version          print the program's name and version, and exit\n"
           "  --help             print this text, and exit\n"
           "  --base-url URL     the site's base address (https, host, optional port)\n"
           "  --cacert FILE      a PEM CA certificate to trust besides the system's\n"
           "  --pause-scale X    multiply the pauses between requests; below 1 only for a\n"
           "                     loopback host\n";
}

}  // namespace mirrowin
