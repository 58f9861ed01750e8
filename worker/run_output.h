#pragma once

// The CSV file of a run, row by row in list order. A new run makes the file and appends each
// office's row as it comes; where a file is there already, the new one is written beside it and
// takes its place with its first row, so that a run that writes none (the site could not be
// reached, the user stopped it) leaves the earlier file as it was. A run that goes on with an
// earlier file (TRunRequest::Resume) keeps that file as it is at the output path the whole time: it
// appends the rows it fetches after the earlier ones, each on the disk at once, and only when it
// ends puts a new file in its place, in one rename, with every office's row in list order (an
// earlier complete row as it stood, or the one fetched now) and the earlier rows no office took
// after them. So from the start of a run to its end, through a stop, a crash or a power cut, every
// complete row that was in the file is in a file at the output path, and a run cut short can be
// gone on with again.
//
// Used by the run on the worker thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "worker/csv_file.h"
#include "worker/csv_row.h"
#include "worker/output_claim.h"
#include "worker/resume_book.h"
#include "worker/run.h"

namespace mirrowin {

class TRunOutput {
  public:
    explicit TRunOutput(const TRunRequest& request) : Request(request) {}

    // Makes the file, or opens the earlier one to go on with, through the request's claim (or
    // one of its own). What kept it from being opened (Error() says more); TRunError::None
    // when it is open.
    TRunError Open();

    // An earlier complete row of the office, taken for it: the office needs no fetch. Null in
    // a new file.
    const TEarlierRow* TakeEarlierRow(const std::string& id) {
        return Continuing ? Book.TakeComplete(id) : nullptr;
    }

    // The next row in list order: an earlier row taken for an office, or the row of an office
    // fetched now (false when the file could not take it; Error() says why).
    void PlaceEarlierRow(const TEarlierRow& row) { Order.push_back(row.Place); }
    bool WriteRow(const TOfficeRecord& record);

    // How the run that ends the file went.
    enum class EEnd {
        Whole,      // it ran to its end: a file without rows takes the earlier one's place too
        Cut,        // it was stopped or failed: a new file without rows is dropped
        Untouched,  // it never reached the site: the earlier file stays exactly as it was
    };
    // Ends the file. One that went on with an earlier file is put in order now.
    bool Finish(EEnd end);

    long RowsKept() const noexcept { return Book.TakenCount(); }
    long RowsKeptAtEnd() const noexcept { return KeptAtEnd; }
    const std::string& Error() const { return ErrorText; }

  private:
    TRunError OpenEarlier();
    TRunError OpenNew();
    TRunError Refused(TRunError error, std::string text);

    const TRunRequest& Request;
    std::shared_ptr<TOutputClaim> Claim;
    TCsvFile File;
    bool Continuing = false;
    TResumeBook Book;
    std::vector<TLinePlace> Order;  // the rows in list order, where they lie in the file
    long KeptAtEnd = 0;
    std::string ErrorText;
};

}  // namespace mirrowin
