// What a replaced file keeps on Linux: its mode bits, and the link that named it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "tests/common/files_fixture.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

// Runs the four cases one after another in the same folder and removes both names after each, so
// each case starts empty; ReplaceFile gets the link's name when there is one, and the checks read
// the file it points to.
TEST_F(ReplaceFileTest, NewOrOldFileGetsTheContentAndKeepsWhatTheOldOneHad) {
    struct Case {
        const char* name;
        bool existed;
        fs::perms oldMode;
        bool throughLink;
        fs::perms expectedMode;
    } cases[] = {
        // A new file gets what any new file gets: 0666 less the umask (022 here).
        {"new file", false, fs::perms::none, false, static_cast<fs::perms>(0644)},
        {"old file, owner only", true, static_cast<fs::perms>(0600), false,
         static_cast<fs::perms>(0600)},
        {"old file, read-only", true, static_cast<fs::perms>(0444), false,
         static_cast<fs::perms>(0444)},
        {"through a link", true, static_cast<fs::perms>(0640), true, static_cast<fs::perms>(0640)},
    };
    // With umask 022, a new file gets 0666 & ~022 = 0644; the old mask is put back after the loop.
    const mode_t before = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path real = Dir / "real.txt";
        const fs::path named = c.throughLink ? Dir / "named.txt" : real;
        if (c.existed) {
            // Longer than "new", so any old tail left behind would show in the content check.
            Write(real, "old content, longer than the new one");
            fs::permissions(real, c.oldMode);
        }
        if (c.throughLink) fs::create_symlink("real.txt", named);

        std::string error;
        ASSERT_TRUE(ReplaceFile(named, "new", error)) << error;
        EXPECT_EQ(Read(real), "new");
        EXPECT_EQ(fs::status(real).permissions(), c.expectedMode);
        // The named path must still be a link afterwards, not a plain file put in its place.
        EXPECT_EQ(fs::is_symlink(named), c.throughLink);
        std::vector<std::string> expected{"real.txt"};
        if (c.throughLink) expected.insert(expected.begin(), "named.txt");
        // Entries is sorted, so "named.txt" comes first; any temporary file left beside them would
        // show here.
        EXPECT_EQ(Entries(), expected);
        fs::remove(real);
        fs::remove(named);
    }
    ::umask(before);
}

}  // namespace
}  // namespace mirrowin
