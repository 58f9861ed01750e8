#pragma once

// A CSV file that an earlier run wrote, read back so that a new run can go on with it: which
// offices already have a complete row, which only the bare row of a failed fetch, and where
// each row lies. A file that is not one Mirrowin writes (another header, other line ends,
// bytes of no character) is refused before anything touches it.
//
// Pure apart from reading the file; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "worker/csv_file.h"

namespace mirrowin {

struct TEarlierRow {
    std::string Id;  // the office's identifier, column 1
    TLinePlace Place;
    // Not the row of a failed fetch, which holds the identifier and the page's address only.
    bool Complete = false;
    // Bit c set when column c + 1 holds a value (not the "－" of an empty column).
    std::uint32_t Filled = 0;
};

// An empty file reads as one without rows and without a header (ValidLength 0).
struct TEarlierFile {
    TCsvEncoding Encoding = TCsvEncoding::Cp932;
    std::vector<TEarlierRow> Rows;  // in file order
    // Up to the end of the last whole line, or of the last row when only its line end was
    // broken off. A last line without its CR LF (a write that a power cut broke off) lies
    // beyond: a row when it holds a whole one, else nothing.
    std::uint64_t ValidLength = 0;
    // The last row lacks its line end (all of it, or the LF after its CR): going on with the
    // file writes it first.
    bool LastRowUnended = false;
};

// The earlier file at path. Nothing when it cannot be read or is not a file Mirrowin wrote;
// error then says why, in a few English words ("its first line is not the header").
std::optional<TEarlierFile> ReadEarlierFile(const std::filesystem::path& path, std::string& error);

// The same, for the file's content.
std::optional<TEarlierFile> ParseEarlierFile(std::string_view content, std::string& error);

}  // namespace mirrowin
