#pragma once

// The window's command line: --version and --help, and the options that point its runs at
// another copy of the site (a local test site, a mirror) as mirrowin-cli's do: --base-url,
// --cacert and --pause-scale. Anything else is left to Qt (-platform, -style, ...) or ignored.
// Plain C++, read on the main thread before the application object exists.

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

const char* WindowUsage();

}  // namespace mirrowin
