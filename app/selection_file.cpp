#include "app/selection_file.h"

#include <string>
#include <system_error>

#include "common/files.h"
#include "common/text.h"

namespace mirrowin {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the content: where its text starts and ends (line end excluded), and where the
// next line starts.
struct TIniLine {
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::size_t Next = 0;
};

std::vector<TIniLine> SplitLines(std::string_view content) {
    std::vector<TIniLine> lines;
    // A leading byte-order mark stays in the file but belongs to no line's text.
    std::size_t pos = content.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    while (pos < content.size()) {
        std::size_t end = pos;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
        std::size_t next = end;
        if (next < content.size()) {
            // CR LF, a lone LF and a lone CR each end a line.
            const bool crlf =
                content[next] == '\r' && next + 1 < content.size() && content[next + 1] == '\n';
            next += crlf ? 2u : 1u;
        }
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// Names and values lose the spaces and tabs around them.
constexpr std::string_view kBlanks = " \t";

// The section name of a header line ("[name]", the closing bracket optional), or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line, kBlanks);
    if (!line.starts_with('[')) return std::nullopt;
    line.remove_prefix(1);
    if (std::size_t close = line.find(']'); close != std::string_view::npos) {
        line = line.substr(0, close);
    }
    return Trim(line, kBlanks);
}

// The key of an entry line ("key=value"), or nothing for a line without "=".
std::optional<std::string_view> KeyOf(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, eq), kBlanks);
}

std::string_view ValueOf(std::string_view line) {
    std::string_view value = Trim(line.substr(line.find('=') + 1), kBlanks);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Where the first matching section and its first matching key are, as line indexes.
struct TKeyPlace {
    std::optional<std::size_t> Header;
    std::optional<std::size_t> Key;
    std::optional<std::size_t> LastEntry;  // the section's last "key=value" line
};

TKeyPlace FindKey(std::string_view content, const std::vector<TIniLine>& lines,
                  std::string_view section, std::string_view key) {
    TKeyPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = content.substr(lines[i].Begin, lines[i].End - lines[i].Begin);
        if (auto name = SectionOf(text)) {
            if (place.Header) break;  // the matching section has ended
            if (EqualsNoCase(*name, section)) place.Header = i;
            continue;
        }
        if (!place.Header) continue;
        if (auto k = KeyOf(text)) {
            place.LastEntry = i;
            if (!place.Key && EqualsNoCase(*k, key)) place.Key = i;
        }
    }
    return place;
}

std::string_view LineEndOf(std::string_view content) {
    std::size_t p = content.find_first_of("\r\n");
    if (p == std::string_view::npos) return "\n";
    if (content[p] == '\r') {
        return (p + 1 < content.size() && content[p + 1] == '\n') ? "\r\n" : "\r";
    }
    return "\n";
}

std::string WithoutLineEnds(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

}  // namespace

std::optional<std::string> ReadIniString(std::string_view content, std::string_view section,
                                         std::string_view key) {
    const std::vector<TIniLine> lines = SplitLines(content);
    const TKeyPlace place = FindKey(content, lines, section, key);
    if (!place.Key) return std::nullopt;
    const TIniLine& line = lines[*place.Key];
    return std::string(ValueOf(content.substr(line.Begin, line.End - line.Begin)));
}

std::string WriteIniString(std::string_view content, std::string_view section, std::string_view key,
                           std::string_view value) {
    const std::vector<TIniLine> lines = SplitLines(content);
    const TKeyPlace place = FindKey(content, lines, section, key);
    const std::string_view eol = LineEndOf(content);
    const std::string entry = WithoutLineEnds(key) + "=" + WithoutLineEnds(value);

    std::string out;
    if (place.Key) {
        const TIniLine& line = lines[*place.Key];
        out.append(content.substr(0, line.Begin));
        out.append(entry);
        out.append(content.substr(line.End));
        return out;
    }
    if (place.Header) {
        const TIniLine& after = lines[place.LastEntry.value_or(*place.Header)];
        out.append(content.substr(0, after.Next));
        if (after.Next == after.End) out.append(eol);  // the file's last line had no line end
        out.append(entry);
        out.append(eol);
        out.append(content.substr(after.Next));
        return out;
    }
    out.append(content);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r' && out != kUtf8Bom) {
        out.append(eol);
    }
    out.append("[").append(WithoutLineEnds(section)).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

std::vector<bool> ParseSelection(std::string_view value, std::size_t itemCount) {
    std::vector<bool> ticked(itemCount, false);
    for (std::size_t i = 0; i < itemCount && i < value.size(); ++i) ticked[i] = value[i] == '1';
    return ticked;
}

std::string FormatSelection(const std::vector<bool>& ticked) {
    std::string value;
    value.reserve(ticked.size());
    for (bool t : ticked) value += t ? '1' : '0';
    return value;
}

namespace {

// The whole file, or nothing when it cannot be read (error says why); a missing file reads as
// empty. Only a regular file of at most kMaxIniFileBytes is read: a huge file, or a device
// named post.ini, would otherwise cost memory without end.
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file, bool& missing,
                                            std::string& error) {
    TOsFile os;
    missing = false;
    if (!os.Open(file, TOsFile::EOpen::Read)) {
        missing = os.ErrorCode() == std::errc::no_such_file_or_directory;
        if (missing) return std::string();
        error = os.Error();
        return std::nullopt;
    }
    std::error_code ec;
    const std::uintmax_t size = os.IsRegularFile() ? std::filesystem::file_size(file, ec) : 0;
    if (!os.IsRegularFile() || ec) {
        error = "it is not a regular file";
        return std::nullopt;
    }
    if (size > kMaxIniFileBytes) {
        error = "it is larger than " + std::to_string(kMaxIniFileBytes) + " bytes";
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !os.ReadAt(0, content.data(), content.size())) {
        error = os.Error().empty() ? "it changed while it was read" : os.Error();
        return std::nullopt;
    }
    return content;
}

}  // namespace

std::optional<std::string> ReadIniFileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key) {
    bool missing = false;
    std::string error;
    std::optional<std::string> content = ReadSettingsFile(file, missing, error);
    if (!content || missing) return std::nullopt;
    return ReadIniString(*content, section, key);
}

bool WriteIniFileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value, std::string& error) {
    // Through a symbolic link the file that changes is the link's target, so the link stays.
    const std::filesystem::path target = EndOfLinks(file);
    bool missing = false;
    std::string why;
    std::optional<std::string> content = ReadSettingsFile(target, missing, why);
    if (!content) {
        // Writing over a file we could not read would lose what it holds.
        error = "cannot read " + target.string() + ": " + why;
        return false;
    }
    const std::string updated = WriteIniString(*content, section, key, value);

    if (!ReplaceFile(target, updated, why)) {
        error = "cannot write " + target.string() + ": " + why;
        return false;
    }
    return true;
}

}  // namespace mirrowin
