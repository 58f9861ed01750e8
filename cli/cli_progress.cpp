#include "cli/cli_progress.h"

#include <algorithm>

#include "cli/cli_outcome.h"
#include "common/charset.h"

namespace mirrowin {

void TCliProgress::InitProgress(const TRunProgress&) { Start = std::chrono::steady_clock::now(); }

void TCliProgress::StepProgress(const TRunProgress& p) {
    if (Quiet) return;
    EndLiveLine();
    if (Live) return;
    std::fprintf(Out, "prefecture %d/%d %s  %s\n", p.PrefectureIndex, p.TotalAreas,
                 NativeToUtf8(p.AreaName).c_str(), FormatElapsed(Elapsed()).c_str());
    std::fflush(Out);
}

void TCliProgress::ShowOfficeProgress(const TRunProgress& p) {
    if (Quiet) return;
    if (Live) {
        PrintLiveLine(p);
    } else if (p.DoneCount == p.HitCount || p.DoneCount % 50 == 0) {
        std::fprintf(Out, "  %s offices %d/%d  %s\n", NativeToUtf8(p.AreaName).c_str(), p.DoneCount,
                     p.HitCount, FormatElapsed(Elapsed()).c_str());
        std::fflush(Out);
    }
}

void TCliProgress::ShowSiteWait(const TRunProgress& p, std::chrono::milliseconds nextTry) {
    if (Quiet) return;
    // Whole seconds, rounded up: a wait is never shown as over before it is.
    const long long seconds = (nextTry.count() + 999) / 1000;
    if (Live) {
        std::fprintf(Out, "\r\x1b[K[%d/%d] %s site not answering; next try in %lld s  %s",
                     p.PrefectureIndex, p.TotalAreas, NativeToUtf8(p.AreaName).c_str(), seconds,
                     FormatElapsed(Elapsed()).c_str());
        LineOpen = true;
    } else {
        std::fprintf(Out, "  site not answering; next try in %lld s  %s\n", seconds,
                     FormatElapsed(Elapsed()).c_str());
    }
    std::fflush(Out);
}

void TCliProgress::FinishRun(const TRunOutcome& outcome) {
    Finished = outcome;
    if (!Quiet) EndLiveLine();
}

// The one line a terminal shows, rewritten in place.
void TCliProgress::PrintLiveLine(const TRunProgress& p) {
    constexpr int kWidth = 24;
    const int filled = p.HitCount > 0 ? kWidth * p.DoneCount / p.HitCount : 0;
    std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kWidth)), '#');
    bar.resize(kWidth, '.');
    std::fprintf(Out, "\r\x1b[K[%d/%d] %s [%s] %d/%d offices  %s", p.PrefectureIndex, p.TotalAreas,
                 NativeToUtf8(p.AreaName).c_str(), bar.c_str(), p.DoneCount, p.HitCount,
                 FormatElapsed(Elapsed()).c_str());
    std::fflush(Out);
    LineOpen = true;
}

void TCliProgress::EndLiveLine() {
    if (LineOpen) std::fputc('\n', Out);
    LineOpen = false;
}

}  // namespace mirrowin
