#pragma once

// The CSV file of a run, claimed before the run starts: the path is checked to be one a run
// can write (a regular file, or no file yet; never a folder, a device or a FIFO), an existing
// file is opened and locked for the run's whole life, so that a second run on the same file,
// from either front end, is refused instead of writing into it, and the file to go on with is
// read once and judged once: start anew, go on with it (in its encoding), or refused, and why.
// Both front ends ask it their questions and hand it to the run, which writes through it.
//
// Made and read on one thread (a front end's), then used by the run's worker thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/os_file.h"
#include "worker/csv_file.h"
#include "worker/earlier_file.h"

namespace mirrowin {

// What an existing file at the output path offers a run that would go on with it.
struct TEarlierDecision {
    enum class EKind {
        StartAnew,  // no file, or one without rows: a run starts it anew
        GoOn,       // a file of ours with rows to go on with
        Refused,    // not a file Mirrowin wrote: it is left as it is
    };
    EKind Kind = EKind::StartAnew;
    TCsvEncoding Encoding = TCsvEncoding::Cp932;  // of a file to go on with
    std::size_t Rows = 0;                         // the rows it holds
    std::string Why;  // for Refused, in a few English words ("its first line is not the header")
};

class TOutputClaim {
  public:
    enum class EState {
        Free,      // no file at the path yet: the run makes it
        Claimed,   // a regular file, open and locked for this run
        NotAFile,  // a folder, a device, a FIFO, ...: never written, never read
        Busy,      // another run writes it
        Failed,    // it cannot be opened to be written (Error() says why)
    };

    explicit TOutputClaim(std::filesystem::path path);
    TOutputClaim(const TOutputClaim&) = delete;
    TOutputClaim& operator=(const TOutputClaim&) = delete;

    EState State() const noexcept { return ClaimState; }
    // A run may write the path: it is free or claimed.
    bool Usable() const noexcept {
        return ClaimState == EState::Free || ClaimState == EState::Claimed;
    }
    const std::filesystem::path& Path() const noexcept { return OutputPath; }
    // Why the path cannot be used, as a sentence for the user (UTF-8, English): "out.csv is
    // written by another run of Mirrowin".
    const std::string& Error() const noexcept { return ErrorText; }

    // The file judged as one to go on with; read at the first call only.
    const TEarlierDecision& Earlier();
    // The earlier file read for Earlier(), and the claimed file, for the run that goes on
    // with it; each can be taken once.
    TEarlierFile TakeEarlierFile() { return std::move(EarlierFile); }
    TOsFile TakeFile() { return std::move(File); }

  private:
    bool NamesADevice() const;
    void ClaimExisting();

    std::filesystem::path OutputPath;
    EState ClaimState = EState::Failed;
    std::string ErrorText;
    TOsFile File;
    std::optional<TEarlierDecision> Decision;
    TEarlierFile EarlierFile;
};

// "out.csv is not a CSV file written by Mirrowin (its first line is not the header); it is
// left as it was": the one refusal of a file to go on with, for messages (UTF-8).
std::string EarlierFileRefusal(const std::filesystem::path& path, const std::string& why);

}  // namespace mirrowin
