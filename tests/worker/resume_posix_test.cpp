// What a CSV file put in order keeps on Linux: the link that names it and its mode bits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "tests/worker/earlier_file_fixture.h"
#include "worker/csv_file.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

// The file is put in order beside itself and renamed over: a link stays a link, and the
// file keeps its permissions.
TEST_F(EarlierFileTest, RewriteKeepsTheLinkAndThePermissions) {
    const fs::path target = Dir / "real.csv";
    TCsvFile csv;
    ASSERT_TRUE(csv.Create(target, TCsvEncoding::Cp932));
    ASSERT_TRUE(csv.WriteHeader());
    const std::optional<TLinePlace> first = csv.AppendRow(Row("1", true));
    const std::optional<TLinePlace> second = csv.AppendRow(Row("2", true));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink("real.csv", Dir / "out.csv");
    std::string error;
    ASSERT_TRUE(RewriteCsvFile(Dir / "out.csv", csv, {*second, *first}, error)) << error;
    csv.Close();
    EXPECT_TRUE(fs::is_symlink(Dir / "out.csv"));
    EXPECT_EQ(ReadWholeFile(target),
              CsvHeader() + "\r\n" + Row("2", true) + "\r\n" + Row("1", true) + "\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace mirrowin
