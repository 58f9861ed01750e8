#pragma once

// The network side of a download (common/download.h): libcurl on Linux (download_curl.cpp),
// WinINet on Windows (download_windows.cpp). A transport sends one GET, follows its redirects,
// hands the body over as it arrives and says how the try went; the rules (agents, tries, the
// waits between them, what a failure means, the file and its zero-byte rule) live in
// download.cpp, once for both. A transport belongs to one TDownloader and is used by one
// thread at a time.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/download.h"

namespace mirrowin {

// Redirects a transport follows for one GET; one more is a refusal.
inline constexpr int kMaxRedirects = 10;
// A transport's transfer loop looks at the stop request and the stall limit at least this often.
inline constexpr std::chrono::milliseconds kTransportPollStep{100};

// What kind of failure ended a transfer that got no usable answer.
enum class TTransportError {
    None,
    Network,      // no HTTP answer: the site or the network is down, or went away mid-answer
    Refused,      // no try can mend it: the address, the certificate, the redirects
    OutOfMemory,  // the network library ran out of memory
};

// How one try went.
struct TTransfer {
    bool Stopped = false;      // the stop request ended it
    bool Stalled = false;      // nothing arrived for the stall limit
    bool BodyRefused = false;  // the body's receiver took a piece no more (the file failed)
    TTransportError Error = TTransportError::None;
    // The network library's own words for a failed transfer ("Connection refused").
    std::string ErrorText;
    // The status of the last answer, 0 when none came.
    long Status = 0;
    // The last answer's Retry-After: the seconds the server asks for (negative for a date
    // already past); seconds::max() for a value that cannot be read; nothing without one.
    std::optional<std::chrono::seconds> RetryAfter;
    // Requests that reached the wire, the redirects followed and any request the network
    // library sent again by itself (a kept-alive connection that turned out closed).
    int Requests = 0;
    int Redirects = 0;
};

// Takes a piece of the body; false stops the transfer.
using TBodyReceiver = std::function<bool(std::string_view)>;

class TTransport {
  public:
    explicit TTransport(const TDownloadSettings& settings);
    ~TTransport();
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    // False when the network library could not be set up; nothing can be fetched then.
    bool Ready() const noexcept;
    // One GET of url with the user agent, redirects followed, the body handed to receive.
    // Ends within a second of the stop request and when nothing arrives for the stall limit.
    TTransfer Transfer(const std::string& url, std::string_view agent, const TBodyReceiver& receive,
                       const std::stop_token& stop);
    // Connections opened so far.
    long Connections() const noexcept;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The target opened for writing, created anew, by the platform's call for a path (a UTF-16
// path on Windows, never the ANSI code page); nullptr with errno set when it cannot be.
std::FILE* OpenTargetFile(const std::filesystem::path& target);

}  // namespace mirrowin
