#include "worker/resume_book.h"

#include <algorithm>
#include <utility>

namespace mirrowin {

TResumeBook::TResumeBook(std::vector<TEarlierRow> rows)
    : Rows(std::move(rows)), Used(Rows.size(), false) {
    for (std::size_t i = Rows.size(); i-- > 0;) {
        if (Rows[i].Complete) Complete[Rows[i].Id].push_back(i);
    }
}

const TEarlierRow* TResumeBook::TakeComplete(const std::string& id) {
    auto it = Complete.find(id);
    if (it == Complete.end() || it->second.empty()) return nullptr;
    const std::size_t index = it->second.back();
    it->second.pop_back();
    Used[index] = true;
    ++Taken;
    return &Rows[index];
}

void TResumeBook::Renewed(const std::string& id) { RenewedIds.insert(id); }

// A row of a failed fetch says nothing that another row of its office does not: it gives way
// to the office's complete row anywhere in the file (a resume cut short after it fetched the
// office again leaves both) or to the row fetched now, and of several, the first stands for
// all. So a row is kept at the end only for an office that the lists no longer show.
std::vector<TLinePlace> TResumeBook::Leftovers() const {
    std::vector<TLinePlace> left;
    std::unordered_set<std::string> bareKept;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (Used[i]) continue;
        const std::string& id = Rows[i].Id;
        if (!Rows[i].Complete &&
            (RenewedIds.contains(id) || Complete.contains(id) || !bareKept.insert(id).second)) {
            continue;
        }
        left.push_back(Rows[i].Place);
    }
    return left;
}

}  // namespace mirrowin
