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

bool IsText(std::string_view line, TCsvEncoding encoding) {
    return encoding == TCsvEncoding::Utf8 ? IsValidUtf8(line) : IsValidCp932(line);
}

}  // namespace

std::optional<TEarlierFile> ReadEarlierFile(const std::filesystem::path& path, std::string& error) {
    std::error_code readError;
    const std::optional<std::string> content = ReadWholeFile(path, readError);
    if (!content) {
        error = readError.message();
        return std::nullopt;
    }
    TEarlierFile file;
    // Made and not yet written to, as a run killed at its very start leaves it.
    if (content->empty()) return file;
    const std::string utf8Header = HeaderLineOf(TCsvEncoding::Utf8) + "\r\n";
    file.Encoding = content->starts_with(utf8Header) ? TCsvEncoding::Utf8 : TCsvEncoding::Cp932;
    const std::string header = HeaderLineOf(file.Encoding) + "\r\n";
    if (!content->starts_with(header)) {
        error = "its first line is not the header of Mirrowin's CSV file";
        return std::nullopt;
    }
    const std::string empty = file.Encoding == TCsvEncoding::Utf8 ? "－" : Utf8ToNative("－");
    std::size_t start = header.size();
    std::size_t lineNumber = 1;
    while (start < content->size()) {
        ++lineNumber;
        const std::size_t end = content->find("\r\n", start);
        const std::string_view line =
            std::string_view(*content).substr(start, end == std::string::npos ? end : end - start);
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + " does not end in CR LF";
            return std::nullopt;
        }
        std::optional<std::vector<std::string>> fields = SplitRow(line);
        if (end == std::string::npos) {
            // The last line broke off before its line end, as only a power cut can leave it:
            // it is no row. Anything else there is not a file of ours.
            if (line.front() != '"') {
                error = "its last line does not end in CR LF";
                return std::nullopt;
            }
            break;
        }
        if (!fields) {
            error = "line " + std::to_string(lineNumber) + " is not a row of 24 fields";
            return std::nullopt;
        }
        if (!IsText(line, file.Encoding)) {
            error = "line " + std::to_string(lineNumber) + " holds bytes that are not " +
                    (file.Encoding == TCsvEncoding::Utf8 ? "UTF-8" : "code page 932");
            return std::nullopt;
        }
        const std::uint32_t filled = FilledColumns(*fields, empty);
        file.Rows.push_back({(*fields)[colOfficeId],
                             {start, static_cast<std::uint32_t>(line.size())},
                             (filled & ~kBareRow) != 0,
                             filled});
        start = end + 2;
    }
    file.ValidLength = std::min<std::uint64_t>(start, content->size());
    return file;
}

}  // namespace mirrowin
