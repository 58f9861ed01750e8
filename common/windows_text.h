#pragma once

// Text between the program's UTF-8 and the wide (UTF-16) text of Windows' own calls, for the
// files that implement a seam on Windows only. Every call on a name or a message goes through
// the wide functions, never the ANSI code page. Pure, any thread.

#include <string>
#include <string_view>

namespace mirrowin {

// A sequence that is not valid UTF-8 (or UTF-16) becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

// The system's words for an error code (GetLastError), in the user's language, without the
// line end and the full stop that close them: "There is not enough space on the disk".
std::string SystemErrorText(unsigned long error);

}  // namespace mirrowin
