#include "worker/earlier_file.h"

#include "common/charset.h"
#include "common/files.h"
#include "worker/csv_row.h"

namespace mirrowin {

namespace {

std::uint32_t FilledColumns(const std::vector<std::string>& fields, const std::string& empty) {
    std::uint32_t filled = 0;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (!fields[c].empty() && fields[c] != empty) filled |= 1u << c;
    }
    return filled;
}

// The row of a failed fetch: every column "－" but the identifier and the page's address.
constexpr std::uint32_t kBareRow = (1u << colOfficeId) | (1u << colDetailUrl);

// A CR or LF inside a line; two scans of the whole line rather than find_first_of, which asks
// the set about each byte in turn and took most of the time of reading a whole-country file.
bool HoldsLineBreak(std::string_view line) noexcept {
    return line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos;
}

bool IsText(std::string_view line, TCsvEncoding encoding) {
    return encoding == TCsvEncoding::Utf8 ? IsValidUtf8(line) : IsValidCp932(line);
}

// The rows after the header, line by line; what the reader makes of the file so far.
class TRowReader {
  public:
    TRowReader(std::string_view content, TEarlierFile& file, std::size_t start)
        : Content(content),
          File(file),
          Start(start),
          Empty(file.Encoding == TCsvEncoding::Utf8 ? "－" : Utf8ToNative("－")) {}

    bool Run(std::string& error) {
        while (Start < Content.size()) {
            ++LineNumber;
            const std::size_t end = Content.find("\r\n", Start);
            if (end == std::string_view::npos) return ReadLastLine(error);
            if (!ReadRow(Content.substr(Start, end - Start), error)) return false;
            Start = end + 2;
        }
        File.ValidLength = Start;
        return true;
    }

  private:
    bool ReadRow(std::string_view line, std::string& error) {
        if (HoldsLineBreak(line)) {
            error = "line " + std::to_string(LineNumber) + " does not end in CR LF";
            return false;
        }
        std::optional<std::vector<std::string>> fields = SplitRow(line);
        if (!fields) {
            error = "line " + std::to_string(LineNumber) + " is not a row of 24 fields";
            return false;
        }
        if (!IsText(line, File.Encoding)) {
            error = "line " + std::to_string(LineNumber) + " holds bytes that are not " +
                    (File.Encoding == TCsvEncoding::Utf8 ? "UTF-8" : "code page 932");
            return false;
        }
        const std::uint32_t filled = FilledColumns(*fields, Empty);
        File.Rows.push_back({(*fields)[colOfficeId],
                             {Start, static_cast<std::uint32_t>(line.size())},
                             (filled & ~kBareRow) != 0,
                             filled});
        return true;
    }

    // The last line broke off before its line end, or between its CR and its LF, as only a
    // power cut leaves it: kept when it holds a whole row, else no row. Anything else there is
    // not a file of ours.
    bool ReadLastLine(std::string& error) {
        std::string_view line = Content.substr(Start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() != '"' || HoldsLineBreak(line)) {
            error = "its last line does not end in CR LF";
            return false;
        }
        File.ValidLength = Start;
        // A row of a code page 932 file ends in a comma: without it the row is not whole.
        const bool wholeForm = File.Encoding == TCsvEncoding::Utf8 || line.ends_with(',');
        if (!wholeForm || !SplitRow(line) || !IsText(line, File.Encoding)) return true;
        std::string ignored;
        if (!ReadRow(line, ignored)) return true;
        File.ValidLength = Start + line.size();
        File.LastRowUnended = true;
        return true;
    }

    std::string_view Content;
    TEarlierFile& File;
    std::size_t Start;
    std::size_t LineNumber = 1;
    const std::string Empty;
};

}  // namespace

std::optional<TEarlierFile> ParseEarlierFile(std::string_view content, std::string& error) {
    TEarlierFile file;
    // Made and not yet written to, as a run killed at its very start leaves it.
    if (content.empty()) return file;
    const std::string utf8Header = HeaderLineOf(TCsvEncoding::Utf8) + "\r\n";
    file.Encoding = content.starts_with(utf8Header) ? TCsvEncoding::Utf8 : TCsvEncoding::Cp932;
    const std::string header = HeaderLineOf(file.Encoding) + "\r\n";
    // A header broken off by a power cut as the file was made: a file without rows.
    if (header.starts_with(content) || utf8Header.starts_with(content)) return file;
    if (!content.starts_with(header)) {
        error = "its first line is not the header of Mirrowin's CSV file";
        return std::nullopt;
    }
    if (!TRowReader(content, file, header.size()).Run(error)) return std::nullopt;
    return file;
}

std::optional<TEarlierFile> ReadEarlierFile(const std::filesystem::path& path, std::string& error) {
    std::error_code readError;
    const std::optional<std::string> content = ReadWholeFile(path, readError);
    if (!content) {
        error = readError.message();
        return std::nullopt;
    }
    return ParseEarlierFile(*content, error);
}

}  // namespace mirrowin
