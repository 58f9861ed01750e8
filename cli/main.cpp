// mirrowin-cli: the headless front end. Runs the same engine as the window, shows progress on
// standard error and tells the outcome through its exit status (cli/cli_run.h).

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/compare_command.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "compare") {
        return mirrowin::RunCompareCommand(std::vector<std::string>(argv + 2, argv + argc));
    }
    return mirrowin::RunCli(std::vector<std::string>(argv + 1, argv + argc));
}
