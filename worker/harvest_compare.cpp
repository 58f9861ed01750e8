#include "worker/harvest_compare.h"

#include <unordered_map>
#include <utility>

#include "common/charset.h"
#include "worker/earlier_file.h"
#include "worker/prefectures.h"

namespace mirrowin {

namespace {

// An office of one file, under the row that stands for it.
struct TOffice {
    std::size_t Row = 0;
    bool Complete = false;
    bool Repeated = false;
    // From its own address, or else from its address in the other file; -1 when neither names one.
    int Prefecture = -1;
};

// One file: its content, its rows as the reader of earlier files takes them, and its offices
// in the order of their first rows. Holds no copy of the rows: a whole-country file is read
// once and its lines are looked at where they lie.
class TSide {
  public:
    bool Read(std::string_view content, std::string& error) {
        std::optional<TEarlierFile> file = ParseEarlierFile(content, error);
        if (!file) return false;
        Content = content;
        File = std::move(*file);
        Summary.Encoding = File.Encoding;
        Summary.Rows = static_cast<long>(File.Rows.size());
        TakeRows();
        Summary.Offices = static_cast<long>(Offices.size());
        for (TOffice& office : Offices) {
            if (!office.Complete) ++Summary.Unfetched;
            // A row of a failed fetch has "－" there.
            if (office.Complete) office.Prefecture = PrefectureOfAddress(Field(office, colAddress));
        }
        return true;
    }

    const std::string& Id(const TOffice& office) const { return File.Rows[office.Row].Id; }
    TOffice* Find(std::string_view id) {
        auto it = ById.find(id);
        return it == ById.end() ? nullptr : &Offices[it->second];
    }
    // The office's row as the file holds it, without the comma after the last field that only
    // one of the encodings writes.
    std::string_view Line(const TOffice& office) const {
        const TLinePlace& place = File.Rows[office.Row].Place;
        return WithoutTrailingComma(Content.substr(place.Offset, place.Length));
    }
    std::string LineUtf8(const TOffice& office) const { return Utf8(Line(office)); }
    std::string Field(const TOffice& office, int column) const {
        return Utf8(FieldOfRow(Line(office), column));
    }
    TCsvEncoding Encoding() const noexcept { return File.Encoding; }

    std::vector<TOffice> Offices;
    THarvestSide Summary;

  private:
    // An office on several rows is taken by its first complete row: a row of a failed fetch
    // gives way to it as it does when a run goes on with the file (a resume cut short leaves
    // both). Two complete rows are the same office listed twice; the first counts, as it does
    // for a reader going down the file, and the summary names the identifier.
    void TakeRows() {
        ById.reserve(File.Rows.size());
        for (std::size_t r = 0; r < File.Rows.size(); ++r) {
            const TEarlierRow& row = File.Rows[r];
            auto [it, added] = ById.try_emplace(row.Id, Offices.size());
            if (added) {
                Offices.push_back({.Row = r, .Complete = row.Complete});
                continue;
            }
            TOffice& office = Offices[it->second];
            if (!office.Repeated) Summary.RepeatedIds.push_back(row.Id);
            office.Repeated = true;
            if (!office.Complete && row.Complete) {
                office.Row = r;
                office.Complete = true;
            }
        }
    }
    std::string Utf8(std::string_view text) const {
        return File.Encoding == TCsvEncoding::Utf8 ? std::string(text) : NativeToUtf8(text);
    }

    std::string_view Content;
    TEarlierFile File;
    // Keys point into File.Rows, which is not changed once read.
    std::unordered_map<std::string_view, std::size_t> ById;
};

// The walk over both files' offices that fills the comparison.
class TComparer {
  public:
    TComparer(TSide& old, TSide& later, THarvestComparison& result)
        : Old(old), New(later), Result(result) {}

    void Run() {
        SharePrefectures();
        for (const TOffice& office : New.Offices) {
            const TOffice* earlier = Old.Find(New.Id(office));
            if (!earlier) {
                AddOnlyIn(THarvestFile::New, office);
            } else if (!earlier->Complete || !office.Complete) {
                AddUnfetched(earlier, &office);
            } else {
                CompareRows(*earlier, office);
            }
        }
        for (const TOffice& office : Old.Offices) {
            if (!New.Find(Old.Id(office))) AddOnlyIn(THarvestFile::Old, office);
        }
        ListUncovered();
    }

