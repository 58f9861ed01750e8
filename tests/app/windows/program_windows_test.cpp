// mirrowin.exe as a program: a second copy ends at once with 1 while the first holds the named
// mutex, and the command line is answered before the mutex is looked at: --version, and a
// usage error with 2.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/window_texts.h"
#include "common/windows_text.h"
#include "mirrowin_version.h"
#include "tests/test_folder.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

struct TFinished {
    DWORD Status = 0xFFFFFFFF;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

HANDLE Inheritable(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs mirrowin.exe with arguments, its standard output and error going to files of dir; gives
// up after 30 s.
TFinished RunWindow(const fs::path& dir, const std::wstring& arguments) {
    const fs::path exe = fs::path(MIRROWIN_WINDOW_EXE);
    std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + arguments;
    // Files of each run's own: Wine lets go of an ended child's handles a moment later.
    static int runs = 0;
    const std::string run = std::to_string(++runs);
    const fs::path outFile = dir / ("out" + run + ".txt");
    const fs::path errFile = dir / ("err" + run + ".txt");
    HANDLE out = Inheritable(outFile);
    HANDLE err = Inheritable(errFile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    TFinished finished;
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &finished.Status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    finished.Out = ReadFile(outFile);
    finished.Err = ReadFile(errFile);
    return finished;
}

class TWindowProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        Dir = test::MakeTestFolder("win32-program");
        // This test holds the mutex, as a first copy does.
        SetLastError(ERROR_SUCCESS);
        FirstCopy = CreateMutexW(nullptr, TRUE, WideFromUtf8(kSingleInstanceName).c_str());
        ASSERT_NE(FirstCopy, nullptr);
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS))
            << "another copy of the window runs";
    }
    void TearDown() override {
        ReleaseMutex(FirstCopy);
        CloseHandle(FirstCopy);
        std::error_code ec;
        for (int i = 0; i < 50 && (fs::remove_all(Dir, ec), ec); ++i) Sleep(100);
    }

    fs::path Dir;
    HANDLE FirstCopy = nullptr;
};

TEST_F(TWindowProgramTest, SecondCopyEndsAtOnceWithOne) {
    const TFinished second = RunWindow(Dir, L"");
    EXPECT_EQ(second.Status, 1u);
    EXPECT_EQ(second.Out, "");
    EXPECT_EQ(second.Err, "");
}

TEST_F(TWindowProgramTest, AnswersItsCommandLineBeforeTheMutex) {
    struct TCase {
        const wchar_t* Arguments;
        DWORD Status;
        std::string OutStart;
        std::string ErrStart;
    } cases[] = {
        {L"--version", 0, "mirrowin " + std::string(kMirrowinVersion) + "\n", ""},
        {L"--help", 0, "Usage: mirrowin.exe [options]\n", ""},
        {L"--base-url http://example.org", 2, "",
         "mirrowin: --base-url must be https://HOST or https://HOST:PORT"},
        {L"--pause-scale 0.5", 2, "", "mirrowin: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.Arguments));
        const TFinished finished = RunWindow(Dir, c.Arguments);
        EXPECT_EQ(finished.Status, c.Status);
        EXPECT_EQ(finished.Out.rfind(c.OutStart, 0), 0u) << finished.Out;
        EXPECT_EQ(finished.Err.rfind(c.ErrStart, 0), 0u) << finished.Err;
        if (c.Status == 2) {
            EXPECT_NE(finished.Err.find("Usage: mirrowin.exe"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace mirrowin
