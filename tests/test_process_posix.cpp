/*
 * Implements the process helpers of test_process.h with POSIX calls: it spawns a child and waits
 * for it, reads and changes the environment through the C library, and makes a FIFO to sit beside
 * two device paths.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/test_process.h"

extern char** environ;

namespace mirrowin::test {

int ProcessId() { return static_cast<int>(::getpid()); }

int RunProgram(const std::vector<std::string>& args) {
    // posix_spawn takes mutable char pointers, so the arguments are copied into strings it may
    // point into. argv[0] is used as a path, with no search of PATH.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Retries until waitpid reports the child. A child ended by a signal gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunsUnderWine() { return false; }

void SetEnvironment(const std::string& name, const char* value) {
    if (value != nullptr) {
        ::setenv(name.c_str(), value, 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return value;
}

std::vector<std::filesystem::path> SpecialFiles(const std::filesystem::path& folder) {
    // If a FIFO is left over from an earlier call, mkfifo fails, and the same path is still
    // returned.
    const std::filesystem::path fifo = folder / "fifo";
    ::mkfifo(fifo.c_str(), 0600);
    return {fifo, "/dev/null", "/dev/zero"};
}

}  // namespace mirrowin::test
