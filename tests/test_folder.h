#pragma once

// A folder of the running test's own under the system's temporary folder, named after the
// kind of test, the process and the test: made empty when the test starts, for the fixture to
// remove when it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace mirrowin::test {

// A token of this process's own, drawn once, that keeps the folders of two test processes
// apart (a process number would need a call of each system's).
inline const std::string& ProcessToken() {
    static const std::string token = std::to_string(std::random_device()());
    return token;
}

inline std::filesystem::path MakeTestFolder(std::string_view kind) {
    // A parameterised test's name holds a '/', which would make the folder a subfolder that
    // removing the test's folder leaves behind.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("mirrowin-" + std::string(kind) + "-test-" + ProcessToken() + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace mirrowin::test
