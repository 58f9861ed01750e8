// The comparison of two harvests on any two contents (the input cut at its first "\0NEW\0";
// without one, a content compared with itself): it refuses a file with a reason, or accounts
// for every office of both files exactly once, tells a kind of change by which file has the
// office, finds no change between a file and itself, and writes one line per change.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "fuzz/fuzz_input.h"
#include "worker/earlier_file.h"
#include "worker/harvest_compare.h"

namespace {

using namespace mirrowin;

long DifferentOffices(std::string_view old, std::string_view later) {
    std::unordered_set<std::string> ids;
    std::string ignored;
    for (std::string_view content : {old, later}) {
        const std::optional<TEarlierFile> file = ParseEarlierFile(content, ignored);
        for (const TEarlierRow& row : file->Rows) ids.insert(row.Id);
    }
    return static_cast<long>(ids.size());
}

void CheckChange(const TChange& change) {
    if (change.Column < 0 || change.Column >= kColumnCount) __builtin_trap();
    switch (change.Kind) {
        case TChangeKind::New:
            if (change.OldValue || !change.NewValue) __builtin_trap();
            break;
        case TChangeKind::Closed:
            if (!change.OldValue || change.NewValue) __builtin_trap();
            break;
        case TChangeKind::Changed:
            if (!change.OldValue || !change.NewValue || *change.OldValue == *change.NewValue ||
                change.Column == colOfficeId) {
                __builtin_trap();
            }
            break;
        case TChangeKind::Unfetched:
            if (!change.OldValue && !change.NewValue) __builtin_trap();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    constexpr std::string_view kCut{"\0NEW\0", 5};
    const std::size_t cut = input.find(kCut);
    const std::string_view old = input.substr(0, cut);
    const std::string_view later = cut == input.npos ? old : input.substr(cut + kCut.size());
    THarvestFile refused = THarvestFile::Old;
    std::string error;
    const std::optional<THarvestComparison> c = CompareHarvests(old, later, refused, error);
    if (!c) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const long accounted = c->NewOffices + c->ClosedOffices + c->ChangedOffices +
                           c->UnchangedOffices + c->NotCompared();
    if (accounted != DifferentOffices(old, later)) __builtin_trap();
    for (const TChange& change : c->Changes) CheckChange(change);
    if (cut == input.npos && (c->NewOffices || c->ClosedOffices || c->ChangedOffices ||
                              c->UncoveredOffices || !c->UnplacedIds.empty())) {
        __builtin_trap();
    }
    const std::string file = ChangesFileContent(*c, TCsvEncoding::Utf8);
    std::size_t lines = 0;
    for (char ch : file) lines += ch == '\n';
    if (lines != c->Changes.size() + 1) __builtin_trap();
    return 0;
}
