// mirrowin-cli: the headless front end. Runs the same engine as the window, shows progress on
// standard error and tells the outcome through its exit status (cli/cli_run.h).

#include <string>
#include <vector>

#include "cli/cli_run.h"

int main(int argc, char** argv) {
    return mirrowin::RunMirrowinCli(std::vector<std::string>(argv + 1, argv + argc));
}
