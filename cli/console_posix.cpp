/*
 * Writes UTF-8 text to a stream as its raw bytes, and tests the stream for a terminal.
 */
#include <unistd.h>

#include "cli/console.h"

namespace mirrowin {

void WriteText(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

bool IsLiveTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace mirrowin