  private:
    // An office whose address names no prefecture in one file (the row of a failed fetch) is
    // placed by its address in the other; and a file covers each prefecture that one of its
    // offices lies in, failed fetches included: the run that wrote it walked that list.
    void SharePrefectures() {
        for (TOffice& office : New.Offices) {
            const TOffice* earlier = Old.Find(New.Id(office));
            if (office.Prefecture < 0 && earlier) office.Prefecture = earlier->Prefecture;
        }
        for (TOffice& office : Old.Offices) {
            const TOffice* later = New.Find(Old.Id(office));
            if (office.Prefecture < 0 && later) office.Prefecture = later->Prefecture;
        }
        for (const TOffice& office : Old.Offices) Cover(OldCovers, office);
        for (const TOffice& office : New.Offices) Cover(NewCovers, office);
    }
    static void Cover(std::array<bool, kPrefectureCount>& covers, const TOffice& office) {
        if (office.Prefecture >= 0) covers[static_cast<std::size_t>(office.Prefecture)] = true;
    }

    // An office that one file holds and the other does not: new or closed when the other file
    // covers its prefecture, else not compared.
    void AddOnlyIn(THarvestFile file, const TOffice& office) {
        const bool inNew = file == THarvestFile::New;
        const TSide& side = inNew ? New : Old;
        if (!office.Complete) {
            AddUnfetched(inNew ? nullptr : &office, inNew ? &office : nullptr);
            return;
        }
        if (office.Prefecture < 0) {
            Result.UnplacedIds.push_back(side.Id(office));
            return;
        }
        const auto prefecture = static_cast<std::size_t>(office.Prefecture);
        if (!(inNew ? OldCovers : NewCovers)[prefecture]) {
            ++Uncovered[inNew ? 1 : 0][prefecture];
            ++Result.UncoveredOffices;
            return;
        }
        TChange change{.Kind = inNew ? TChangeKind::New : TChangeKind::Closed,
                       .Id = side.Id(office),
                       .Name = side.Field(office, colName),
                       .Prefecture = office.Prefecture};
        (inNew ? change.NewValue : change.OldValue) = side.Field(office, colAddress);
        ++(inNew ? Result.NewOffices : Result.ClosedOffices);
        Result.Changes.push_back(std::move(change));
    }

    // Either office may be missing, not both. The name is taken from a complete row where
    // there is one; a row of a failed fetch has none.
    void AddUnfetched(const TOffice* earlier, const TOffice* later) {
        const bool nameFromNew = later && (later->Complete || !earlier);
        TChange change{
            .Kind = TChangeKind::Unfetched,
            .Id = later ? New.Id(*later) : Old.Id(*earlier),
            .Name = nameFromNew ? New.Field(*later, colName) : Old.Field(*earlier, colName),
            .Prefecture = later ? later->Prefecture : earlier->Prefecture};
        if (earlier) change.OldValue = Old.Field(*earlier, colAddress);
        if (later) change.NewValue = New.Field(*later, colAddress);
        ++Result.UnfetchedOffices;
        Result.Changes.push_back(std::move(change));
    }

    void CompareRows(const TOffice& earlier, const TOffice& later) {
        // Most offices do not change: their lines are the same bytes, or the same once in one
        // encoding.
        if (Old.Encoding() == New.Encoding() && Old.Line(earlier) == New.Line(later)) {
            ++Result.UnchangedOffices;
            return;
        }
        const std::string oldLine = Old.LineUtf8(earlier);
        const std::string newLine = New.LineUtf8(later);
        if (oldLine == newLine) {
            ++Result.UnchangedOffices;
            return;
        }
        // Both rows split: the reader took them whole, and the conversion to UTF-8 adds no
        // quote or comma.
        const std::vector<std::string> none(kColumnCount);
        const std::vector<std::string> oldFields = SplitRow(oldLine).value_or(none);
        const std::vector<std::string> newFields = SplitRow(newLine).value_or(none);
        bool changed = false;
        for (int c = 0; c < kColumnCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            if (oldFields[i] == newFields[i]) continue;
            Result.Changes.push_back({.Kind = TChangeKind::Changed,
                                      .Id = New.Id(later),
                                      .Name = newFields[colName],
                                      .Prefecture = later.Prefecture,
                                      .Column = c,
                                      .OldValue = oldFields[i],
                                      .NewValue = newFields[i]});
            ++Result.ChangedColumns[i];
            changed = true;
        }
        ++(changed ? Result.ChangedOffices : Result.UnchangedOffices);
    }

