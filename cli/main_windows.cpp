// mirrowin-cli.exe: the headless front end on Windows. The arguments come as UTF-16 (wmain),
// never through the ANSI code page, and go on as the same UTF-8 options as on Linux
// (cli/cli_run.h).

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "common/windows_text.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(mirrowin::Utf8FromWide(argv[i]));
    return mirrowin::RunMirrowinCli(args);
}
