#pragma once

// Earlier files for the tests of resume: rows as a run writes them, and a folder of the test's
// own to put them in.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/charset.h"
#include "tests/test_folder.h"
#include "worker/csv_row.h"

namespace mirrowin {

// A row as the run writes it, of office id: complete, or the row of a failed fetch.
inline std::string Row(const std::string& id, bool complete) {
    TOfficeRecord record;
    record[colOfficeId] = id;
    record[colDetailUrl] = "https://h/p/search/dtl/" + id + "/";
    if (complete) record[colName] = Utf8ToNative("合成郵便局");
    return ComposeRow(record);
}

// The same row as a UTF-8 file holds it: no comma after the last field.
inline std::string Utf8Row(const std::string& id, bool complete) {
    std::string row = NativeToUtf8(Row(id, complete));
    row.pop_back();
    return row;
}

class EarlierFileTest : public testing::Test {
  protected:
    void SetUp() override { Dir = test::MakeTestFolder("resume"); }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::filesystem::path Write(const std::string& content) {
        const std::filesystem::path file = Dir / "out.csv";
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::filesystem::path Dir;
};

}  // namespace mirrowin
