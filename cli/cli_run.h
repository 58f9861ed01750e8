#pragma once

// mirrowin-cli from its arguments to its exit status: the options, the output file claimed
// and judged, a private folder for the download file, the run with its progress, the closing
// lines and the report. Runs on the program's main thread; the run has a thread of its own
// only for the interrupts.

#include <string>
#include <vector>

namespace mirrowin {

// The arguments without the program's name (UTF-8); the exit status (cli/cli_outcome.h).
int RunCli(const std::vector<std::string>& args);

// The whole command line after the program's name: `compare ...` or a run.
int RunMirrowinCli(const std::vector<std::string>& args);

}  // namespace mirrowin
