#include "worker/csv_file.h"

#include <utility>

#include "common/charset.h"
#include "worker/csv_row.h"

namespace mirrowin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string HeaderLineOf(TCsvEncoding encoding) {
    if (encoding == TCsvEncoding::Cp932) return CsvHeader();
    return std::string(kByteOrderMark) + NativeToUtf8(CsvHeader());
}

bool TCsvFile::Failed(const std::string& why) {
    ErrorText = why;
    return false;
}

bool TCsvFile::Create(const std::filesystem::path& path, TCsvEncoding encoding) {
    Close();
    if (!Placed.Open(path, TOsFile::EOpen::CreateNew)) return Failed(Placed.Error());
    FilePath = path;
    FileEncoding = encoding;
    Written = 0;
    return true;
}

bool TCsvFile::Replace(const std::filesystem::path& path, TCsvEncoding encoding, TOsFile earlier) {
    Close();
    Earlier = std::move(earlier);
    Pending = std::make_unique<TFileReplacement>(path);
    if (!Pending->IsOpen()) {
        const std::string why = Pending->Error();
        Pending.reset();
        return Failed(why);
    }
    FilePath = path;
    FileEncoding = encoding;
    Written = 0;
    return true;
}

bool TCsvFile::Continue(TOsFile file, const std::filesystem::path& path, TCsvEncoding encoding,
                        std::uint64_t validLength, bool endLastRow) {
    Close();
    Placed = std::move(file);
    FilePath = path;
    FileEncoding = encoding;
    if (!Placed.CutTo(validLength)) return Failed(Placed.Error());
    Written = validLength;
    if (endLastRow) {
        if (!Placed.WriteAll("\r\n") || !Placed.SyncData()) return Failed(Placed.Error());
        Written += 2;
    }
    return true;
}

bool TCsvFile::Continue(const std::filesystem::path& path, TCsvEncoding encoding,
                        std::uint64_t validLength, bool endLastRow) {
    TOsFile file;
    if (!file.Open(path, TOsFile::EOpen::ReadWrite)) return Failed(file.Error());
    return Continue(std::move(file), path, encoding, validLength, endLastRow);
}

std::optional<TLinePlace> TCsvFile::AppendRow(std::string_view cp932Row) {
    if (FileEncoding == TCsvEncoding::Utf8) {
        return AppendLine(WithoutTrailingComma(NativeToUtf8(cp932Row)));
    }
    return AppendLine(cp932Row);
}

std::optional<TLinePlace> TCsvFile::AppendLine(std::string_view line) {
    TOsFile& file = File();
    Line.assign(line);
    Line.append("\r\n");
    if (!file.WriteAll(Line)) {
        Failed(file.Error());
        // Whatever part of the line went out is taken back.
        file.CutTo(Written);
        return std::nullopt;
    }
    const TLinePlace place{Written, static_cast<std::uint32_t>(line.size())};
    Written += Line.size();
    // On the disk before the run goes on: a power cut loses no row the file already showed.
    if (!file.SyncData()) {
        Failed(file.Error());
        return std::nullopt;
    }
    if (!file.StillNamed()) {
        Failed("the file was deleted during the run");
        return std::nullopt;
    }
    return place;
}

bool TCsvFile::PutInPlace() {
    if (!Pending) return true;
    std::optional<TOsFile> placed = Pending->CommitAndKeepOpen(&Earlier);
    if (!placed) {
        const std::string why = Pending->Error();
        Pending.reset();
        return Failed("cannot put it in the place of the earlier file: " + why);
    }
    Pending.reset();
    Earlier.Close();
    Placed = std::move(*placed);
    return true;
}

bool TCsvFile::ReadLine(TLinePlace place, std::string& line) {
    line.resize(place.Length);
    return File().ReadAt(place.Offset, line.data(), line.size());
}

bool TCsvFile::Close() {
    Pending.reset();
    Earlier.Close();
    if (Placed.IsOpen() && !Placed.Close()) return Failed(Placed.Error());
    return true;
}

bool RewriteCsvFile(const std::filesystem::path& path, TCsvFile& source,
                    const std::vector<TLinePlace>& lines, std::string& error) {
    TFileReplacement replacement(path);
    // The new file is the run's as the old one was, from before it takes the name.
    replacement.NewFile().TryLock();
    // Written in pieces of about a megabyte, not line by line, and synced once at the end.
    std::string buffer = HeaderLineOf(source.Encoding()) + "\r\n";
    std::string line;
    for (const TLinePlace& place : lines) {
        if (!source.ReadLine(place, line)) {
            error = "cannot read back its rows";
            return false;
        }
        // A UTF-8 file of an earlier version has a comma after the last field of each row: the
        // file put in order has one form throughout.
        buffer += source.Encoding() == TCsvEncoding::Utf8 ? WithoutTrailingComma(line) : line;
        buffer += "\r\n";
        if (buffer.size() >= (1u << 20)) {
            if (!replacement.Write(buffer)) break;
            buffer.clear();
        }
    }
    std::optional<TOsFile> placed;
    if (!replacement.Write(buffer) || !(placed = replacement.CommitAndKeepOpen(&source.Placed))) {
        error = replacement.Error();
        return false;
    }
    source.Placed = std::move(*placed);
    return true;
}

}  // namespace mirrowin
