#pragma once

// The zero-byte rule of a stored answer: the body is taken in pieces of 1000 bytes (bytes 0-999,
// 1000-1999, ...), and each piece is cut at its first zero byte, so that no zero byte ever
// reaches the file; the page readers treat a line as text that a zero byte would end, and the
// site's pages hold none. The network hands the body over in pieces of any size, so the cut
// follows the position in the body, not the pieces as they arrive. Used by the download on the
// worker thread.

#include <cstddef>
#include <string_view>

namespace mirrowin {

class TZeroByteCut {
  public:
    static constexpr std::size_t PieceSize = 1000;

    // Starts a new body.
    void Reset() noexcept {
        Offset = 0;
        Cut = false;
    }

    // Hands the parts of data that are kept to keep(std::string_view), in order; stops and
    // returns false as soon as keep returns false.
    template <class Keep>
    bool Feed(std::string_view data, Keep&& keep) {
        while (!data.empty()) {
            std::size_t room = PieceSize - Offset;
            std::string_view part = data.substr(0, room);
            data.remove_prefix(part.size());
            Offset += part.size();
            if (!Cut) {
                std::size_t zero = part.find('\0');
                if (zero != std::string_view::npos) {
                    Cut = true;
                    part = part.substr(0, zero);
                }
                if (!part.empty() && !keep(part)) return false;
            }
            if (Offset == PieceSize) Reset();
        }
        return true;
    }

  private:
    std::size_t Offset = 0;  // position inside the current piece
    bool Cut = false;        // the current piece has had its zero byte
};

}  // namespace mirrowin
