/*
 * Turns each run option's text into a field of TRunSettings and checks a whole settings struct
 * against the same limits. Each entry of kOptions parses its value, stores it, and answers with
 * the check's message when the value is refused. CheckRunSettings runs the same Check functions
 * over settings built in code, so both ways give one wording. Number options pass through
 * ReadNumber and then a setter lambda that writes the field and reports refusal; times are held as
 * whole milliseconds.
 */
#include "worker/run_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/os_file.h"

namespace mirrowin {

namespace {

using std::chrono::milliseconds;

// A day: longer than any answer is worth waiting for, and far from overflowing the
// milliseconds the download counts in. Below a millisecond a download would have no limit.
constexpr double kMaxTimeoutSeconds = 86400;
constexpr double kMinTimeoutSeconds = 0.001;
// 1440 minutes is a day, the same ceiling the timeouts have.
constexpr double kMaxOutageWaitMinutes = 1440;

// A whole decimal number, or nothing.
std::optional<double> ReadNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The empty test is needed because on "" strtod stops at the terminator, so the end test alone
    // would pass it; isfinite refuses the "inf" and "nan" that strtod also reads.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string NumberText(double value) {
    char text[32];
    // %g keeps at most six significant digits, so a refused 1234567 is shown as 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double Seconds(milliseconds time) { return static_cast<double>(time.count()) / 1000.0; }

// Rounds to the nearest millisecond: 2.5 s gives 2500 ms, 0.0004 s gives 0 ms.
milliseconds FromSeconds(double seconds) { return milliseconds(std::llround(seconds * 1000)); }

// The messages, each written once.
std::string NotANumberOf(std::string_view option, const std::string& what,
                         const std::string& value) {
    return std::string(option) + " takes " + what + ", not '" + value + "'";
}

const std::string kPauseScaleWhat = "a number of 0 or more";
const std::string kTimeoutWhat = "a number of seconds above 0 and up to 86400";
const std::string kOutageWhat = "a number of minutes from 0 to 1440";

std::optional<std::string> CheckBaseUrl(const std::string& url) {
    if (NormalizedBaseUrl(url)) return std::nullopt;
    return "--base-url must be https://HOST or https://HOST:PORT, not '" + url + "'";
}

std::optional<std::string> CheckCaFile(const std::string& file) {
    if (file.empty()) return std::nullopt;
    std::error_code ec;
    TOsFile probe;
    // A directory is refused before the open is tried; any other path passes when it opens for
    // reading.
    if (!std::filesystem::is_directory(file, ec) && probe.Open(file, TOsFile::EOpen::Read)) {
        return std::nullopt;
    }
    return "cannot read the CA certificate file '" + file + "'";
}

std::optional<std::string> CheckPauseScale(double scale) {
    if (std::isfinite(scale) && scale >= 0) return std::nullopt;
    return NotANumberOf("--pause-scale", kPauseScaleWhat, NumberText(scale));
}

std::optional<std::string> CheckTimeout(std::string_view option, milliseconds limit) {
    const double seconds = Seconds(limit);
    // The test runs on the rounded milliseconds, so 0.0004 s, stored as 0 ms, is refused here.
    if (seconds >= kMinTimeoutSeconds && seconds <= kMaxTimeoutSeconds) return std::nullopt;
    return NotANumberOf(option, kTimeoutWhat, NumberText(seconds));
}

std::optional<std::string> CheckOutageLimit(milliseconds limit) {
    // Milliseconds to minutes: the default 30 minutes is 1,800,000 ms and reads back as 30.
    const double minutes = Seconds(limit) / 60;
    if (minutes >= 0 && minutes <= kMaxOutageWaitMinutes) return std::nullopt;
    return NotANumberOf("--outage-wait", kOutageWhat, NumberText(minutes));
}

// The site's own pauses are never cut short: below 1 only for a copy of it on this machine.
std::optional<std::string> CheckPausesSpareTheSite(const TRunSettings& settings) {
    if (settings.PauseScale >= 1 || IsLoopbackBaseUrl(settings.BaseUrl)) return std::nullopt;
    return "--pause-scale below 1 is only allowed for a loopback host, to spare the site";
}

// A number option: the text read, then the value checked as CheckRunSettings checks it.
template <class TSet>
std::optional<std::string> ReadNumberOption(std::string_view option, const std::string& what,
                                            const std::string& value, TSet set) {
    const std::optional<double> number = ReadNumber(value);
    if (!number) return NotANumberOf(option, what, value);
    // set stores the number into settings and answers true when it is refused; the message then
    // quotes the text as typed, not NumberText's form of it.
    if (set(*number)) return NotANumberOf(option, what, value);
    return std::nullopt;
}

// A time limit of the download, in seconds.
template <std::chrono::milliseconds TRunSettings::*Limit>
std::optional<std::string> ReadTimeout(std::string_view option, const std::string& value,
                                       TRunSettings& settings) {
    return ReadNumberOption(option, kTimeoutWhat, value, [&](double n) {
        settings.*Limit = FromSeconds(n);
        // The raw number is tested too, since rounding can lift it to the limit: 0.0009 s becomes
        // 1 ms, which CheckTimeout alone would take.
        return n < kMinTimeoutSeconds || CheckTimeout(option, settings.*Limit).has_value();
    });
}

// Only the first three options have Window set.
const std::vector<TRunOption> kOptions = {
    {"--base-url", "URL", true,
     [](const std::string& value, TRunSettings& settings) -> std::optional<std::string> {
         if (std::optional<std::string> error = CheckBaseUrl(value)) return error;
         settings.BaseUrl = *NormalizedBaseUrl(value);
         return std::nullopt;
     }},
    {"--cacert", "FILE", true,
     [](const std::string& value, TRunSettings& settings) -> std::optional<std::string> {
         // An empty value given on the command line is refused here, while CheckCaFile lets an
         // empty CaFile through as no extra authority.
         if (value.empty()) return "cannot read the CA certificate file ''";
         settings.CaFile = value;
         return CheckCaFile(value);
     }},
    {"--pause-scale", "X", true,
     [](const std::string& value, TRunSettings& settings) {
         return ReadNumberOption("--pause-scale", kPauseScaleWhat, value, [&](double n) {
             settings.PauseScale = n;
             return CheckPauseScale(n).has_value();
         });
     }},
    {"--connect-timeout", "SECONDS", false,
     [](const std::string& value, TRunSettings& settings) {
         return ReadTimeout<&TRunSettings::ConnectTimeout>("--connect-timeout", value, settings);
     }},
    {"--stall-timeout", "SECONDS", false,
     [](const std::string& value, TRunSettings& settings) {
         return ReadTimeout<&TRunSettings::StallTimeout>("--stall-timeout", value, settings);
     }},
    {"--outage-wait", "MINUTES", false,
     [](const std::string& value, TRunSettings& settings) {
         return ReadNumberOption("--outage-wait", kOutageWhat, value, [&](double n) {
             settings.OutageLimit = FromSeconds(n * 60);
             // As with the timeouts, the raw sign is tested: -0.000001 minutes rounds to 0 ms,
             // which CheckOutageLimit would accept.
             return n < 0 || CheckOutageLimit(settings.OutageLimit).has_value();
         });
     }},
    {"--encoding", "NAME", false,
     [](const std::string& value, TRunSettings& settings) -> std::optional<std::string> {
         // The names match exactly, so "UTF-8" or "CP932" are refused.
         if (value != "cp932" && value != "utf-8") {
             return "--encoding takes cp932 or utf-8, not '" + value + "'";
         }
         settings.Encoding = value == "utf-8" ? TCsvEncoding::Utf8 : TCsvEncoding::Cp932;
         return std::nullopt;
     }},
};

}  // namespace

const std::vector<TRunOption>& RunOptions() { return kOptions; }

std::optional<std::string> CheckRunSettings(const TRunSettings& settings) {
    // All seven checks are evaluated before the loop, so the CA file is probed even when the
    // address is refused; the first message in this order wins.
    for (std::optional<std::string> error :
         {CheckBaseUrl(settings.BaseUrl), CheckCaFile(settings.CaFile),
          CheckPauseScale(settings.PauseScale),
          CheckTimeout("--connect-timeout", settings.ConnectTimeout),
          CheckTimeout("--stall-timeout", settings.StallTimeout),
          CheckOutageLimit(settings.OutageLimit), CheckPausesSpareTheSite(settings)}) {
        if (error) return error;
    }
    return std::nullopt;
}

}  // namespace mirrowin
