#pragma once

// The window's command line: --version and --help, and the options that point its runs at
// another copy of the site (a local test site, a mirror) as mirrowin-cli's do: --base-url,
// --cacert and --pause-scale. Anything else is left to the toolkit (Qt's -platform, -style, ...)
// or ignored. Plain C++, shared by every window; read on the main thread before the window's
// toolkit is set up.

#include <string>

#include "worker/run_request.h"

namespace mirrowin {

struct TWindowCommandLine {
    enum class EInfo { None, Version, Help };
    EInfo Info = EInfo::None;  // the first of --version and --help given
    TRunSettings Run;          // where the window's runs go
    std::string Error;         // a usage error, for the user; empty when there is none
};

TWindowCommandLine ReadWindowCommandLine(int argc, const char* const argv[]);

// The window's usage text, in words of its platform (app/command_line_usage_linux.cpp,
// app/windows/command_line_usage_windows.cpp).
const char* WindowUsage();

// The lines of the usage text that tell the options above, the same in every window.
const char* WindowOptionsUsage();

}  // namespace mirrowin
