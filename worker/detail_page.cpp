#include "worker/detail_page.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "common/markup.h"

namespace mirrowin {

namespace {

// The Japanese texts the walk compares with, in code page 932, converted once.
struct TLiterals {
    Text Address = Utf8ToNative("住所");
    Text Parking = Utf8ToNative("駐車場");
    Text Remarks = Utf8ToNative("備考");
    Text SeeMore = Utf8ToNative("詳しくは");
    Text Services = Utf8ToNative("取り扱いサービス");
    Text Cashless = Utf8ToNative("キャッシュレス");
    Text Fax = Utf8ToNative("FAX番号");
    Text Notice = Utf8ToNative("通帳やカードの紛失・盗難に伴うお取引の停止");
    Text IdeographicSpace = Utf8ToNative("\u3000");
    Text Comma = Utf8ToNative("、");         // 81 41
    Text WaveDash = Utf8ToNative("\uFF5E");  // ～, 81 60
    Text Weekday = Utf8ToNative("平日：");   // the colon is U+FF1A, 81 46
    Text Saturday = Utf8ToNative("土曜日：");
    Text Holiday = Utf8ToNative("日曜日・休日：");

    struct TIcon {
        std::string_view File;
        Text Counter;
    };
    // A service icon's file name and the counter it stands for, tested in this order.
    std::array<TIcon, 5> Icons{{
        {"_yuubin.png", Utf8ToNative("郵便窓口")},
        {"_yuucho.png", Utf8ToNative("貯金窓口")},
        {"_hoken.png", Utf8ToNative("保険窓口")},
        {"_yuuyuu.png", Utf8ToNative("ゆうゆう窓口")},
        {"_atm.png", Utf8ToNative("ATM")},
    }};

    struct TCounter {
        Text Header;
        TColumn Column;
    };
    // The header cells of the opening hours tables.
    std::array<TCounter, 5> Counters{{
        {Utf8ToNative("郵便窓口"), colPostHours},
        {Utf8ToNative("ゆうゆう窓口"), colYuuyuuHours},
        {Utf8ToNative("貯金窓口"), colSavingsHours},
        {"ATM", colAtmHours},
        {Utf8ToNative("保険窓口"), colInsuranceHours},
    }};
};

const TLiterals& Literals() {
    static const TLiterals literals;
    return literals;
}

// The host of the map service whose link carries the office's coordinates; it covers
// maps.google.com as well as maps.google.co.jp.
constexpr std::string_view kMapHost = "maps.google.";

// The walk over one page: the line forms it reads and the blocks it recognises.
class TDetailWalk {
  public:
    TDetailWalk(const TPageLines& page, TOfficeRecord& record, std::stop_token stop)
        : Page(page), Record(record), Stop(std::move(stop)), K(Literals()) {}

    void Run() {
        for (std::size_t i = 0; i < Page.Count(); ++i) {
            if (!VisitLine(i)) return;
            if (Stop.stop_requested()) return;
        }
    }

  private:
    const TPageLines& Page;
    TOfficeRecord& Record;
    std::stop_token Stop;
    const TLiterals& K;

