// The output file claimed through a symbolic link, on Linux.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/test_folder.h"
#include "worker/output_claim.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

// Folder, real file and links are made for this test alone and removed at its end.
TEST(OutputClaimLinks, LinkToAFileIsThatFileAndADanglingOneNamesANewFile) {
    const fs::path dir = test::MakeTestFolder("claim-links");
    std::ofstream(dir / "real.csv") << "x";
    // A relative link target is resolved against the link's own folder.
    fs::create_symlink("real.csv", dir / "link.csv");
    fs::create_symlink("missing.csv", dir / "dangling.csv");
    {
        // Claiming through the link locks the real file, so a direct claim on it is Busy, while a
        // dangling link names a file that does not exist yet and is Free.
        TOutputClaim link(dir / "link.csv");
        EXPECT_EQ(link.State(), TOutputClaim::EState::Claimed) << link.Error();
        EXPECT_EQ(TOutputClaim(dir / "real.csv").State(), TOutputClaim::EState::Busy);
        EXPECT_EQ(TOutputClaim(dir / "dangling.csv").State(), TOutputClaim::EState::Free);
    }
    // The claims go at the end of the block before the folder is removed.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mirrowin
