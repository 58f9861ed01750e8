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

std::vector<TLinePlace> TResumeBook::Leftovers() const {
    std::vector<TLinePlace> left;
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        if (Used[i]) continue;
        if (!Rows[i].Complete && RenewedIds.contains(Rows[i].Id)) continue;
        left.push_back(Rows[i].Place);
    }
    return left;
}

}  // namespace mirrowin
