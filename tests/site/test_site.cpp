/*
 * Implements TTestSite. Start spawns the Python site script with posix_spawn, gives it one pipe as
 * stdin and another as stdout, and reads the "PORT <n>" line it prints to learn where it listens.
 * The write end of the stdin pipe stays open while the site runs. Stop closes it, sends SIGTERM
 * and then, after StopGrace, SIGKILL, and reaps the child either way. Get fetches one path through
 * libcurl with the site's certificate as the authority. Start calls Stop first, so one object runs
 * at most one site.
 */
#include "tests/site/test_site.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

// POSIX leaves declaring environ to the program; the child inherits this process's environment
// through it.
extern char** environ;

namespace mirrowin {

namespace {

using TClock = std::chrono::steady_clock;

// Upper bound on the wait for the PORT line; Start returns false once it passes.
constexpr auto StartTimeout = std::chrono::seconds(10);
// How long Stop lets the site end on SIGTERM before it sends SIGKILL.
constexpr auto StopGrace = std::chrono::seconds(3);

// Marks fd closed after closing it, so a second call closes nothing.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads the child's "PORT <n>" line; 0 when it does not come in time.
int ReadPort(int fd) {
    std::string line;
    auto deadline = TClock::now() + StartTimeout;
    // The remaining time is recomputed on each pass, so StartTimeout bounds the whole wait, not
    // each poll.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) return 0;
        pollfd item{fd, POLLIN, 0};
        int ready = ::poll(&item, 1, static_cast<int>(left.count()));
        // A signal interrupting poll is not a failure; poll again with the time that is left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        char buffer[256];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the child closed its stdout, as a script that exits on bad arguments does.
        if (got <= 0) return 0;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    int port = 0;
    // sscanf parses from the start of the data, so the port line must come first; anything after
    // the newline is ignored.
    if (std::sscanf(line.c_str(), "PORT %d", &port) != 1) return 0;
    return port;
}

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA and reports it
// all taken, since returning less makes curl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

std::filesystem::path TestPagesDir() { return MIRROWIN_TEST_PAGES_DIR; }

TTestSite::~TTestSite() { Stop(); }

bool TTestSite::Start(const std::filesystem::path& pagesDir, std::vector<std::string> extraArgs) {
    Stop();
    // argv[0] is the interpreter's path; posix_spawn uses it as given, with no PATH search.
    std::vector<std::string> args{MIRROWIN_PYTHON3, MIRROWIN_TEST_SITE_SCRIPT,
                                  "--pages",        pagesDir.string(),
                                  "--cert-dir",     MIRROWIN_TEST_SITE_CERT_DIR};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // The char pointers point into args, which lives until the spawn has returned.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Both pipes close on exec in this process; the child gets its ends as stdin and stdout.
    // The site ends when its stdin closes, so it dies with a test that crashes.
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps these ends out of any spawned program; the dup2 actions give the child
    // copies on fds 0 and 1 without the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // posix_spawn returns the error number instead of setting errno; both parent ends are closed
    // here.
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    // Pid is set before the port is read so that the Stop below reaps a child that never reports.
    Pid = pid;
    StdinFd = toChild[1];
    Port = ReadPort(fromChild[0]);
    // The site writes nothing more to stdout.
    ::close(fromChild[0]);
    if (Port == 0) {
        std::fprintf(stderr, "test site did not start (%s)\n", MIRROWIN_TEST_SITE_SCRIPT);
        Stop();
        return false;
    }
    return true;
}

void TTestSite::Stop() {
    CloseFd(StdinFd);
    Port = 0;
    // Port and the fd are cleared even when no process runs, so Stop may be called again.
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    auto deadline = TClock::now() + StopGrace;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(Pid, &status, WNOHANG);
        // Leaves once the child is reaped, or when waitpid fails for a reason other than a signal.
        if (done == Pid || (done < 0 && errno != EINTR)) break;
        if (TClock::now() >= deadline) {
            ::kill(Pid, SIGKILL);
            // Blocking wait after SIGKILL, retried across signals, so the child is reaped before
            // Pid is cleared.
            while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pid = -1;
}

std::string TTestSite::BaseUrl() const { return "https://" + Host + ":" + std::to_string(Port); }

std::string TTestSite::CaFile() const {
    return (std::filesystem::path(MIRROWIN_TEST_SITE_CERT_DIR) / "cert.pem").string();
}

std::string TTestSite::Get(const std::string& pathAndQuery) const {
    // curl_global_init must run once before any easy handle; call_once shares that across every
    // TTestSite.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return {};
    std::string url = BaseUrl() + pathAndQuery;
    std::string caFile = CaFile();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    // An empty proxy and NOPROXY "*" keep proxy settings from the environment from rerouting these
    // local requests.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A fixed agent marks these requests apart from the engine's; the tests expect it back from
    // /agent.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "mirrowin-test-site-client");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // Transport failures, including no site listening after Stop, give an empty string; an HTTP
    // error status still returns its body.
    if (code != CURLE_OK) return {};
    return body;
}

}  // namespace mirrowin
