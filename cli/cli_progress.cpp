/*
 * Shows a run's progress on a stream, driven by the run's TRunObserver calls. With Live, office
 * progress rewrites one open line, and LineOpen records that a newline is owed; each prefecture
 * step and the finish close that line first. Without Live, plain lines are written instead. Quiet
 * silences all output, but the outcome is still kept for the caller.
 */
#include "cli/cli_progress.h"

#include <algorithm>
#include <string>

#include "cli/cli_outcome.h"
#include "cli/console.h"
#include "common/charset.h"

namespace mirrowin {

namespace {

// "3/47".
std::string PlaceText(int index, int count) {
    return std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace

// Start is reset here, so elapsed times count from the run's start rather than from construction.
void TCliProgress::InitProgress(const TRunProgress&) { Start = std::chrono::steady_clock::now(); }

void TCliProgress::StepProgress(const TRunProgress& p) {
    if (Quiet) return;
    EndLiveLine();
    // On a terminal the step itself prints nothing; the next office call shows the new prefecture
    // on the live line.
    if (Live) return;
    WriteLine(Out, "prefecture " + PlaceText(p.PrefectureIndex, p.TotalAreas) + " " +
                       NativeToUtf8(p.AreaName) + "  " + FormatElapsed(Elapsed()));
    std::fflush(Out);
}

void TCliProgress::ShowOfficeProgress(const TRunProgress& p) {
    if (Quiet) return;
    if (Live) {
        PrintLiveLine(p);
    } else if (p.DoneCount == p.HitCount || p.DoneCount % 50 == 0) {
        WriteLine(Out, "  " + NativeToUtf8(p.AreaName) + " offices " +
                           PlaceText(p.DoneCount, p.HitCount) + "  " + FormatElapsed(Elapsed()));
        std::fflush(Out);
    }
}

void TCliProgress::ShowSiteWait(const TRunProgress& p, std::chrono::milliseconds nextTry) {
    if (Quiet) return;
    // Whole seconds, rounded up: a wait is never shown as over before it is.
    const long long seconds = (nextTry.count() + 999) / 1000;
    const std::string wait = "site not answering; next try in " + std::to_string(seconds) + " s  " +
                             FormatElapsed(Elapsed());
    if (Live) {
        // The carriage return and the erase-line escape overwrite whatever the live line held.
        WriteText(Out, "\r\x1b[K[" + PlaceText(p.PrefectureIndex, p.TotalAreas) + "] " +
                           NativeToUtf8(p.AreaName) + " " + wait);
        LineOpen = true;
    } else {
        WriteLine(Out, "  " + wait);
    }
    std::fflush(Out);
}

void TCliProgress::FinishRun(const TRunOutcome& outcome) {
    // The outcome is stored even when quiet, since the caller reads it afterwards.
    Finished = outcome;
    if (!Quiet) EndLiveLine();
}

// The one line a terminal shows, rewritten in place.
void TCliProgress::PrintLiveLine(const TRunProgress& p) {
    constexpr int kWidth = 24;
    // For example, 30 of 120 offices done fills 24*30/120 = 6 cells. The clamp keeps the bar
    // within 0..24 if DoneCount exceeds HitCount.
    const int filled = p.HitCount > 0 ? kWidth * p.DoneCount / p.HitCount : 0;
    std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kWidth)), '#');
    bar.resize(kWidth, '.');
    WriteText(Out, "\r\x1b[K[" + PlaceText(p.PrefectureIndex, p.TotalAreas) + "] " +
                       NativeToUtf8(p.AreaName) + " [" + bar + "] " +
                       PlaceText(p.DoneCount, p.HitCount) + " offices  " +
                       FormatElapsed(Elapsed()));
    std::fflush(Out);
    LineOpen = true;
}

void TCliProgress::EndLiveLine() {
    if (LineOpen) WriteText(Out, "\n");
    LineOpen = false;
}

}  // namespace mirrowin
