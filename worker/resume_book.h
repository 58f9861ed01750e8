#pragma once

// The rows of an earlier file as a run that goes on with it takes them: an office of the
// run's lists takes its earlier complete row and is not fetched again; an office fetched anew
// replaces its earlier row of a failed fetch; whatever no office takes is kept after the run's
// own rows, so that no row is ever dropped unseen. Used by the run on the worker thread.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "worker/earlier_file.h"

namespace mirrowin {

class TResumeBook {
  public:
    TResumeBook() = default;
    explicit TResumeBook(std::vector<TEarlierRow> rows);

    // An earlier complete row of the office, which no other office can take then; null when
    // the office is to be fetched. An office listed twice takes its complete rows in file
    // order, one each time.
    const TEarlierRow* TakeComplete(const std::string& id);

    // A row of the office fetched by this run is in the file: its earlier rows of a failed
    // fetch are replaced by it.
    void Renewed(const std::string& id);

    // The earlier rows that no office took or replaced, in file order: complete rows, and one
    // row of a failed fetch for an office that has no other.
    std::vector<TLinePlace> Leftovers() const;

    long TakenCount() const noexcept { return Taken; }

  private:
    std::vector<TEarlierRow> Rows;
    std::vector<bool> Used;
    // For each office with a complete row, those not yet taken, the last one first.
    std::unordered_map<std::string, std::vector<std::size_t>> Complete;
    std::unordered_set<std::string> RenewedIds;
    long Taken = 0;
};

}  // namespace mirrowin
