#pragma once

// What changed between two harvests: the offices of an earlier file and of a later one, matched
// by their identifier, told apart as new, closed, changed or not comparable, and the CSV file of
// those changes. Read with the checks a resumed run makes on its earlier file, so a file that is
// not one Mirrowin wrote is refused rather than read as a list of closures.
//
// Pure; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worker/csv_file.h"
#include "worker/csv_row.h"

namespace mirrowin {

enum class TChangeKind {
    New,      // in the later file only
    Closed,   // in the earlier file only, of a prefecture the later one covers
    Changed,  // a column's value differs
    // A row of a failed fetch in either file: it says nothing of the office, so it is neither
    // a closure nor a change of every column.
    Unfetched,
};

// The kind as the changes file names it: 新規, 廃止, 変更, 未取得 (UTF-8).
std::string_view ChangeKindName(TChangeKind kind) noexcept;

enum class THarvestFile { Old, New };

// One line of the changes file.
struct TChange {
    TChangeKind Kind = TChangeKind::Changed;
    std::string Id;
    std::string Name;     // UTF-8; the later file's, unless only the earlier one has it
    int Prefecture = -1;  // 0-based, -1 when neither file's address names one
    // The column that changed; the address for the other kinds, which show where the office is.
    int Column = colAddress;
    // As the file holds it (UTF-8; "－" for an empty column, as in a row of a failed fetch);
    // nothing when the office has no row in that file.
    std::optional<std::string> OldValue = std::nullopt;
    std::optional<std::string> NewValue = std::nullopt;
};

// What one file holds.
struct THarvestSide {
    TCsvEncoding Encoding = TCsvEncoding::Cp932;
    long Rows = 0;
    long Offices = 0;    // different identifiers
    long Unfetched = 0;  // offices that have only rows of a failed fetch
    // Identifiers on more than one row, each once, in file order. Such an office is taken by
    // its first complete row, else by its first row.
    std::vector<std::string> RepeatedIds;
};

// A prefecture whose offices one file holds and the other has none of: a harvest of other
// prefectures, not offices opened or closed.
struct TUncoveredPrefecture {
    int Prefecture = 0;  // 0-based
    THarvestFile HeldBy = THarvestFile::Old;
    long Offices = 0;  // offices of it in the file that holds it
};

struct THarvestComparison {
    THarvestSide Old;
    THarvestSide New;
    // New offices, closed ones, column changes and failed fetches, in the later file's order,
    // then the offices only the earlier file holds, in its order; an office's column changes
    // in column order.
    std::vector<TChange> Changes;
    long NewOffices = 0;
    long ClosedOffices = 0;
    long ChangedOffices = 0;
    long UnchangedOffices = 0;
    long UnfetchedOffices = 0;  // a row of a failed fetch in either file
    // In one file only, of a prefecture the other file does not cover.
    long UncoveredOffices = 0;
    // In one file only, with an address that names no prefecture: whether the other file
    // covers it cannot be told.
    std::vector<std::string> UnplacedIds;
    std::array<long, kColumnCount> ChangedColumns{};  // offices whose column c changed
    std::vector<TUncoveredPrefecture> Uncovered;      // in the order of the prefectures

    long NotCompared() const noexcept {
        return UnfetchedOffices + UncoveredOffices + static_cast<long>(UnplacedIds.size());
    }
};

// Compares the contents of two files Mirrowin wrote, each in either encoding. Nothing when one
// of them is not such a file: refused then says which, and error why (a few English words).
std::optional<THarvestComparison> CompareHarvests(std::string_view oldContent,
                                                  std::string_view newContent,
                                                  THarvestFile& refused, std::string& error);

// The prefecture (0-based) an address begins with, or -1. A postal mark and code before it
// and blanks are passed over; only the start counts, since 東京都府中市 holds 京都府.
int PrefectureOfAddress(std::string_view addressUtf8) noexcept;

// The changes file: a header and one line per change (kind, identifier, office name,
// prefecture, column name, old value, new value), every field quoted as the harvest's own
// file quotes them, CR LF after each line; in code page 932, or in UTF-8 after a byte-order
// mark and without the comma after a line's last field, as the harvest's own files are. A
// value the office does not have in a file (a new office's old address) is an empty field.
std::string ChangesFileContent(const THarvestComparison& comparison, TCsvEncoding encoding);

}  // namespace mirrowin
