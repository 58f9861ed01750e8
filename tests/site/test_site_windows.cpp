#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdio>
#include <sstream>

#include "tests/site/test_site.h"
#include "tests/test_process.h"

namespace mirrowin {

namespace {

// The sites started for this process, and how many of them tests have taken.
std::vector<std::string> StartedSites() {
    std::vector<std::string> sites;
    std::istringstream in(test::Environment("MIRROWIN_TEST_SITES").value_or(""));
    for (std::string address; in >> address;) sites.push_back(address);
    return sites;
}

std::atomic<std::size_t> SitesTaken{0};

// Closes a WinINet handle when it goes.
struct TInternetHandle {
    HINTERNET Handle;
    ~TInternetHandle() {
        if (Handle != nullptr) InternetCloseHandle(Handle);
    }
};

}  // namespace

std::filesystem::path TestPagesDir() { return MIRROWIN_TEST_PAGES_DIR; }

TTestSite::~TTestSite() { Stop(); }

bool TTestSite::Start(const std::filesystem::path&, std::vector<std::string> extraArgs) {
    Stop();
    const std::vector<std::string> sites = StartedSites();
    const std::size_t next = SitesTaken++;
    if (!extraArgs.empty() || next >= sites.size()) {
        std::fprintf(stderr,
                     "no test site left for this test: the sites are started by "
                     "tests/site/with_test_sites.py (%zu started, options unsupported)\n",
                     sites.size());
        return false;
    }
    const std::string& address = sites[next];
    const auto colon = address.rfind(':');
    Host = "localhost";
    Port = std::stoi(address.substr(colon + 1));
    Pid = 1;
    return true;
}

// The site belongs to the starter, which stops it when the test program ends.
void TTestSite::Stop() {
    Pid = -1;
    Port = 0;
}

std::string TTestSite::BaseUrl() const { return "https://" + Host + ":" + std::to_string(Port); }

std::string TTestSite::CaFile() const {
    return test::Environment("MIRROWIN_TEST_SITE_CA").value_or("");
}

// WinINet of its own: a session and a connection that the engine's download never shares.
// The site's certificate is let pass as an unknown root: this only reads the site's log.
std::string TTestSite::Get(const std::string& pathAndQuery) const {
    TInternetHandle session{InternetOpenW(L"mirrowin-test-site-client", INTERNET_OPEN_TYPE_DIRECT,
                                          nullptr, nullptr, 0)};
    if (session.Handle == nullptr) return {};
    const std::wstring host(Host.begin(), Host.end());
    TInternetHandle connection{InternetConnectW(session.Handle, host.c_str(),
                                                static_cast<INTERNET_PORT>(Port), nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0)};
    const std::wstring path(pathAndQuery.begin(), pathAndQuery.end());
    TInternetHandle request{
        connection.Handle == nullptr
            ? nullptr
            : HttpOpenRequestW(connection.Handle, L"GET", path.c_str(), nullptr, nullptr, nullptr,
                               INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_CACHE_WRITE |
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES,
                               0)};
    if (request.Handle == nullptr) return {};
    DWORD security = 0;
    DWORD size = sizeof security;
    InternetQueryOptionW(request.Handle, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    InternetSetOptionW(request.Handle, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
    if (!HttpSendRequestW(request.Handle, nullptr, 0, nullptr, 0)) return {};
    std::string body;
    char buffer[4096];
    DWORD got = 0;
    while (InternetReadFile(request.Handle, buffer, sizeof buffer, &got) && got > 0) {
        body.append(buffer, got);
    }
    return body;
}

}  // namespace mirrowin