    // The line with its blanks (bytes 0x00 to 0x20) removed at both ends.
    std::string_view Trimmed(std::size_t n) const { return Trim(Page[n]); }
    // The trimmed line in code page 932, mark-up kept.
    Text Converted(std::size_t n) const { return EucToNative(Trimmed(n)); }
    // The converted line without its tags, trimmed again (in place, keeping its buffer).
    Text Plain(std::size_t n) const {
        Text text = StripTags(Converted(n));
        const std::string_view kept = Trim(text);
        const auto first = static_cast<std::size_t>(kept.data() - text.data());
        text.resize(first + kept.size());
        text.erase(0, first);
        return text;
    }
    // The line kind: the first three bytes of the trimmed line. Only the leading blanks need
    // skipping, since none of the kinds the walk tests for holds a blank.
    static std::string_view Kind(std::string_view raw) {
        std::size_t b = 0;
        while (b < raw.size() && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
        return raw.substr(b, 3);
    }

    // Returns false when the line ends the walk (the notice cell below the contacts).
    bool VisitLine(std::size_t i) {
        std::string_view raw = Page[i];
        std::string_view kind = Kind(raw);
        if (kind == "<di") {
            if (RawContains(raw, "title_area")) {
                if (RawContains(raw, "icon_post.gif") && Page.Has(i + 2)) {
                    ReadTitle(i, colName, colReading);
                }
            } else if (RawContains(raw, kMapHost)) {
                ReadMapLink(i);
            }
        } else if (kind == "<im") {
            if (RawContains(raw, "icon_bank.gif") && Page.Has(i + 2)) {
                ReadTitle(i, colBankName, colBankReading);
            }
        } else if (kind == "<h2") {
            ReadHeading(i);
        } else if (kind == "<dl") {
            ReadContact(i);
        } else if (kind == "<th") {
            return ReadHoursHeader(i);
        }
        return true;
    }

    // The office's or the bank's title: its name on the next line, its reading in ASCII
    // parentheses on the line after.
    void ReadTitle(std::size_t i, TColumn nameColumn, TColumn readingColumn) {
        Record[static_cast<std::size_t>(nameColumn)] =
            Text(Trim(RemoveAll(Plain(i + 1), "&nbsp;")));
        Text reading = RemoveAll(RemoveAll(Plain(i + 2), "("), ")");
        Record[static_cast<std::size_t>(readingColumn)] = Text(Trim(reading));
    }

    // A link "…?q=<latitude>,<longitude>"…": the latitude runs from the first "?" to the
    // next ",", the longitude from the line's first "," to the next double quote.
    void ReadMapLink(std::size_t i) {
        const Text line = Converted(i);
        if (Contains(line, "?")) {
            std::string_view rest = After(line, "?");
            if (Contains(rest, ",")) {
                Record[colLatitude] = Text(Trim(RemoveAll(Before(rest, ","), "q=")));
            }
        }
        if (Contains(line, ",")) {
            std::string_view rest = After(line, ",");
            if (Contains(rest, "\"")) Record[colLongitude] = Text(Trim(Before(rest, "\"")));
        }
    }

    void ReadHeading(std::size_t i) {
        const Text heading = Plain(i);
        if (heading == K.Address) {
            if (Page.Has(i + 1)) ReadAddress(i + 1);
        } else if (heading == K.Parking) {
            if (Page.Has(i + 1)) Record[colParking] = Plain(i + 1);
        } else if (heading == K.Remarks) {
            if (Page.Has(i + 1)) {
                Text remarks = Plain(i + 1);
                if (Contains(remarks, K.SeeMore)) remarks = Text(Before(remarks, K.SeeMore));
                Record[colRemarks] = Text(Trim(remarks));
            }
        } else if (heading == K.Services) {
            Record[colServices] = ScanServices(i);
        } else if (heading == K.Cashless) {
            Record[colCashless] = ScanServices(i);
        }
    }

    // The line below the address heading: "〒<postal code><br><address>".
    void ReadAddress(std::size_t n) {
        const Text line = Converted(n);
        if (Contains(line, "<")) Record[colPostalCode] = Text(Before(line, "<"));
        if (Contains(line, ">")) {
            Text address = ReplaceAll(After(line, ">"), K.IdeographicSpace, " ");
            address = FoldFullWidth(RemoveAll(address, "\t"));
            Record[colAddress] = Text(Trim(address));
        }
    }

    // The counter icons below a heading, as counter names joined by "、". At most the 19 lines
    // below the heading are read, never the page's last line; the next heading or a closing
    // table row ends the list earlier.
    Text ScanServices(std::size_t h) {
        Text names;
        for (std::size_t k = 1; k < 20 && !Stop.stop_requested() && h + k + 1 < Page.Count(); ++k) {
            std::string_view t = Trimmed(h + k);
            if (HasAt(t, 0, "<h2") || HasAt(t, 1, "/tr")) break;
            if (!HasAt(t, 0, "<im")) continue;
            const Text line = Converted(h + k);
            for (const auto& icon : K.Icons) {
                if (Contains(line, icon.File)) {
                    if (!names.empty()) names += K.Comma;
                    names += icon.Counter;
                    break;
                }
            }
        }
        return Text(Trim(names));
    }

    // A "<dl" line of the contacts: the number follows the "&nbsp;" (its ";") and runs to the
    // next tag. A fax line replaces the fax number; other numbers fill the three telephone
    // columns with the first three different ones.
    void ReadContact(std::size_t i) {
        const Text line = Converted(i);
        std::string_view work = line;
        if (Contains(work, ";")) work = After(work, ";");
        Text number;
        if (Contains(work, "<")) number = Text(Trim(Before(work, "<")));
        if (number.empty()) return;
        if (Contains(line, K.Fax)) {
            Record[colFax] = number;
            return;
        }
        Text& phone1 = Record[colPhone1];
        Text& phone2 = Record[colPhone2];
        Text& phone3 = Record[colPhone3];
        if (phone1.empty()) {
            phone1 = number;
        } else if (number != phone1) {
            if (phone2.empty()) {
                phone2 = number;
            } else if (number != phone2 && phone3.empty()) {
                phone3 = number;
            }
        }
    }

    // A header cell of an opening hours table, or the notice cell that ends the walk.
    bool ReadHoursHeader(std::size_t i) {
        const Text header = Plain(i);
        if (header == K.Notice) return false;
        for (const auto& counter : K.Counters) {
            if (header == counter.Header) {
                if (Page.Has(i + 6)) ReadHours(i, counter.Column);
                break;
            }
        }
        return true;
    }

    // Weekday, Saturday and holiday hours stand on the 2nd, 4th and 6th lines below the
    // header cell. The first table of a counter on the page wins.
    void ReadHours(std::size_t i, TColumn column) {
        Text hours;
        const std::array<std::pair<std::size_t, const Text*>, 3> days{{
            {2, &K.Weekday},
            {4, &K.Saturday},
            {6, &K.Holiday},
        }};
        for (const auto& [offset, label] : days) {
            const Text text = Plain(i + offset);
            if (text.empty()) continue;
            if (!hours.empty()) hours += K.Comma;
            hours += *label;
            hours += text;
        }
        if (Record[static_cast<std::size_t>(column)].empty() && !hours.empty()) {
            Record[static_cast<std::size_t>(column)] =
                Text(Trim(ReplaceAll(hours, "?", K.WaveDash)));
        }
    }
};

}  // namespace

Text OfficeIdOf(std::string_view detailUrl) {
    std::vector<Text> items;
    SplitText(detailUrl, "/", items);
    return items.empty() ? Text() : std::move(items.back());
}

TOfficeRecord NewOfficeRecord(std::string_view detailUrl) {
    TOfficeRecord record;
    record[colDetailUrl] = Text(detailUrl);
    record[colOfficeId] = OfficeIdOf(detailUrl);
    return record;
}

void WalkDetailPage(const TPageLines& page, TOfficeRecord& record, std::stop_token stop) {
    TDetailWalk(page, record, std::move(stop)).Run();
}

}  // namespace mirrowin
