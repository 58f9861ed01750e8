/*
 * Opens the run's CSV file through an output claim, chooses between a new file and one that goes
 * on with an earlier file, appends rows, and ends the file, putting a resumed one in list order.
 * Open must come first: it sets Claim, File, Continuing and Book, which WriteRow, TakeEarlierRow
 * and Finish then read. Each refusal returns a TRunError and leaves its text in ErrorText for
 * Error().
 */
#include "worker/run_output.h"

#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/path_text.h"

namespace mirrowin {

// Keeps the text for Error() and hands back the code, so each failing branch of the opening is a
// single return.
TRunError TRunOutput::Refused(TRunError error, std::string text) {
    ErrorText = std::move(text);
    return error;
}

TRunError TRunOutput::Open() {
    // The request's claim when it brings one, otherwise a claim made here for the output path.
    Claim = Request.Output ? Request.Output : std::make_shared<TOutputClaim>(Request.OutputPath);
    // NotAFile and Busy refuse the output itself; Failed is a file that could not be opened; Free
    // and Claimed go on.
    switch (Claim->State()) {
        case TOutputClaim::EState::NotAFile:
        case TOutputClaim::EState::Busy:
            return Refused(TRunError::OutputRefused, Claim->Error());
        case TOutputClaim::EState::Failed:
            return Refused(TRunError::CsvOpen, Claim->Error());
        case TOutputClaim::EState::Free:
        case TOutputClaim::EState::Claimed:
            break;
    }
    // Only a resume looks at the earlier file: Refused ends the opening, GoOn continues it, and
    // any other kind falls through to a new file.
    if (Request.Resume) {
        const TEarlierDecision& earlier = Claim->Earlier();
        if (earlier.Kind == TEarlierDecision::EKind::Refused) {
            return Refused(TRunError::EarlierFile,
                           EarlierFileRefusal(Request.OutputPath, earlier.Why));
        }
        if (earlier.Kind == TEarlierDecision::EKind::GoOn) return OpenEarlier();
    }
    return OpenNew();
}

TRunError TRunOutput::OpenNew() {
    const std::string path = PathToUtf8(Request.OutputPath);
    // Free means nothing is at the path yet, so the file is created there directly; otherwise the
    // claimed file is handed to Replace.
    if (Claim->State() == TOutputClaim::EState::Free) {
        if (!File.Create(Request.OutputPath, Request.Encoding)) {
            return Refused(TRunError::CsvOpen, "cannot create " + path + ": " + File.Error());
        }
        File.Lock();
        // What killed runs left beside a file since deleted is no one's now.
        RemoveStaleReplacements(Request.OutputPath);
    } else if (!File.Replace(Request.OutputPath, Request.Encoding, Claim->TakeFile())) {
        return Refused(TRunError::CsvOpen, "cannot create a new " + path + ": " + File.Error());
    } else {
        File.Lock();
    }
    // Both ways of making a new file end by writing the header, whose failure counts as a write
    // error.
    if (!File.WriteHeader()) {
        return Refused(TRunError::CsvWrite, "cannot write " + path + ": " + File.Error());
    }
    return TRunError::None;
}

TRunError TRunOutput::OpenEarlier() {
    // The earlier file's own encoding is passed on, not Request.Encoding.
    TEarlierFile earlier = Claim->TakeEarlierFile();
    if (!File.Continue(Claim->TakeFile(), Request.OutputPath, earlier.Encoding, earlier.ValidLength,
                       earlier.LastRowUnended)) {
        return Refused(TRunError::CsvWrite,
                       "cannot write " + PathToUtf8(Request.OutputPath) + ": " + File.Error());
    }
    // Set only once Continue succeeded, so TakeEarlierRow stays null for a file that could not be
    // continued.
    Continuing = true;
    Book = TResumeBook(std::move(earlier.Rows));
    return TRunError::None;
}

bool TRunOutput::WriteRow(const TOfficeRecord& record) {
    std::optional<TLinePlace> place = File.AppendRow(ComposeRow(record));
    // The new file takes the earlier one's place with its first row.
    if (!place || !File.PutInPlace()) {
        ErrorText = "cannot write " + PathToUtf8(Request.OutputPath) + ": " + File.Error();
        return false;
    }
    // In a resumed file each row's place is recorded for the final order, and the book is told the
    // office has a new row.
    if (Continuing) {
        Order.push_back(*place);
        Book.Renewed(record[colOfficeId]);
    }
    return true;
}

bool TRunOutput::Finish(EEnd end) {
    bool ok = true;
    // A replacing file is put in place here only for a run that went whole.
    if (File.Replacing() && end == EEnd::Whole && !File.PutInPlace()) {
        ok = false;
        ErrorText = "cannot write " + PathToUtf8(Request.OutputPath) + ": " + File.Error();
    }
    // The final order is the rows placed during the run followed by the earlier rows no office
    // took, counted in KeptAtEnd; Untouched skips this rewrite.
    if (Continuing && File.IsOpen() && end != EEnd::Untouched) {
        std::vector<TLinePlace> lines = std::move(Order);
        const std::vector<TLinePlace> left = Book.Leftovers();
        KeptAtEnd = static_cast<long>(left.size());
        lines.insert(lines.end(), left.begin(), left.end());
        std::string why;
        if (!RewriteCsvFile(Request.OutputPath, File, lines, why)) {
            ok = false;
            ErrorText = "cannot put " + PathToUtf8(Request.OutputPath) +
                        " in order (it keeps every row, out of order): " + why;
        }
    }
    // Close runs even after an earlier failure, but its text is kept only when no earlier error
    // was recorded.
    if (!File.Close() && ok) {
        ok = false;
        ErrorText = "cannot write " + PathToUtf8(Request.OutputPath) + ": " + File.Error();
    }
    return ok;
}

}  // namespace mirrowin
