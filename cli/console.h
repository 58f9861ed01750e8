#pragma once

// mirrowin-cli's text for the user, on standard output and standard error. Text is UTF-8
// inside; a Windows console is written in UTF-16 (WriteConsoleW), so that Japanese shows
// whatever the console's code page, and everything else (a file, a pipe, a Linux terminal)
// gets the UTF-8 bytes. Any thread; each call writes its text whole. The platform's part lives
// in console_posix.cpp and console_windows.cpp.

#include <cstdio>
#include <string_view>

namespace mirrowin {

void WriteText(std::FILE* stream, std::string_view utf8);

inline void WriteLine(std::FILE* stream, std::string_view utf8) {
    WriteText(stream, utf8);
    WriteText(stream, "\n");
}

// Whether stream is a terminal that shows a line rewritten in place ("\r" and ESC [K), for
// the live progress line; on Windows a console that takes such sequences once asked to.
bool IsLiveTerminal(std::FILE* stream);

}  // namespace mirrowin
