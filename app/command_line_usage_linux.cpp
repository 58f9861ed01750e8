// The Qt window's usage text: its options, and Qt's own that it takes too.

#include <string>

#include "app/command_line.h"

namespace mirrowin {

const char* WindowUsage() {
    static const std::string usage =
        std::string(
            "Usage: mirrowin [options] [qt-options]\n"
            "       mirrowin --version | --help\n"
            "\n"
            "Collects the post offices of Japan into a CSV file, in a window.\n") +
        WindowOptionsUsage() +
        "Qt's own options (-platform NAME, -style NAME, ...) are taken too; other arguments\n"
        "are ignored. Without a window: mirrowin-cli. More: man mirrowin\n";
    return usage.c_str();
}

}  // namespace mirrowin
