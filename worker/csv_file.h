#pragma once

// The CSV file of a run, as it lies on disk: code page 932 bytes as they stand, CR LF after
// every line, no byte-order mark. Each line goes out in one unbuffered write, so a stopped or
// killed run leaves only complete rows. A write that fails (a full disk) is undone back to the
// last complete line, so the file keeps exactly the rows written before it. A file that has
// been deleted under the run (its folder removed) takes writes without complaint and then
// vanishes at close, so every write also checks that the file still has a name.
//
// Used by the run on the worker thread only.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace mirrowin {

class TCsvFile {
  public:
    TCsvFile() = default;
    ~TCsvFile() { Close(); }
    TCsvFile(const TCsvFile&) = delete;
    TCsvFile& operator=(const TCsvFile&) = delete;

    // Creates the file, or empties it. False when it cannot be (errno says why).
    bool Open(const std::filesystem::path& path);

    // Appends the line and its CR LF. False when the line is not in the file (Error() says
    // why); the file then ends with the previous line.
    bool WriteLine(std::string_view line);

    bool Close();

    const std::string& Error() const { return ErrorText; }

  private:
    int Fd = -1;
    off_t Written = 0;  // bytes of complete lines in the file
    std::string Line;
    std::string ErrorText;
};

}  // namespace mirrowin
