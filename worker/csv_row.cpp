#include "worker/csv_row.h"

#include <string_view>

#include "common/charset.h"

namespace mirrowin {

const Text& CsvHeader() {
    static const Text header = Utf8ToNative(
        "\"店舗ID\",\"郵便局名称\",\"郵便局読み\",\"ゆうちょ銀行名\",\"ゆうちょ銀行名読み\","
        "\"郵便番号\",\"住所\",\"電話番号1\",\"電話番号2\",\"電話番号3\",\"FAX番号\",\"最寄駅\","
        "\"取り扱いサービス\",\"キャッシュレス\",\"郵便窓口営業時間\",\"ゆうゆう窓口営業時間\","
        "\"郵貯窓口営業時間\",\"ATM営業時間\",\"保険窓口営業時間\",\"駐車場台数\",\"備考\","
        "\"緯度（世界測地系）\",\"経度（世界測地系）\",\"詳細ページURL\"");
    return header;
}

Text ComposeRow(const TOfficeRecord& record) {
    static const Text kEmpty = Utf8ToNative("－");  // U+FF0D
    std::size_t size = 0;
    for (const Text& field : record) size += field.size() + 4;
    Text row;
    row.reserve(size + 16);
    for (const Text& field : record) {
        row.push_back('"');
        if (field.empty()) {
            row.append(kEmpty);
        } else {
            // A double quote inside a field is doubled, so spreadsheets read the remark as it
            // stands instead of ending the field there. 0x22 never occurs inside a
            // double-byte character of code page 932.
            for (char c : field) {
                if (c == '"') row.push_back('"');
                row.push_back(c);
            }
        }
        row.append("\",");
    }
    return row;
}

}  // namespace mirrowin
