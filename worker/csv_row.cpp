#include "worker/csv_row.h"

#include <string>
#include <string_view>

#include "common/charset.h"

namespace mirrowin {

const std::array<std::string_view, kColumnCount>& ColumnNamesUtf8() noexcept {
    static constexpr std::array<std::string_view, kColumnCount> names{
        "店舗ID",
        "郵便局名称",
        "郵便局読み",
        "ゆうちょ銀行名",
        "ゆうちょ銀行名読み",
        "郵便番号",
        "住所",
        "電話番号1",
        "電話番号2",
        "電話番号3",
        "FAX番号",
        "最寄駅",
        "取り扱いサービス",
        "キャッシュレス",
        "郵便窓口営業時間",
        "ゆうゆう窓口営業時間",
        "郵貯窓口営業時間",
        "ATM営業時間",
        "保険窓口営業時間",
        "駐車場台数",
        "備考",
        "緯度（世界測地系）",
        "経度（世界測地系）",
        "詳細ページURL",
    };
    return names;
}

const Text& CsvHeader() {
    static const Text header = [] {
        std::string utf8;
        for (std::string_view name : ColumnNamesUtf8()) {
            if (!utf8.empty()) utf8 += ',';
            utf8 += '"';
            utf8 += name;
            utf8 += '"';
        }
        return Utf8ToNative(utf8);
    }();
    return header;
}

namespace {

const Text& EmptyField() {
    static const Text empty = Utf8ToNative("－");  // U+FF0D
    return empty;
}

}  // namespace

bool HoldsValue(std::string_view field) noexcept { return !field.empty() && field != EmptyField(); }

Text ComposeRow(const TOfficeRecord& record) {
    const Text& kEmpty = EmptyField();
    std::size_t size = 0;
    for (const Text& field : record) size += field.size() + 4;
    Text row;
    row.reserve(size + 16);
    for (const Text& field : record) AppendQuotedField(row, field.empty() ? kEmpty : field);
    return row;
}

void AppendQuotedField(std::string& row, std::string_view field) {
    row.push_back('"');
    // A double quote inside a field is doubled, so spreadsheets read the remark as it stands
    // instead of ending the field there. 0x22 never occurs inside a double-byte character of
    // code page 932, nor inside a character of UTF-8.
    for (char c : field) {
        if (c == '"') row.push_back('"');
        row.push_back(c);
    }
    row.append("\",");
}

std::string_view WithoutTrailingComma(std::string_view row) noexcept {
    if (row.ends_with("\",")) row.remove_suffix(1);
    return row;
}

std::optional<std::vector<std::string>> SplitRow(std::string_view row) {
    std::vector<std::string> fields;
    fields.reserve(kColumnCount);
    std::size_t i = 0;
    while (i < row.size()) {
        if (row[i] != '"' || fields.size() == kColumnCount) return std::nullopt;
        // Up to the closing quote, a run of bytes at a time: every row of a file read back
        // goes through here.
        std::string field;
        for (++i;;) {
            const std::size_t quote = row.find('"', i);
            if (quote == std::string_view::npos) return std::nullopt;
            field.append(row.substr(i, quote - i));
            if (quote + 1 < row.size() && row[quote + 1] == '"') {
                field += '"';
                i = quote + 2;
            } else {
                i = quote;
                break;
            }
        }
        fields.push_back(std::move(field));
        // The closing quote, then a comma before the next field; after the last one a comma
        // may follow or not.
        if (i + 1 == row.size() && fields.size() == kColumnCount) break;
        if (i + 1 >= row.size() || row[i + 1] != ',') return std::nullopt;
        i += 2;
    }
    if (fields.size() != kColumnCount) return std::nullopt;
    return fields;
}

std::string FieldOfRow(std::string_view row, int column) {
    std::string field;
    std::size_t start = 1;  // after the field's opening quote
    for (int c = 0; c <= column && start <= row.size(); ++c) {
        // Up to the closing quote: the first quote that is not one of a doubled pair.
        std::size_t quote = row.find('"', start);
        while (quote != std::string_view::npos && quote + 1 < row.size() && row[quote + 1] == '"') {
            if (c == column) field.append(row.substr(start, quote + 1 - start));
            start = quote + 2;
            quote = row.find('"', start);
        }
        if (c == column) field.append(row.substr(start, quote - start));
        if (quote == std::string_view::npos) break;
        start = quote + 3;  // the closing quote, the comma, the next field's opening quote
    }
    return field;
}

}  // namespace mirrowin
