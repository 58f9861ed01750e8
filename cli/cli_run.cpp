/*
 * Carries one mirrowin-cli command from its arguments to its exit status. RunCli parses the
 * options, claims the output file, judges an earlier file for --resume, makes a private temporary
 * folder and builds the run request, returning a status at the first refusal. RunAndTell then
 * executes the run with progress and interrupt handling, and writes the closing lines and the
 * optional report. RunMirrowinCli sends a leading "compare" to the compare command instead.
 */
#include "cli/cli_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/cli_options.h"
#include "cli/cli_outcome.h"
#include "cli/cli_progress.h"
#include "cli/compare_command.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json_report.h"
#include "common/files.h"
#include "common/path_text.h"
#include "mirrowin_version.h"
#include "worker/output_claim.h"
#include "worker/run.h"

namespace mirrowin {

namespace {

// Returns the status it is given, so a refusal can be returned in one step.
int Refuse(const std::string& message, int status) {
    WriteLine(stderr, "mirrowin-cli: " + message);
    return status;
}

// The output file, claimed for the run before anything else: one that is no regular file or
// that another run writes is refused, and with --resume so is one that is not Mirrowin's; the
// run then keeps the file's own encoding. Nothing when the run may go on.
std::optional<int> CheckOutput(const TOutputClaim& claim) {
    // NotAFile and Busy are usage errors (2), and Failed is a file error (4). Free and Claimed let
    // the run go on.
    switch (claim.State()) {
        case TOutputClaim::EState::NotAFile:
        case TOutputClaim::EState::Busy:
            return Refuse(claim.Error(), exitUsage);
        case TOutputClaim::EState::Failed:
            return Refuse(claim.Error(), exitFileFailed);
        case TOutputClaim::EState::Free:
        case TOutputClaim::EState::Claimed:
            break;
    }
    return std::nullopt;
}

std::optional<int> CheckEarlierFile(TCliOptions& options, TOutputClaim& claim) {
    if (!options.Run.Resume) return std::nullopt;
    const TEarlierDecision& earlier = claim.Earlier();
    // The earlier file is judged only with --resume. A refused file ends the command with status 2
    // and is left as it was.
    if (earlier.Kind == TEarlierDecision::EKind::Refused) {
        return Refuse(EarlierFileRefusal(PathFromUtf8(options.OutputPath), earlier.Why), exitUsage);
    }
    if (earlier.Kind != TEarlierDecision::EKind::GoOn) return std::nullopt;
    const char* named = earlier.Encoding == TCsvEncoding::Utf8 ? "utf-8" : "cp932";
    // An explicit --encoding must match the earlier file: a cp932 file with --encoding utf-8 is
    // refused. Without --encoding, the run takes the file's own encoding.
    if (options.EncodingGiven && options.Run.Encoding != earlier.Encoding) {
        return Refuse(options.OutputPath + " is written in " + named + "; go on with it with " +
                          "--encoding " + named + " or without --encoding",
                      exitUsage);
    }
    options.Run.Encoding = earlier.Encoding;
    return std::nullopt;
}

// A private folder for the run's download file, so that two runs never share it.
bool MakeTempFolder(TPrivateFolder& folder) {
    std::error_code noTemp;
    std::filesystem::path base = std::filesystem::temp_directory_path(noTemp);
    // When the system gives no temporary folder, /tmp is tried instead.
    if (noTemp) base = "/tmp";
    std::vector<TPrivateFolder::TFailure> failures;
    if (folder.Make({base}, failures)) return true;
    WriteLine(stderr, "mirrowin-cli: cannot create a temporary folder in " + PathToUtf8(base) +
                          ": " + (failures.empty() ? "" : failures.front().Reason));
    return false;
}

int AnswerInfo(const TCliOptions& options) {
    if (options.Help) {
        WriteText(stdout, CliUsage());
    } else {
        WriteLine(stdout, "mirrowin-cli " + std::string(kMirrowinVersion));
    }
    return exitRows;
}

int RunAndTell(const TCliOptions& options, const TRunRequest& request,
               const std::filesystem::path& scratch) {
    std::stop_source stop;
    // The token given to ExecuteRun comes from the same stop source the interrupt watch holds.
    TInterruptWatch interrupts(stop, scratch, exitInterrupted);
    TCliProgress progress(stderr, options.Quiet, IsLiveTerminal(stderr));
    TWorkerStatus status;
    TRunTimes times;
    times.Started = std::chrono::system_clock::now();
    ExecuteRun(request, progress, status, stop.get_token());
    times.Ended = std::chrono::system_clock::now();

    // The outcome is the one the observer stored in FinishRun.
    const TRunOutcome& outcome = progress.Outcome();
    for (const std::string& line : ClosingLines(options, outcome, progress.Elapsed())) {
        WriteLine(stderr, line);
    }
    // The report records the same exit status the command returns. A report that cannot be written
    // is only told on standard error and does not change that status.
    const int exitStatus = ExitStatusOf(outcome, interrupts.Interrupted());
    if (!options.ReportPath.empty()) {
        std::string reportError;
        if (!WriteRunReport(options.ReportPath, RunReportJson(options, outcome, times, exitStatus),
                            reportError)) {
            WriteLine(stderr, "mirrowin-cli: cannot write the report " + options.ReportPath + ": " +
                                  reportError);
        }
    }
    return exitStatus;
}

}  // namespace

int RunCli(const std::vector<std::string>& args) {
    std::string error;
    std::optional<TCliOptions> options = ParseCliOptions(args, error);
    if (!options) {
        WriteText(stderr, "mirrowin-cli: " + error + "\n\n" + CliUsage());
        return exitUsage;
    }
    if (options->Help || options->Version) return AnswerInfo(*options);

    const std::filesystem::path outputPath = PathFromUtf8(options->OutputPath);
    // The claim is taken before the earlier-file check and the temporary folder. It is shared with
    // the request, so the run holds a share of it while it writes.
    auto claim = std::make_shared<TOutputClaim>(outputPath);
    if (std::optional<int> refused = CheckOutput(*claim)) return *refused;
    if (std::optional<int> refused = CheckEarlierFile(*options, *claim)) return *refused;
    TPrivateFolder tempDir;
    if (!MakeTempFolder(tempDir)) return exitFileFailed;
    std::optional<TRunRequest> request = MakeRunRequest(
        options->Prefectures, outputPath, tempDir.Path() / "tmp.dat", options->Run, error);
    if (!request) return Refuse(error, exitUsage);
    request->Output = claim;
    return RunAndTell(*options, *request, tempDir.Path());
}

int RunMirrowinCli(const std::vector<std::string>& args) {
    if (!args.empty() && args.front() == "compare") {
        // Only a first argument "compare" selects the comparison; the remaining arguments are
        // passed on without it.
        return RunCompareCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return RunCli(args);
}

}  // namespace mirrowin
