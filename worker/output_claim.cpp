#include "worker/output_claim.h"

#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/path_text.h"

namespace mirrowin {

namespace {

// A file that is replaced between our open and our lock is opened again; a few times at most.
constexpr int kOpenTries = 5;

}  // namespace

TOutputClaim::TOutputClaim(std::filesystem::path path) : OutputPath(std::move(path)) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(OutputPath, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        ClaimState = NamesADevice() ? EState::NotAFile : EState::Free;
        if (ClaimState == EState::NotAFile)
            ErrorText = PathToUtf8(OutputPath) + " is not a regular file";
    } else if (ec) {
        ClaimState = EState::Failed;
        ErrorText = "cannot use " + PathToUtf8(OutputPath) + ": " + ec.message();
    } else if (status.type() != std::filesystem::file_type::regular) {
        ClaimState = EState::NotAFile;
        ErrorText = PathToUtf8(OutputPath) + " is not a regular file";
    } else {
        ClaimExisting();
    }
}

// Windows' devices (NUL, CON, COM1) and pipes are no files to std::filesystem, yet they open:
// a name that opens where there is said to be nothing is one of them.
bool TOutputClaim::NamesADevice() const {
    TOsFile probe;
    return probe.Open(OutputPath, TOsFile::EOpen::Read) && !probe.IsRegularFile();
}

void TOutputClaim::ClaimExisting() {
    for (int i = 0; i < kOpenTries; ++i) {
        if (!File.Open(OutputPath, TOsFile::EOpen::ReadWrite)) {
            ClaimState = EState::Failed;
            ErrorText = "cannot open " + PathToUtf8(OutputPath) + ": " + File.Error();
            return;
        }
        // Opened without waiting, so a FIFO put in the file's place meanwhile is seen here.
        if (!File.IsRegularFile()) {
            File.Close();
            ClaimState = EState::NotAFile;
            ErrorText = PathToUtf8(OutputPath) + " is not a regular file";
            return;
        }
        switch (File.TryLock()) {
            case TOsFile::ELock::Busy:
                File.Close();
                ClaimState = EState::Busy;
                ErrorText = PathToUtf8(OutputPath) + " is being written by another run of Mirrowin";
                return;
            case TOsFile::ELock::Failed:
                // A file system without locks: the run goes on unguarded, as it always could.
            case TOsFile::ELock::Locked:
                break;
        }
        // The run that held the lock may have replaced the file as it ended: the lock is then
        // on a file that no longer has the name.
        if (File.IsFileAt(OutputPath)) {
            ClaimState = EState::Claimed;
            // What killed runs left beside it is no one's now that the file is ours.
            RemoveStaleReplacements(OutputPath);
            return;
        }
    }
    File.Close();
    ClaimState = EState::Busy;
    ErrorText = PathToUtf8(OutputPath) + " keeps being replaced by another program";
}

const TEarlierDecision& TOutputClaim::Earlier() {
    if (Decision) return *Decision;
    Decision.emplace();
    if (ClaimState != EState::Claimed) return *Decision;
    std::optional<std::string> content = File.ReadAll();
    std::optional<TEarlierFile> earlier;
    if (!content) {
        Decision->Why = File.Error();
    } else {
        earlier = ParseEarlierFile(*content, Decision->Why);
    }
    if (!earlier) {
        Decision->Kind = TEarlierDecision::EKind::Refused;
        return *Decision;
    }
    Decision->Rows = earlier->Rows.size();
    Decision->Encoding = earlier->Encoding;
    // A file without rows holds nothing to go on with.
    if (Decision->Rows > 0) Decision->Kind = TEarlierDecision::EKind::GoOn;
    EarlierFile = std::move(*earlier);
    return *Decision;
}

std::string EarlierFileRefusal(const std::filesystem::path& path, const std::string& why) {
    return PathToUtf8(path) + " is not a CSV file written by Mirrowin (" + why +
           "); it is left as it was";
}

}  // namespace mirrowin
