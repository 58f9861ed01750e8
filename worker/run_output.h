#pragma once

// The CSV file of a run, row by row in list order. A new run creates the file and appends each
// office's row as it comes. A run that goes on with an earlier file (TRunRequest::Resume)
// keeps that file as it is at the output path the whole time: it appends the rows it fetches
// after the earlier ones, each on the disk at once, and only when it ends puts a new file in
// its place, in one rename, with every office's row in list order (an earlier complete row as
// it stood, or the one fetched now) and the earlier rows no office took after them. So from the
// start of a run to its end, through a stop, a crash or a power cut, every complete row that
// was in the file is in a file at the output path, and a run cut short can be gone on with
// again.
//
// Used by the run on the worker thread only.

#include <optional>
#include <string>
#include <vector>

#include "worker/csv_file.h"
#include "worker/csv_row.h"
#include "worker/resume_book.h"
#include "worker/run.h"

namespace mirrowin {

class TRunOutput {
  public:
    explicit TRunOutput(const TRunRequest& request) : Request(request) {}

    // Creates the file, or opens the earlier one to go on with. What kept it from being opened
    // (Error() says more); TRunError::None when it is open.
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

    // Ends the file. One that went on with an earlier file is put in order now.
    bool Finish();

    long RowsKept() const noexcept { return Book.TakenCount(); }
    long RowsKeptAtEnd() const noexcept { return KeptAtEnd; }
    const std::string& Error() const { return ErrorText; }

  private:
    TRunError OpenEarlier(TEarlierFile earlier);

    const TRunRequest& Request;
    TCsvFile File;
    bool Continuing = false;
    TResumeBook Book;
    std::vector<TLinePlace> Order;  // the rows in list order, where they lie in the file
    long KeptAtEnd = 0;
    std::string ErrorText;
};

}  // namespace mirrowin
