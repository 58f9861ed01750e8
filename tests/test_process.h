#pragma once

// What the tests ask of the operating system about processes, on both platforms: a process's
// number, starting a program and waiting for it, and the environment. Any thread, one at a
// time for the environment.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirrowin::test {

// This process's number, to keep the test folders of processes apart.
int ProcessId();

// Runs args[0] with the other args (UTF-8) and waits for it: its exit status, -1 when it
// could not be started or did not end normally.
int RunProgram(const std::vector<std::string>& args);

// Sets a variable of this process's environment (UTF-8), or removes it for a null value.
void SetEnvironment(const std::string& name, const char* value);

// Whether this program runs under Wine rather than on Windows itself; false on Linux.
bool RunsUnderWine();

// A variable of this process's environment (UTF-8); nothing when it is not set.
std::optional<std::string> Environment(const std::string& name);

// Paths that name something other than a regular file or a folder, which a run must neither
// write nor read as a file: devices, and a FIFO or a pipe made for the test (in folder, where
// the system puts it in one). They last as long as the process.
std::vector<std::filesystem::path> SpecialFiles(const std::filesystem::path& folder);

}  // namespace mirrowin::test
