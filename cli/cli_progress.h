#pragma once

// mirrowin-cli's progress on standard error: a live line rewritten in place on a terminal,
// plain lines for a log otherwise (one as each prefecture begins, one every 50 offices), and
// the waits for a site that stopped answering. Its calls come from the run's thread, one at a
// time; the outcome is read once the run has finished.

#include <chrono>
#include <cstdio>
#include <string>

#include "worker/run.h"

namespace mirrowin {

class TCliProgress final : public TRunObserver {
  public:
    TCliProgress(std::FILE* out, bool quiet, bool live) : Out(out), Quiet(quiet), Live(live) {}

    void InitProgress(const TRunProgress& progress) override;
    void StepProgress(const TRunProgress& progress) override;
    void ShowOfficeProgress(const TRunProgress& progress) override;
    void ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) override;
    void FinishRun(const TRunOutcome& outcome) override;

    const TRunOutcome& Outcome() const noexcept { return Finished; }
    std::chrono::steady_clock::duration Elapsed() const {
        return std::chrono::steady_clock::now() - Start;
    }

  private:
    void PrintLiveLine(const TRunProgress& p);
    void EndLiveLine();

    std::FILE* Out;
    bool Quiet;
    bool Live;
    bool LineOpen = false;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    TRunOutcome Finished;
};

}  // namespace mirrowin
