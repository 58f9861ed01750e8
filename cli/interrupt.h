#pragma once

// Ctrl-C (or a request to terminate) for mirrowin-cli: the first asks the run to stop, which
// closes the CSV file after the row in hand; a second ends the program at once, taking the
// private folder with it (every row already written is complete on disk). The platform's own
// way of catching it lives in interrupt_posix.cpp and interrupt_windows.cpp.

#include <filesystem>
#include <memory>
#include <stop_token>

namespace mirrowin {

class TInterruptWatch {
  public:
    // From now until the object goes, interrupts go to stop; exitStatus is the status of the
    // program a second one ends.
    TInterruptWatch(std::stop_source stop, std::filesystem::path scratch, int exitStatus);
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    bool Interrupted() const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

}  // namespace mirrowin
