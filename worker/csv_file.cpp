#include "worker/csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/charset.h"
#include "common/files.h"
#include "worker/csv_row.h"

namespace mirrowin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string ErrnoText() { return std::generic_category().message(errno); }

}  // namespace

std::string HeaderLineOf(TCsvEncoding encoding) {
    if (encoding == TCsvEncoding::Cp932) return CsvHeader();
    return std::string(kByteOrderMark) + NativeToUtf8(CsvHeader());
}

bool TCsvFile::Create(const std::filesystem::path& path, TCsvEncoding encoding) {
    Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) {
        ErrorText = ErrnoText();
        return false;
    }
    FilePath = path;
    FileEncoding = encoding;
    Written = 0;
    return true;
}

bool TCsvFile::Continue(const std::filesystem::path& path, TCsvEncoding encoding,
                        std::uint64_t validLength, bool endLastRow) {
    Fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0) {
        ErrorText = ErrnoText();
        return false;
    }
    FilePath = path;
    FileEncoding = encoding;
    struct stat info {};
    if (::fstat(Fd, &info) != 0 ||
        (static_cast<std::uint64_t>(info.st_size) > validLength &&
         ::ftruncate(Fd, static_cast<off_t>(validLength)) != 0) ||
        ::lseek(Fd, static_cast<off_t>(validLength), SEEK_SET) < 0) {
        ErrorText = ErrnoText();
        return false;
    }
    Written = validLength;
    if (endLastRow && (!WriteAll(Fd, "\r\n") || ::fdatasync(Fd) != 0)) {
        ErrorText = ErrnoText();
        return false;
    }
    if (endLastRow) Written += 2;
    return true;
}

std::optional<TLinePlace> TCsvFile::AppendRow(std::string_view cp932Row) {
    if (FileEncoding == TCsvEncoding::Utf8) {
        return AppendLine(WithoutTrailingComma(NativeToUtf8(cp932Row)));
    }
    return AppendLine(cp932Row);
}

std::optional<TLinePlace> TCsvFile::AppendLine(std::string_view line) {
    Line.assign(line);
    Line.append("\r\n");
    if (!WriteAll(Fd, Line)) {
        ErrorText = ErrnoText();
        // Whatever part of the line went out is taken back.
        if (::ftruncate(Fd, static_cast<off_t>(Written)) == 0) {
            ::lseek(Fd, static_cast<off_t>(Written), SEEK_SET);
        }
        return std::nullopt;
    }
    const TLinePlace place{Written, static_cast<std::uint32_t>(line.size())};
    Written += Line.size();
    // On the disk before the run goes on: a power cut loses no row the file already showed.
    if (::fdatasync(Fd) != 0 && errno != EINVAL) {
        ErrorText = ErrnoText();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(Fd, &info) == 0 && info.st_nlink == 0) {
        ErrorText = "the file was deleted during the run";
        return std::nullopt;
    }
    return place;
}

bool TCsvFile::ReadLine(TLinePlace place, std::string& line) const {
    line.resize(place.Length);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::pread(Fd, line.data() + done, line.size() - done,
                                  static_cast<off_t>(place.Offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TCsvFile::Close() {
    if (Fd < 0) return true;
    const bool ok = ::close(Fd) == 0;
    if (!ok) ErrorText = ErrnoText();
    Fd = -1;
    return ok;
}

bool RewriteCsvFile(const std::filesystem::path& path, const TCsvFile& source,
                    const std::vector<TLinePlace>& lines, std::string& error) {
    TFileReplacement replacement(path);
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
    if (!replacement.Write(buffer) || !replacement.Commit()) {
        error = replacement.Error();
        return false;
    }
    return true;
}

}  // namespace mirrowin
