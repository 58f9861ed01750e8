/*
 * Implements the process helpers of test_process.h with the Win32 API, turning each UTF-8 string
 * into UTF-16 on the way in and back on the way out. RunProgram builds one command line from
 * quoted arguments, starts the program and blocks until it ends. The environment is written both
 * to the process block and to the C runtime's copy, but it is read only from the process block.
 * SpecialFiles hands out the NUL device and a named pipe that this process creates and keeps open.
 */
#include <windows.h>

#include "tests/test_process.h"

namespace mirrowin::test {

namespace {

std::wstring Widen(const std::string& utf8) {
    // An empty string returns early, since a zero length would make the conversion call fail.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // Two passes: the first call, with no buffer, returns the UTF-16 length, and the second fills
    // a string of exactly that length.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // The same two passes as Widen, in the other direction.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// One argument quoted as the C runtime of the started program splits its command line.
std::wstring Quoted(const std::wstring& arg) {
    // An argument with no blank, tab or quote passes as it is, backslashes included, since
    // backslashes only matter before a quote. An empty argument is quoted so that it stays one
    // empty argument.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        // Backslashes are only counted here, because how many to write depends on what follows
        // them.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote. For
        // example, a\"b is written as "a\\\"b", with three backslashes before the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

int RunProgram(const std::vector<std::string>& args) {
    std::wstring commandLine;
    for (const auto& arg : args)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // args.at(0) throws on an empty list. The program is named both as the application and as the
    // first word of the command line. commandLine is passed as a writable buffer because
    // CreateProcessW may change it.
    if (!CreateProcessW(Widen(args.at(0)).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    // Waits with no time limit, so a program that never ends blocks the test.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const bool ended = GetExitCodeProcess(process.hProcess, &status);
    // Both handles that CreateProcessW returns are closed, whatever the exit code.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(status) : -1;
}

// Wine's ntdll exports its version; Windows' does not.
bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void SetEnvironment(const std::string& name, const char* value) {
    // Both the process's environment (what WinINet and child processes see) and the C
    // runtime's copy.
    const std::wstring wideName = Widen(name);
    // A null value removes the variable from the process block. In that case _wputenv_s gets an
    // empty string, which removes the variable from the C runtime's copy.
    const std::wstring wideValue = value != nullptr ? Widen(value) : std::wstring();
    SetEnvironmentVariableW(wideName.c_str(), value != nullptr ? wideValue.c_str() : nullptr);
    _wputenv_s(wideName.c_str(), wideValue.c_str());
}

std::optional<std::string> Environment(const std::string& name) {
    const std::wstring wideName = Widen(name);
    // With no buffer, the call returns the size needed including the terminating null, or 0 when
    // the variable is not set.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    // The second call returns the count without the null, so the resize drops the trailing null.
    value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), length));
    return Narrow(value);
}

std::vector<std::filesystem::path> SpecialFiles(const std::filesystem::path&) {
    // A pipe that this process serves, so that opening it never waits; the handle stays open
    // with the process.
    const std::wstring pipe = L"\\\\.\\pipe\\mirrowin-test-" + std::to_wstring(ProcessId());
    CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES,
                     4096, 4096, 0, nullptr);
    return {L"NUL", pipe};
}

}  // namespace mirrowin::test
