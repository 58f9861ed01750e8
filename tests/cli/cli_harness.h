#pragma once

// What the end-to-end tests of mirrowin-cli share: the program run as a child process, a test
// folder and a local test site per test, and the checks of the CSV file that every run must
// leave, whatever happened during it. Used by the test thread only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "tests/site/test_site.h"
#include "tests/test_folder.h"
#include "worker/csv_row.h"

extern char** environ;

namespace mirrowin::clitest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadFile(const fs::path& path) { return ReadWholeFile(path).value_or(""); }

inline std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) {
        text.replace(p, from.size(), to);
    }
    return text;
}

// A running mirrowin-cli; its standard error goes to a file.
class TCliProcess {
  public:
    TCliProcess(const std::vector<std::string>& args, const fs::path& stderrFile) {
        std::vector<std::string> argv{MIRROWIN_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&Pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TCliProcess() {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            Wait();
        }
    }
    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    void Signal(int sig) const { kill(Pid, sig); }
    // Exit status (128 + the signal for a process a signal ended), or -1 when it did not end
    // by itself within the time; it is killed then.
    int Wait(std::chrono::seconds limit = 60s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
                Reaped = true;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t Pid = -1;
    bool Reaped = false;
};

// A test folder of its own, a test site, and mirrowin-cli runs against it.
class TCliFixture : public testing::Test {
  protected:
    void SetUp() override {
        Dir = test::MakeTestFolder("cli");
        // mirrowin-cli makes its private folder inside the test's, so that the folder of a run
        // the test kills goes with the test's.
        if (const char* before = std::getenv("TMPDIR")) TmpdirBefore = before;
        ::setenv("TMPDIR", Dir.c_str(), 1);
    }
    void TearDown() override {
        Site.Stop();
        if (TmpdirBefore) {
            ::setenv("TMPDIR", TmpdirBefore->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    void StartSite(std::vector<std::string> args = {}) {
        ASSERT_TRUE(Site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "site", std::move(args)));
    }
    // The site's address and certificate, the pause scale and the output file; the test adds
    // the prefectures.
    std::vector<std::string> SiteArgs(const std::string& scale = "0") {
        return {"--base-url",    Site.BaseUrl(), "--cacert", Site.CaFile(),
                "--pause-scale", scale,          "-o",       (Dir / "out.csv").string()};
    }
    // A quiet run over prefecture 1 into file at the pause scale, with more options.
    std::vector<std::string> QuietArgs(const fs::path& file, const std::string& scale,
                                       std::vector<std::string> more = {}) {
        std::vector<std::string> args{"-q",       "--base-url",  Site.BaseUrl(),
                                      "--cacert", Site.CaFile(), "--pause-scale",
                                      scale,      "-o",          file.string()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("1");
        return args;
    }
    int RunCli(std::vector<std::string> args, std::chrono::seconds limit = 60s) {
        TCliProcess cli(args, Dir / "stderr.txt");
        return cli.Wait(limit);
    }
    std::string Stderr() { return ReadFile(Dir / "stderr.txt"); }
    std::string Csv() { return ReadFile(Dir / "out.csv"); }

    fs::path Dir;
    TTestSite Site;

  private:
    std::optional<std::string> TmpdirBefore;  // as the test found it
};

// The data rows of a CSV file, without their line ends (the header is not one).
inline std::vector<std::string> DataRows(const std::string& csv) {
    std::vector<std::string> rows;
    std::size_t start = std::min<std::size_t>(csv.size(), 355);
    while (start < csv.size()) {
        std::size_t end = csv.find("\r\n", start);
        if (end == std::string::npos) end = csv.size();
        rows.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    return rows;
}

// The 24 fields of a row, unquoted (still code page 932); empty when the row is not 24 quoted
// fields each followed by a comma.
inline std::vector<std::string> RowFields(const std::string& row) {
    return SplitRow(row).value_or(std::vector<std::string>{});
}

// Every line ends in CR LF, the first is the header and every other one a complete row of 24
// quoted fields, each followed by a comma; no zero byte and no bare CR or LF anywhere.
inline void ExpectWellFormed(const std::string& csv) {
    ASSERT_GE(csv.size(), 355u);
    ASSERT_EQ(csv.substr(0, 355), CsvHeader() + "\r\n");
    ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
    EXPECT_EQ(csv.find('\0'), std::string::npos);
    for (const std::string& row : DataRows(csv)) {
        EXPECT_EQ(row.find_first_of("\r\n"), std::string::npos);
        EXPECT_FALSE(RowFields(row).empty()) << NativeToUtf8(row);
    }
}

// For the synthetic site, whose office synK writes K into its name, reading, address,
// telephone and fax: every such number in a row is its own office's K, so no value of one
// office ever stands under another office's identifier. Returns the rows by K (the last row
// of each K when a run lists the same offices for several prefectures).
inline std::map<int, std::vector<std::string>> ExpectRowsOwnTheirIds(const std::string& csv) {
    static const std::regex kId("syn([0-9]+)");
    static const std::regex kOwn("(合成|ごうせい|合成町|03-000[01]-)([0-9]+)");
    std::map<int, std::vector<std::string>> byK;
    for (const std::string& row : DataRows(csv)) {
        std::vector<std::string> fields = RowFields(row);
        if (fields.empty()) continue;  // ExpectWellFormed reports it
        std::smatch id;
        std::string first = fields[0];
        if (!std::regex_match(first, id, kId)) {
            ADD_FAILURE() << "not a synthetic office: " << NativeToUtf8(row);
            continue;
        }
        int k = std::stoi(id[1]);
        for (std::string& field : fields) field = NativeToUtf8(field);
        EXPECT_NE(fields[23].find("/p/search/dtl/syn" + std::to_string(k) + "/"), std::string::npos)
            << fields[23];
        for (std::size_t c = 1; c < 23; ++c) {
            for (std::sregex_iterator m(fields[c].begin(), fields[c].end(), kOwn), end; m != end;
                 ++m) {
                EXPECT_EQ(std::stoi((*m)[2]), k)
                    << "column " << c + 1 << " of office " << k << ": " << fields[c];
            }
        }
        byK[k] = std::move(fields);
    }
    return byK;
}

// Columns that hold a value (not the "－" of an empty one), 1-based.
inline std::vector<int> FilledColumns(const std::vector<std::string>& utf8Fields) {
    std::vector<int> filled;
    for (std::size_t c = 0; c < utf8Fields.size(); ++c) {
        if (utf8Fields[c] != "－") filled.push_back(static_cast<int>(c) + 1);
    }
    return filled;
}

// The columns of a row of a failed fetch: the identifier and the page's address, nothing else.
inline const std::vector<int> kBareRow{1, 24};

// Whether a row (code page 932 or UTF-8) is that of a failed fetch.
inline bool IsBareRow(const std::string& row, bool utf8 = false) {
    std::vector<std::string> fields = RowFields(row);
    if (!utf8) {
        for (std::string& field : fields) field = NativeToUtf8(field);
    }
    return !fields.empty() && FilledColumns(fields) == kBareRow;
}

}  // namespace mirrowin::clitest
