#include "common/os_file.h"

#include <utility>

// What an open file is on every platform; the calls on the system are in os_file_posix.cpp and
// os_file_windows.cpp.

namespace mirrowin {

TOsFile::TOsFile(TOsFile&& other) noexcept
    : Handle(std::exchange(other.Handle, kNoHandle)),
      Code(other.Code),
      ErrorText(std::move(other.ErrorText)) {}

TOsFile& TOsFile::operator=(TOsFile&& other) noexcept {
    if (this != &other) {
        Close();
        Handle = std::exchange(other.Handle, kNoHandle);
        Code = other.Code;
        ErrorText = std::move(other.ErrorText);
    }
    return *this;
}

bool TOsFile::Failed(std::error_code code, std::string text) {
    Code = code;
    ErrorText = std::move(text);
    return false;
}

}  // namespace mirrowin
