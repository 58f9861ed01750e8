// The Windows window's usage text.

#include <string>

#include "app/command_line.h"

namespace mirrowin {

// Returns a pointer into a function-local static string, built once on the first call from a fixed
// header, the window's options text and a closing line.
const char* WindowUsage() {
    static const std::string usage =
        std::string(
            "Usage: mirrowin.exe [options]\n"
            "       mirrowin.exe --version | --help\n"
            "\n"
            "Collects the post offices of Japan into a CSV file, in a window.\n") +
        WindowOptionsUsage() + "Other arguments are ignored. Without a window: mirrowin-cli.exe.\n";
    // The pointer stays valid after return because the string is static.
    return usage.c_str();
}

}  // namespace mirrowin
