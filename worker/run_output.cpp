#include "worker/run_output.h"

#include <system_error>
#include <utility>

#include "worker/earlier_file.h"

namespace mirrowin {

TRunError TRunOutput::Open() {
    std::error_code ec;
    if (Request.Resume && std::filesystem::exists(Request.OutputPath, ec)) {
        std::string why;
        std::optional<TEarlierFile> earlier = ReadEarlierFile(Request.OutputPath, why);
        if (!earlier) {
            ErrorText = Request.OutputPath.string() + " is not a CSV file written by Mirrowin (" +
                        why + "); it is left as it was";
            return TRunError::EarlierFile;
        }
        // A file without rows holds nothing to go on with.
        if (!earlier->Rows.empty()) return OpenEarlier(std::move(*earlier));
    }
    if (!File.Create(Request.OutputPath, Request.Encoding)) {
        ErrorText = "cannot create " + Request.OutputPath.string() + ": " + File.Error();
        return TRunError::CsvOpen;
    }
    if (!File.WriteHeader()) {
        ErrorText = "cannot write " + Request.OutputPath.string() + ": " + File.Error();
        return TRunError::CsvWrite;
    }
    return TRunError::None;
}

TRunError TRunOutput::OpenEarlier(TEarlierFile earlier) {
    if (!File.Continue(Request.OutputPath, earlier.Encoding, earlier.ValidLength,
                       earlier.LastRowUnended)) {
        ErrorText = "cannot write " + Request.OutputPath.string() + ": " + File.Error();
        return TRunError::CsvWrite;
    }
    Continuing = true;
    Book = TResumeBook(std::move(earlier.Rows));
    return TRunError::None;
}

bool TRunOutput::WriteRow(const TOfficeRecord& record) {
    std::optional<TLinePlace> place = File.AppendRow(ComposeRow(record));
    if (!place) {
        ErrorText = "cannot write " + Request.OutputPath.string() + ": " + File.Error();
        return false;
    }
    if (Continuing) {
        Order.push_back(*place);
        Book.Renewed(record[colOfficeId]);
    }
    return true;
}

bool TRunOutput::Finish() {
    bool ok = true;
    if (Continuing && File.IsOpen()) {
        std::vector<TLinePlace> lines = std::move(Order);
        const std::vector<TLinePlace> left = Book.Leftovers();
        KeptAtEnd = static_cast<long>(left.size());
        lines.insert(lines.end(), left.begin(), left.end());
        std::string why;
        if (!RewriteCsvFile(Request.OutputPath, File, lines, why)) {
            ok = false;
            ErrorText = "cannot put " + Request.OutputPath.string() +
                        " in order (it keeps every row, out of order): " + why;
        }
    }
    if (!File.Close() && ok) {
        ok = false;
        ErrorText = "cannot write " + Request.OutputPath.string() + ": " + File.Error();
    }
    return ok;
}

}  // namespace mirrowin
