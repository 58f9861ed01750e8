#pragma once

// A folder of the test's own for the tests of files, and what they look at in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/path_text.h"
#include "tests/test_folder.h"

namespace mirrowin {

class ReplaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override { Dir = test::MakeTestFolder("files"); }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& file) {
        return ReadWholeFile(file).value_or("?");
    }
    // The folder's entries (UTF-8), so that a test sees any hidden file left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
            names.push_back(PathToUtf8(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path Dir;
};

}  // namespace mirrowin