    void ListUncovered() {
        for (std::size_t p = 0; p < kPrefectureCount; ++p) {
            for (THarvestFile file : {THarvestFile::Old, THarvestFile::New}) {
                const long offices = Uncovered[file == THarvestFile::New ? 1 : 0][p];
                if (offices > 0) Result.Uncovered.push_back({static_cast<int>(p), file, offices});
            }
        }
    }

    TSide& Old;
    TSide& New;
    THarvestComparison& Result;
    std::array<bool, kPrefectureCount> OldCovers{};
    std::array<bool, kPrefectureCount> NewCovers{};
    // Offices not compared, per prefecture: [0] held by the earlier file only, [1] the later.
    std::array<std::array<long, kPrefectureCount>, 2> Uncovered{};
};

// Passes over blanks, ASCII or ideographic.
void SkipBlanks(std::string_view& text) noexcept {
    for (;;) {
        if (text.starts_with(' ') || text.starts_with('\t')) {
            text.remove_prefix(1);
        } else if (text.starts_with("\u3000")) {
            text.remove_prefix(3);
        } else {
            return;
        }
    }
}

// Passes over a postal code: digits and hyphens, in either width.
void SkipPostalCode(std::string_view& text) noexcept {
    static constexpr std::string_view kWide[] = {"０", "１", "２", "３", "４", "５", "６",
                                                 "７", "８", "９", "－", "‐",  "−",  "ー"};
    for (;;) {
        if (!text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) {
            text.remove_prefix(1);
            continue;
        }
        bool wide = false;
        for (std::string_view w : kWide) {
            if (text.starts_with(w)) {
                text.remove_prefix(w.size());
                wide = true;
                break;
            }
        }
        if (!wide) return;
    }
}

}  // namespace

std::string_view ChangeKindName(TChangeKind kind) noexcept {
    switch (kind) {
        case TChangeKind::New:
            return "新規";
        case TChangeKind::Closed:
            return "廃止";
        case TChangeKind::Changed:
            return "変更";
        case TChangeKind::Unfetched:
            return "未取得";
    }
    return "変更";
}

int PrefectureOfAddress(std::string_view address) noexcept {
    SkipBlanks(address);
    if (address.starts_with("〒")) {
        address.remove_prefix(std::string_view("〒").size());
        SkipBlanks(address);
        SkipPostalCode(address);
        SkipBlanks(address);
    }
    const auto& names = PrefectureNamesUtf8();
    for (std::size_t p = 0; p < names.size(); ++p) {
        if (address.starts_with(names[p])) return static_cast<int>(p);
    }
    return -1;
}

std::optional<THarvestComparison> CompareHarvests(std::string_view oldContent,
                                                  std::string_view newContent,
                                                  THarvestFile& refused, std::string& error) {
    TSide old;
    TSide later;
    if (!old.Read(oldContent, error)) {
        refused = THarvestFile::Old;
        return std::nullopt;
    }
    if (!later.Read(newContent, error)) {
        refused = THarvestFile::New;
        return std::nullopt;
    }
    THarvestComparison result;
    TComparer(old, later, result).Run();
    result.Old = std::move(old.Summary);
    result.New = std::move(later.Summary);
    return result;
}

std::string ChangesFileContent(const THarvestComparison& comparison, TCsvEncoding encoding) {
    const bool utf8 = encoding == TCsvEncoding::Utf8;
    std::string text;
    for (std::string_view name :
         {"種別", "店舗ID", "郵便局名称", "都道府県", "項目", "変更前", "変更後"}) {
        AppendQuotedField(text, name);
    }
    // The header has no comma after its last name in either encoding, as the harvest's has not.
    text.pop_back();
    text += "\r\n";
    for (const TChange& change : comparison.Changes) {
        AppendQuotedField(text, ChangeKindName(change.Kind));
        AppendQuotedField(text, change.Id);
        AppendQuotedField(text, change.Name);
        AppendQuotedField(text,
                          change.Prefecture < 0
                              ? std::string_view()
                              : PrefectureNamesUtf8()[static_cast<std::size_t>(change.Prefecture)]);
        AppendQuotedField(text, ColumnNamesUtf8()[static_cast<std::size_t>(change.Column)]);
        AppendQuotedField(text, change.OldValue.value_or(""));
        AppendQuotedField(text, change.NewValue.value_or(""));
        if (utf8) text.pop_back();
        text += "\r\n";
    }
    return utf8 ? "\xEF\xBB\xBF" + text : Utf8ToNative(text);
}

}  // namespace mirrowin
